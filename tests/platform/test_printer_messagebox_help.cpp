/*
 * Checks the printer list, the message box and the help file reader and viewer. The printer list
 * and the box handler are shared by the whole process, so tests that replace them put an empty
 * function back at the end. Boxes are answered by a handler, by the log variable or by a timer
 * that presses a real button, so that no test waits for a person.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>

#include "platform/help.h"
#include "platform/messagebox.h"
#include "platform/printer.h"

using namespace platform;

namespace {

TEST(PrinterTest, ListIsReadOnceOnFirstUseAndEntriesCanBeErased) {
  Printer& printer = Printer::instance();
  int reads = 0;
  // Setting a source does not call it; the count stays 0 until printers() is first asked.
  printer.setSource([&] {
    ++reads;
    return QStringList{"A", "B", "C"};
  });
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(printer.printers(), (QStringList{"A", "B", "C"}));
  printer.erase(1);
  EXPECT_EQ(printer.printers(), (QStringList{"A", "C"}));
  // Erasing works on the list kept in memory: B is gone, and the source was not asked again.
  EXPECT_EQ(reads, 1);
  // Two entries are left, with indexes 0 and 1, so 2 is just past the end. A refused erase leaves
  // the list as it was.
  EXPECT_THROW(printer.erase(2), std::out_of_range);
  EXPECT_THROW(printer.erase(-1), std::out_of_range);
  EXPECT_EQ(printer.printers().size(), 2);
  printer.setSource({});
}

TEST(PrinterTest, FailedReadThrowsAndIsTriedAgain) {
  Printer& printer = Printer::instance();
  bool fail = true;
  printer.setSource([&]() -> QStringList {
    if (fail) throw std::runtime_error("print service down");
    return {"Office"};
  });
  EXPECT_THROW(printer.printers(), std::runtime_error);
  fail = false;
  // The failure was not kept as an empty list, so the next call asks the source again and gets its
  // answer.
  EXPECT_EQ(printer.printers(), QStringList{"Office"});
  printer.setSource({});
}

TEST(MessageBoxTest, HandlerAnswersAndAnEmptyHandlerRestoresTheDefault) {
  QString text, caption;
  std::uint16_t flags = 0;
  setMessageBoxHandler([&](const QString& t, const QString& c, std::uint16_t f) {
    text = t;
    caption = c;
    flags = f;
    return IDNO;
  });
  EXPECT_EQ(messageBox("Exit program?", "Confirm", 36), IDNO);
  EXPECT_EQ(text, "Exit program?");
  EXPECT_EQ(caption, "Confirm");
  EXPECT_EQ(flags, 36);
  setMessageBoxHandler({});

  // Without a handler, the test log answers (the real box would wait for a person).
  QTemporaryDir dir;
  const QString log = dir.filePath("boxes.log");
  // With this variable set, messageBox writes to the named file and returns an answer that depends
  // on the flags, without opening a window.
  qputenv(kMessageBoxLogVariable, log.toLocal8Bit());
  const struct {
    std::uint16_t flags;
    int answer;
  } cases[] = {{64, IDOK}, {36, IDYES}, {MB_OKCANCEL, IDOK}, {MB_RETRYCANCEL, IDRETRY}};
  for (const auto& c : cases) EXPECT_EQ(messageBox("a\tb\nc", "Cap", c.flags), c.answer);
  qunsetenv(kMessageBoxLogVariable);
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Each box is one line of caption, text and flags with tabs between. The tab and the line break
  // in "a\tb\nc" become blanks, otherwise they would add a field or a line.
  EXPECT_EQ(f.readAll(), "Cap\ta b c\t64\nCap\ta b c\t36\nCap\ta b c\t1\nCap\ta b c\t5\n");
}

// The real box, answered by pressing one of its buttons as a person would.
TEST(MessageBoxTest, RealBoxShowsTheButtonsAndIconOfItsFlags) {
  const struct {
    std::uint16_t flags;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    int answer;
  } cases[] = {
      {36, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, IDNO},
      {36, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, IDYES},
      {64, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, IDOK},
  };
  for (const auto& c : cases) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QObject context;
    // messageBox does not return until the box is answered, so the press is queued beforehand and
    // runs in the box's own event loop. The context is declared after the captured variables and
    // so destroyed before them; a timer that has not fired by then is dropped with it.
    QTimer::singleShot(0, &context, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      box->button(c.press)->click();
    });
    EXPECT_EQ(messageBox("Exit program?", "Confirm", c.flags), c.answer);
    EXPECT_EQ(title, "Confirm");
    EXPECT_EQ(text, "Exit program?");
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
  }
}

TEST(HelpFileTest, TopicsRunFromTheirMarkerToTheNext) {
  // Text ahead of the first marker belongs to no topic. A marker may have blanks before it and may
  // lack a title, but it has to begin its line: the one for topic 8 stands inside a paragraph and
  // stays part of topic 7.
  const HelpFile file = HelpFile::parse(
      "<html><h1>ignored</h1>\n"
      "<!-- topic 1009: Contents -->\n"
      "<p>first</p>\n"
      "  <!--topic 7-->\r\n"
      "<p>second</p>\n"
      "<p>not a marker: <!-- topic 8: inline --></p>\n");
  ASSERT_EQ(file.topics().size(), 2u);
  ASSERT_NE(file.topic(1009), nullptr);
  EXPECT_EQ(file.topic(1009)->title, "Contents");
  EXPECT_EQ(file.topic(1009)->html.trimmed(), "<p>first</p>");
  ASSERT_NE(file.topic(7), nullptr);
  EXPECT_TRUE(file.topic(7)->title.isEmpty());
  EXPECT_TRUE(file.topic(7)->html.contains("not a marker"));
  EXPECT_EQ(file.topic(8), nullptr);
  EXPECT_FALSE(HelpFile::load("/no/such/DAYLEAF.HLP").has_value());
}

TEST(HelpFileTest, MissingFileOrTopicIsReportedInABox) {
  std::vector<QString> texts;
  setMessageBoxHandler([&](const QString& t, const QString&, std::uint16_t) {
    texts.push_back(t);
    return IDOK;
  });
  QTemporaryDir dir;
  const QString name = dir.filePath("DAYLEAF.HLP");
  // Three calls, two boxes: here the file is missing, next the file is there without topic 1009,
  // and last topic 1 is found and opens a viewer instead.
  showHelp(name, 1009);
  {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<!-- topic 1: One -->\n<p>x</p>\n");
  }
  showHelp(name, 1009);
  showHelp(name, 1);
  setMessageBoxHandler({});
  ASSERT_EQ(texts.size(), 2u);
  QWidget* viewer = nullptr;
  // showHelp hands nothing back, so the viewer is found among the top-level windows by its title,
  // which is that of the topic. It is deleted here so that it does not stay open for later tests.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "One") viewer = w;
  ASSERT_NE(viewer, nullptr);
  delete viewer;
  EXPECT_TRUE(texts[0].contains(name));
  EXPECT_TRUE(texts[1].contains("1009"));
}

}  // namespace
