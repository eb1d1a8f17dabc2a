#include "controls/transtxt.h"

#include <QFontMetrics>
#include <QPainter>

namespace controls {

TTransTextButton::TTransTextButton(QWidget* parent) : TSpeedButton(parent) {}

void TTransTextButton::setColorShadow(platform::TColor c) {
  if (c == colorShadow_) return;
  colorShadow_ = c;
  update();
}

void TTransTextButton::setColorFont(platform::TColor c) {
  if (c == colorFont_) return;
  colorFont_ = c;
  update();
}

void TTransTextButton::setColorHilite(platform::TColor c) {
  if (c == colorHilite_) return;
  colorHilite_ = c;
  update();
}

int TTransTextButton::letterAdvance(int letterWidth) {
  // In whole numbers: 1.1 in floating point is not exact, and 25 letters wide would land
  // a hair above 27.5 instead of on it.
  const long long tenths = static_cast<long long>(letterWidth) * 11;
  long long q = tenths / 10;
  long long r = tenths % 10;
  if (r < 0) {  // keep the remainder positive for negative widths
    r += 10;
    q -= 1;
  }
  if (r > 5 || (r == 5 && (q % 2 != 0))) q += 1;
  return static_cast<int>(q);
}

void TTransTextButton::paintEvent(QPaintEvent*) {
  const QString caption = text();
  if (caption.isEmpty()) return;

  QPainter p(this);
  p.setBackgroundMode(Qt::TransparentMode);
  p.setBrush(Qt::NoBrush);

  QFont f = font();
  f.setUnderline(false);
  const QFontMetrics fm(f);
  QString bare = caption;
  bare.remove(QLatin1Char('&'));
  // Centred on the caption without its ampersands; both may be negative.
  int x = (width() - fm.horizontalAdvance(bare)) / 2;
  const int y = (height() - fm.height()) / 2;
  const int baseline = y + fm.ascent();

  const bool pressed = state() == TButtonState::bsDown;
  const QColor first = platform::toQColor(pressed ? colorShadow_ : colorHilite_);
  const QColor second = platform::toQColor(pressed ? colorHilite_ : colorShadow_);
  const QColor face = platform::toQColor(colorFont_);

  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      f.setUnderline(true);
      continue;
    }
    // A letter outside the basic plane is two code units; draw and measure it whole.
    const qsizetype len =
        (caption[i].isHighSurrogate() && i + 1 < caption.size() && caption[i + 1].isLowSurrogate())
            ? 2
            : 1;
    const QString c = caption.mid(i, len);
    i += len - 1;
    p.setFont(f);
    p.setPen(first);
    p.drawText(QPoint(x - 1, baseline - 1), c);
    p.setPen(second);
    p.drawText(QPoint(x + 1, baseline + 1), c);
    p.setPen(face);
    p.drawText(QPoint(x, baseline), c);
    f.setUnderline(false);
    x += letterAdvance(fm.horizontalAdvance(c));
  }
}

}  // namespace controls
