#pragma once
// The forms give their fonts in pixels, as their layouts were measured, so that a window
// keeps its proportions whatever the screen's resolution.
#include <QFont>
#include <QString>

inline QFont ArialPx(int pixels, bool bold = false, bool italic = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}
