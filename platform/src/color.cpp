/*
 * Converts a form colour to a QColor; system colours are looked up in the application palette on
 * each call, so a changed palette shows at the next conversion.
 */
#include "platform/color.h"

#include <QGuiApplication>
#include <QPalette>

namespace platform {

QColor toQColor(TColor c) {
  if (c & clSysBase) {
    const QPalette pal = QGuiApplication::palette();
    switch (c) {
      case clBtnFace:
        return pal.color(QPalette::Button);
      case clBtnShadow:
        return pal.color(QPalette::Dark);
      case clBtnHighlight:
        return pal.color(QPalette::Light);
      case clWindow:
        return pal.color(QPalette::Base);
      case clWindowText:
        return pal.color(QPalette::Text);
      case clGrayText:
        return pal.color(QPalette::Disabled, QPalette::Text);
      default:
        // System colours without a case of their own take the window background.
        return pal.color(QPalette::Window);
    }
  }
  // Red sits in the lowest byte: clMaroon, 0x000080, becomes (128, 0, 0).
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

}  // namespace platform
