// A helper for the tests that need a real X clipboard, run on a private X server.
//
//   x_clipboard_helper own KIND    puts content of one kind on the clipboard, prints
//                                  "ready", and keeps owning it until its input closes
//   x_clipboard_helper paste DIR   opens the main window on the diary in DIR, types a text,
//                                  saves it, then pastes by Ctrl+V, Shift+Insert and the
//                                  toolbar's Paste, saving after each; prints one line per
//                                  way: its name, the page's text, "save" when Save showed
//                                  ("clean" when not), and the entry stored by Save
//
// Keys are sent to the editor as the window system would deliver them, so each paste asks
// the X server for the clipboard exactly as a user's key press does.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextStream>
#include <QToolButton>

#include <cstdio>
#include <unistd.h>

#include "Main.h"
#include "controls/transtxt.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "richtext/wprichtext.h"
#include "richtext/wptoolbar.h"
#include "xbase/xbase.h"

namespace {

QMimeData* contentOf(const QString& kind) {
  auto* data = new QMimeData;
  if (kind == QLatin1String("text")) {
    data->setText(QStringLiteral("pasted words"));
  } else if (kind == QLatin1String("html-with-picture")) {
    data->setHtml(QStringLiteral(
        "<p><b>bold words</b><img src=\"data:image/png;base64,iVBORw0KGgo=\"> after</p>"));
  } else if (kind == QLatin1String("odd-types")) {
    data->setData(QStringLiteral("application/x-dayleaf-odd"), QByteArray(1 << 16, '\x7f'));
    data->setData(QStringLiteral("image/x-nothing"), QByteArray("not a picture"));
  } else if (kind == QLatin1String("huge-image")) {
    QImage image(8000, 8000, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    data->setImageData(image);
  } else if (kind == QLatin1String("empty-text")) {
    data->setText(QString());
  }
  return data;
}

int own(const QString& kind) {
  QGuiApplication::clipboard()->setMimeData(contentOf(kind), QClipboard::Clipboard);
  std::puts("ready");
  std::fflush(stdout);
  // The copy lives as long as this program answers the X server; the test ends it by
  // closing our input, as a user quits the program they copied from.
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [] {
    char c;
    if (read(STDIN_FILENO, &c, 1) <= 0) QCoreApplication::quit();
  });
  return QCoreApplication::exec();
}

void press(QWidget* target, int key, Qt::KeyboardModifiers mods) {
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QCoreApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods);
  QCoreApplication::sendEvent(target, &up);
}

// The entry stored for the shown day, as text.
QString storedEntry(TMainScreen& w) {
  w.FindDateRecord();
  if (!w.RecordExists) return QStringLiteral("(none)");
  TWPRichText probe;
  probe.loadFromBytes(QByteArray::fromStdString(w.DBMemo1->text()));
  return probe.toPlainText();
}

QString oneLine(QString s) { return s.replace(QLatin1Char('\n'), QLatin1Char('|')); }

int paste(const QString& folder) {
  platform::setExecutablePathOverride(folder + QStringLiteral("/dayleaf"));
  platform::setMessageBoxHandler([](const QString& text, const QString& caption, std::uint16_t) {
    std::printf("box\t%s\t%s\n", qPrintable(caption), qPrintable(text));
    return platform::IDNO;
  });
  auto* w = new TMainScreen;
  MainScreen = w;
  w->FormCreate();
  w->show();
  w->activateWindow();
  TWPRichText* editor = w->WPRichText1;
  editor->setFocus();
  editor->clearText();  // whatever an earlier run stored for today
  editor->insertText(QStringLiteral("typed so far"));
  w->SaveButtonClick(nullptr);

  QTextStream out(stdout);
  const auto report = [&](const char* way, bool pendingBeforeSave) {
    const QString page = oneLine(editor->toPlainText());
    w->SaveButtonClick(nullptr);
    out << way << '\t' << page << '\t' << (pendingBeforeSave ? "save" : "clean") << '\t'
        << oneLine(storedEntry(*w)) << Qt::endl;
    // Back to the one text, so every way starts alike.
    editor->clearText();
    editor->insertText(QStringLiteral("typed so far"));
    w->SaveButtonClick(nullptr);
  };
  editor->moveCursor(QTextCursor::End);
  press(editor, Qt::Key_V, Qt::ControlModifier);
  report("ctrl+v", w->HasPendingEdits());
  editor->moveCursor(QTextCursor::End);
  press(editor, Qt::Key_Insert, Qt::ShiftModifier);
  report("shift+insert", w->HasPendingEdits());
  editor->moveCursor(QTextCursor::End);
  w->WPToolBar2->button(QStringLiteral("Paste"))->click();
  report("toolbar", w->HasPendingEdits());
  delete w;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::GuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() == 3 && args[1] == QLatin1String("own")) return own(args[2]);
  if (args.size() == 3 && args[1] == QLatin1String("paste")) return paste(args[2]);
  std::fputs("usage: x_clipboard_helper own KIND | paste DIR\n", stderr);
  return 2;
}
