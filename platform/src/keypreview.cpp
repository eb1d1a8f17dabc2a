#include "platform/keypreview.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace platform {

QEvent::Type ProgressKeyEvent::eventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

namespace {

class KeyPreviewFilter : public QObject {
 public:
  KeyPreviewFilter(QWidget* form, KeyHandler handler)
      : QObject(form), form_(form), handler_(std::move(handler)) {
    watch(form);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) watch(child);
        return false;
      }
      case QEvent::KeyPress:
        return keyPress(watched, static_cast<QKeyEvent*>(event));
      default:
        if (event->type() == ProgressKeyEvent::eventType()) {
          Word key = static_cast<ProgressKeyEvent*>(event)->code();
          handler_(key, 0);
          return true;
        }
        return false;
    }
  }

 private:
  void watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
      if (child->isWidgetType()) watch(child);
  }

  // A key that its first receiver leaves alone travels on to that receiver's parents;
  // the handler must see it once, at its first receiver.
  bool keyPress(QObject* watched, QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    const bool focusInside = focus && (focus == form_ || form_->isAncestorOf(focus));
    const QObject* firstReceiver = focusInside ? focus : form_.data();
    if (watched != firstReceiver) return false;
    Word key = virtualKeyOf(*event);
    if (key == 0) return false;
    handler_(key, shiftStateOf(*event));
    return key == 0;
  }

  QPointer<QWidget> form_;
  KeyHandler handler_;
};

QPointer<QObject>& registered() {
  static QPointer<QObject> window;
  return window;
}

}  // namespace

void installKeyPreview(QWidget* form, KeyHandler handler) {
  new KeyPreviewFilter(form, std::move(handler));
}

void registerProgressWindow(QObject* window) { registered() = window; }

QObject* progressWindow() { return registered().data(); }

void sendProgress(Word code) {
  if (QObject* window = registered().data()) {
    ProgressKeyEvent event(code);
    QCoreApplication::sendEvent(window, &event);
  }
}

}  // namespace platform
