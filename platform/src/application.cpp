/*
 * Runs the program around one main window: adoptForm() picks it, run() shows it and stays in the
 * event loop until its close is accepted or the form is destroyed. Event delivery passes through
 * notify(), which wraps it in guarded(). Help and modal dialogs go to an installed handler first
 * and to the real window otherwise. Integer messages posted with postMessage() come back out
 * through the event filter that onMessage() sets on the target.
 */
#include "platform/application.h"

#include <QCloseEvent>
#include <QDialog>
#include <QWidget>
#include <exception>

#include "platform/help.h"
#include "platform/messagebox.h"

namespace platform {

// registerEventType() hands out a new number on each call, so the static keeps one number for both
// the posting side and the filter that compares against it.
QEvent::Type MessageEvent::eventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

namespace {

// The filter is a child of its target: Qt deletes it with the target, and parent() tells
// eventFilter() which object it serves.
class MessageFilter : public QObject {
 public:
  MessageFilter(QObject* target, std::function<void(int)> handler)
      : QObject(target), handler_(std::move(handler)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == MessageEvent::eventType()) {
      handler_(static_cast<MessageEvent*>(event)->message());
      // True ends the delivery here, so the target's own event() does not see the message.
      return true;
    }
    return false;
  }

 private:
  std::function<void(int)> handler_;
};

}  // namespace

void onMessage(QObject* target, std::function<void(int message)> handler) {
  target->installEventFilter(new MessageFilter(target, std::move(handler)));
}

GuiApplication::GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Only the main window's closing ends the program (see Application::run).
  setQuitOnLastWindowClosed(false);
}

void reportError(const std::exception& error) {
  messageBox(QString::fromUtf8(error.what()), Application::instance().title(), MB_OK | MB_ICONHAND);
}

void reportUnknownError() {
  messageBox(QStringLiteral("Unknown error"), Application::instance().title(), MB_OK | MB_ICONHAND);
}

// The answer stays false when delivery throws before the assignment and guarded() returns
// normally.
bool GuiApplication::notify(QObject* receiver, QEvent* event) {
  bool result = false;
  guarded([&] { result = QApplication::notify(receiver, event); });
  return result;
}

Application& Application::instance() {
  static Application* app = new Application;  // lives as long as the process
  return *app;
}

void Application::setTitle(const QString& title) { title_ = title; }

QString Application::title() const { return title_; }

void Application::processMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void Application::minimize() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) w->showMinimized();
}

void Application::setHelpFile(const QString& fileName) { helpFile_ = fileName; }

QString Application::helpFile() const { return helpFile_; }

void Application::helpContext(int context) {
  if (helpHandler_) {
    helpHandler_(helpFile_, context);
    return;
  }
  showHelp(helpFile_, context);
}

void Application::setHelpHandler(HelpHandler handler) { helpHandler_ = std::move(handler); }

void Application::adoptForm(QWidget* form) {
  if (mainForm_) return;
  mainForm_ = form;
  mainFormClosed_ = false;
  form->installEventFilter(this);
  // Covers a form deleted without an accepted close. When run() itself deletes the form, looping_
  // is already false and no exit is requested.
  connect(form, &QObject::destroyed, this, [this] {
    mainFormClosed_ = true;
    if (looping_) QCoreApplication::exit(0);
  });
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
  if (watched != mainForm_ || event->type() != QEvent::Close) return false;
  // Let the form decide first (its close handler may refuse), then see what it decided;
  // only an accepted close of the main window ends the program.
  static_cast<QObject*>(mainForm_.data())->event(event);
  if (event->isAccepted()) {
    mainFormClosed_ = true;
    if (looping_) QCoreApplication::exit(0);
  }
  // The form has already handled the close above; returning false would make Qt deliver it a
  // second time.
  return true;
}

void Application::run() {
  // A form closed before run() is not shown and no loop starts, but it is still deleted below.
  if (mainForm_ && !mainFormClosed_) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    mainForm_->show();
    looping_ = true;
    QApplication::exec();
    looping_ = false;
  }
  delete mainForm_.data();
}

int Application::showModal(QDialog& dialog) {
  if (modalHandler_) return modalHandler_(dialog);
  const int result = dialog.exec();
  // Escape ends a QDialog with Rejected, which becomes mrCancel; other results pass unchanged. A
  // modal handler's answer skips this mapping.
  return result == QDialog::Rejected ? mrCancel : result;
}

void Application::setModalHandler(ModalHandler handler) { modalHandler_ = std::move(handler); }

void Application::postMessage(QObject* target, int message) {
  // Qt's queue takes ownership of the event, and the call returns before the message is handled.
  QCoreApplication::postEvent(target, new MessageEvent(message));
}

}  // namespace platform
