/*
 * Asks the user a question, or has it answered without a window, and returns the ID of the chosen
 * button. An installed handler comes first, then the log named by an environment variable, and
 * last a real modal box. The flags pack two choices: the low four bits pick the button set, the
 * next four the icon. The handler is shared by the whole process and stays until it is replaced.
 */
#include "platform/messagebox.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QWidget>

namespace platform {
namespace {

MessageBoxHandler& handler() {
  static MessageBoxHandler h;
  return h;
}

// The answer when nobody chooses: MB_YESNO gives IDYES, and an unlisted button set counts as a
// lone OK.
int firstButtonOf(std::uint16_t flags) {
  switch (flags & 0x000F) {
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    default:
      return IDOK;
  }
}

// Tabs separate the fields of a log record and a line feed ends it, so the texts may hold neither.
// A CR LF becomes two spaces.
QString oneLine(QString s) {
  s.replace(QLatin1Char('\t'), QLatin1Char(' '));
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return s;
}

// Answers a box for a test that watches a whole program run; false when not asked to.
bool logBox(const QString& text, const QString& caption, std::uint16_t flags, int& answer) {
  const QByteArray logName = qgetenv(kMessageBoxLogVariable);
  if (logName.isEmpty()) return false;
  QFile log(QString::fromLocal8Bit(logName));
  // Appending keeps the records of earlier boxes. A log that cannot be opened loses the record,
  // but the box is still answered, so an unattended run never waits.
  if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
    log.write((oneLine(caption) + QLatin1Char('\t') + oneLine(text) + QLatin1Char('\t') +
               QString::number(flags) + QLatin1Char('\n'))
                  .toUtf8());
  }
  answer = firstButtonOf(flags);
  return true;
}

int realBox(const QString& text, const QString& caption, std::uint16_t flags) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  // The program's own stay-on-top windows (the splash while the program starts) must not
  // hide a box that the user has to answer.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setWindowTitle(caption);
  box.setText(text);
  switch (flags & 0x00F0) {
    case MB_ICONHAND:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  using B = QMessageBox;
  // Kept beyond the setup, because the fallback after exec() depends on which buttons were
  // offered.
  B::StandardButtons buttons;
  switch (flags & 0x000F) {
    case MB_OKCANCEL:
      buttons = B::Ok | B::Cancel;
      break;
    case MB_ABORTRETRYIGNORE:
      buttons = B::Abort | B::Retry | B::Ignore;
      break;
    case MB_YESNOCANCEL:
      buttons = B::Yes | B::No | B::Cancel;
      break;
    case MB_YESNO:
      buttons = B::Yes | B::No;
      break;
    case MB_RETRYCANCEL:
      buttons = B::Retry | B::Cancel;
      break;
    default:
      buttons = B::Ok;
      break;
  }
  box.setStandardButtons(buttons);
  switch (box.exec()) {
    case B::Ok:
      return IDOK;
    case B::Cancel:
      return IDCANCEL;
    case B::Abort:
      return IDABORT;
    case B::Retry:
      return IDRETRY;
    case B::Ignore:
      return IDIGNORE;
    case B::Yes:
      return IDYES;
    case B::No:
      return IDNO;
    default:
      // Closed by the window manager: the box's way out, or its only button.
      if (buttons & B::Cancel) return IDCANCEL;
      // Yes/No has no Cancel, so closing it counts as No; Abort/Retry/Ignore falls through to
      // IDABORT.
      if (buttons & B::No) return IDNO;
      return firstButtonOf(flags);
  }
}

}  // namespace

int messageBox(const QString& text, const QString& caption, std::uint16_t flags) {
  if (handler()) return handler()(text, caption, flags);
  int answer = 0;
  if (logBox(text, caption, flags, answer)) return answer;
  return realBox(text, caption, flags);
}

// An empty handler brings back the log and the real box.
void setMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }

}  // namespace platform
