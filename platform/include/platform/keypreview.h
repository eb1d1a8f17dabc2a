#pragma once
// Key preview: a form's key handler sees every key-down before the focused control and can
// swallow it by setting the key to 0. The engine's progress reports reach the same handler
// as key-downs carrying a code with one of the bits 0x7000, never a real key.
#include <QEvent>
#include <QObject>
#include <functional>

#include "platform/keys.h"

class QWidget;

namespace platform {

using KeyHandler = std::function<void(Word& key, ShiftState shift)>;

// Installs the handler on form and on every control inside it, present and later.
void installKeyPreview(QWidget* form, KeyHandler handler);

// An engine progress report as a window receives it.
class ProgressKeyEvent : public QEvent {
 public:
  explicit ProgressKeyEvent(Word code) : QEvent(eventType()), code_(code) {}
  Word code() const { return code_; }
  static QEvent::Type eventType();

 private:
  Word code_;
};

// The window that receives progress reports (nullptr for none); a window that goes away
// is unregistered by itself.
void registerProgressWindow(QObject* window);
QObject* progressWindow();

// Delivers a progress code to the registered window at once, before returning. Does
// nothing when no window is registered.
void sendProgress(Word code);

}  // namespace platform
