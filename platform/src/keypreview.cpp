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
  // the handler must see it once, at its first receiver. The handler may move the focus
  // (a message box takes it and the window gets it back later), so the first receiver
  // worked out afresh at a parent could be that parent: the key already seen is
  // remembered instead, or one key press would act twice.
  bool keyPress(QObject* watched, QKeyEvent* event) {
    if (isLastHandled(watched, event)) return false;
    QWidget* focus = QApplication::focusWidget();
    const bool focusInside = focus && (focus == form_ || form_->isAncestorOf(focus));
    const QObject* firstReceiver = focusInside ? focus : form_.data();
    if (watched != firstReceiver) return false;
    Word key = virtualKeyOf(*event);
    if (key == 0) return false;
    lastHandled_ = {event, watched, event->timestamp(), event->key(), event->modifiers()};
    handler_(key, shiftStateOf(*event));
    return key == 0;
  }

  // The same event object on its way up from the control that first had it. A later
  // event could reuse the address, so its time stamp, key and modifiers must match too.
  bool isLastHandled(QObject* watched, const QKeyEvent* event) const {
    if (event != lastHandled_.event || event->timestamp() != lastHandled_.timestamp ||
        event->key() != lastHandled_.key || event->modifiers() != lastHandled_.modifiers)
      return false;
    const QObject* receiver = lastHandled_.receiver.data();
    if (!receiver || receiver == watched || !watched->isWidgetType() || !receiver->isWidgetType())
      return false;
    return static_cast<QWidget*>(watched)->isAncestorOf(static_cast<const QWidget*>(receiver));
  }

  struct HandledKey {
    const QKeyEvent* event = nullptr;
    QPointer<QObject> receiver;
    quint64 timestamp = 0;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
  };

  QPointer<QWidget> form_;
  KeyHandler handler_;
  HandledKey lastHandled_;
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
