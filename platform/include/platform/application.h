#pragma once
// The application object: the program's title, its message loop and main window, modal
// showing of dialogs, posted messages and the help file.
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

class QDialog;

namespace platform {

// Private window messages; handled after the handler that posted them has returned.
constexpr int WM_USER = 0x0400;
constexpr int UM_CLOSEFORM = WM_USER + 42;  // 0x042A

// Modal results.
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
              mrNo = 7;

// A posted message as it reaches its target.
class MessageEvent : public QEvent {
 public:
  explicit MessageEvent(int message) : QEvent(eventType()), message_(message) {}
  int message() const { return message_; }
  static QEvent::Type eventType();

 private:
  int message_;
};

// Calls handler with the number of every message posted to target.
void onMessage(QObject* target, std::function<void(int message)> handler);

// The program's standard error report: the error's text in a message box under the
// program's title. An error that leaves a handler, or start-up, ends here and the program
// goes on.
void reportError(const std::exception& error);
void reportUnknownError();

// Runs f; an error that leaves it is reported instead of passed on. True when f ran to
// its end.
template <class F>
bool guarded(F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    reportError(e);
  } catch (...) {
    reportUnknownError();
  }
  return false;
}

// The Qt application of the diary. Exceptions that escape an event handler end up here
// and are reported in a message box with their text, as the program's standard error
// report, instead of tearing the message loop down.
class GuiApplication : public QApplication {
 public:
  GuiApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

class Application : public QObject {
 public:
  static Application& instance();

  // The program's own name, the caption of its error reports. It is kept here and not as
  // Qt's application display name: Qt appends that to every window title on X11, which
  // would turn "Confirm" into "Confirm — Dayleaf!" and cut it short in the title bar.
  void setTitle(const QString& title);
  QString title() const;

  // Handles every pending message, then returns.
  void processMessages();

  // Minimises the program: every visible top-level window goes to the task bar.
  void minimize();

  void setHelpFile(const QString& fileName);
  QString helpFile() const;
  // Opens the help file at a context number.
  void helpContext(int context);
  // Tests catch help requests here; an empty function restores the help viewer.
  using HelpHandler = std::function<void(const QString& fileName, int context)>;
  void setHelpHandler(HelpHandler handler);

  // Creates a form and stores it in ref before the form's creation handler FormCreate (when
  // it has one) runs. The first form created this way while none is alive becomes the main
  // window: closing it ends the message loop. The creation handler runs before any
  // message loop does, so an error that leaves it is reported here; the form stays, as
  // after an error in any other handler.
  template <class T>
  T* createForm(T*& ref) {
    ref = new T();
    adoptForm(ref);
    if constexpr (requires(T & t) { t.FormCreate(); }) guarded([&] { ref->FormCreate(); });
    return ref;
  }

  QWidget* mainForm() const { return mainForm_; }

  // Shows the main window and runs the message loop until the main window has closed; then
  // frees it. Returns at once when the main window closed before the loop began.
  void run();

  // Shows a dialog modally and answers its modal result; a dialog that closed without one
  // answers mrCancel. Tests answer modal dialogs through the handler instead.
  int showModal(QDialog& dialog);
  using ModalHandler = std::function<int(QDialog& dialog)>;
  void setModalHandler(ModalHandler handler);

  // Posts message to target; it is handled once the current handler has returned.
  void postMessage(QObject* target, int message);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Application() = default;
  void adoptForm(QWidget* form);

  QString title_;
  QString helpFile_;
  HelpHandler helpHandler_;
  ModalHandler modalHandler_;
  QPointer<QWidget> mainForm_;
  bool mainFormClosed_ = false;
  bool looping_ = false;
};

}  // namespace platform
