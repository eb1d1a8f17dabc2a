#include "platform/menukeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace platform {

namespace {

// The menu bar already knows the keyboard mode: it watches its window for a lone Alt and
// then walks its titles with the arrows. Styles that do not claim the platform's Alt
// navigation (Fusion) leave that switched off; this bar claims it for itself alone.
class AltNavigationStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_MenuBar_AltKeyNavigation) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
  // Fusion lights a title only while its menu is open; in the keyboard mode the bar has
  // the focus and the title the keys are on must show.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_MenuBarItem && widget && widget->hasFocus() &&
        (option->state & State_Selected)) {
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        QStyleOptionMenuItem lit(*item);
        lit.state |= State_Sunken;
        QProxyStyle::drawControl(element, &lit, painter, widget);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

// F10 is a lone Alt by another name: the bar sees an Alt pressed and released on its
// window, so both keys toggle the same mode through the same path.
void sendLoneAlt(QWidget* window) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
  QCoreApplication::sendEvent(target, &override);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

}  // namespace

void enableMenuKeyboard(QMenuBar* bar) {
  auto* style = new AltNavigationStyle;  // follows the application's style
  style->setParent(bar);
  bar->setStyle(style);
  QWidget* window = bar->window();
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
  f10->setContext(Qt::WindowShortcut);
  // Once the shortcut's own dispatch is over: the bar drops a half-seen Alt when a
  // shortcut event passes.
  QObject::connect(
      f10, &QShortcut::activated, bar, [window] { sendLoneAlt(window); }, Qt::QueuedConnection);
}

}  // namespace platform
