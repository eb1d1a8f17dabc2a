// Printing: the four print commands, the print status window and its runs, printed on a
// PDF device that stands in for the printer (one file per print job).
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "Main.h"
#include "Prnstat.h"
#include "diary_fixture.h"
#include "print_steps.h"
#include "platform/application.h"
#include "platform/printer.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

// Filled by the job hook, one entry per print job in the order they start, so an index into the
// list is also the print order.
struct Job {
  QString title, file;
};

// A page of 8.5 by 11 inches at 600 pixels per inch whose printable area lies a quarter
// inch (150 pixels) inside every edge.
std::unique_ptr<QPrinter> PdfPrinter() {
  auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
  p->setOutputFormat(QPrinter::PdfFormat);
  // The pixel figures in the tests rest on this resolution: letter paper is 5100 by 6600 pixels,
  // and 150 off each edge leaves 4800 by 6300 to print on.
  p->setResolution(600);
  p->setPageSize(QPageSize(QPageSize::Letter));
  p->setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Point);
  return p;
}

QString Tool(const char* name) { return QStandardPaths::findExecutable(QLatin1String(name)); }

// A tool that is not installed, or runs longer than 30 seconds, yields an empty string, so its
// caller sees missing text instead of a hang.
QString RunTool(const char* name, const QStringList& args) {
  QProcess p;
  p.start(Tool(name), args);
  if (!p.waitForFinished(30000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Picks the number out of the "Pages:" line that pdfinfo writes. Without such a line the result is
// -1, which no real page count can equal.
int PageCount(const QString& pdf) {
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(RunTool("pdfinfo", {pdf}));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Replaces the printer list, the current printer, the start of a job and the showing of modal
// dialogs with hooks of its own. A test triggers a menu command, steers the run through the
// callbacks below, then reads what the hooks recorded.
class PrintTest : public DiaryFolderTest {
 protected:
  void SetUp() override {
    DiaryFolderTest::SetUp();
    platform::Printer& printer = platform::Printer::instance();
    // The list is read at each call, not copied here, so a test can still change installed_ after
    // SetUp.
    printer.setSource([this] { return installed_; });
    printer.setCurrent(PdfPrinter());
    // The file name has to be set before painting begins, which is why it happens in this hook.
    // The number is taken before the job is listed: with one job recorded, the next goes to
    // job2.pdf.
    printer.setJobHook([this](QPrinter& p, const QString& title) {
      const QString file = dir_.filePath(QStringLiteral("job%1.pdf").arg(jobs_.size() + 1));
      p.setOutputFileName(file);
      jobs_.push_back({title, file});
      // Called after the job is listed, so the number passed counts from 1 and matches the file's:
      // job 2 is jobs_[1] in job2.pdf.
      if (onJob_) onJob_(static_cast<int>(jobs_.size()));
    });
    // No dialog is really shown while this handler is set. Status windows go through
    // runStatusWindow, other dialogs to onDialog_, and with no onDialog_ the answer is Cancel.
    platform::Application::instance().setModalHandler([this](QDialog& d) {
      ++modals_;
      if (auto* form = qobject_cast<TPrintStatusForm*>(&d)) return runStatusWindow(*form);
      if (onDialog_) return onDialog_(d);
      return platform::mrCancel;
    });
  }
  // The hooks capture this fixture while the application and printer objects outlive it, so they
  // must be taken out before the fixture is destroyed.
  void TearDown() override {
    platform::Application::instance().setModalHandler({});
    platform::Printer& printer = platform::Printer::instance();
    printer.setJobHook({});
    printer.setCurrent(nullptr);
    printer.setSource({});
    DiaryFolderTest::TearDown();
  }

  // The status window as showing it runs it: activated, then read while its run is over.
  // Every step of the run's message processing notes the label's text when it changed.
  int runStatusWindow(TPrintStatusForm& form) {
    // Set only while a run lasts, so that onJob_ can reach the Cancel button. It is null again
    // before the window is handed back.
    form_ = &form;
    labels_ = {form.printerstatus->text()};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (labels_.back() != form.printerstatus->text())
        labels_.push_back(form.printerstatus->text());
    });
    // An interval of 0 fires whenever the run processes its pending messages, so the sampling
    // keeps step with the run and not with the clock.
    watch.start(0);
    // Messages queued here wait until the run first processes messages, which lets a test press a
    // button early in the run.
    if (beforeRun_) beforeRun_(form);
    form.FormActivate(&form);
    watch.stop();
    // The final text may be set after the last message processing, when the timer no longer gets a
    // turn, so it is read once more.
    if (labels_.back() != form.printerstatus->text()) labels_.push_back(form.printerstatus->text());
    // Copied out here, because the tests look at it only after the command has returned and should
    // not touch the form then.
    buttonAfterRun_ = form.CancelButton->text();
    if (afterRun_) afterRun_(form);
    form_ = nullptr;
    return platform::mrOk;
  }

  void store(const QDate& day, const QByteArray& text) { StoreEntry(window_, day, text); }
  void showDay(const QDate& day) { ShowDay(window_, day); }
  // The "-" sends the extracted text to standard output, where RunTool reads it.
  QString text(const Job& job) { return RunTool("pdftotext", {job.file, QStringLiteral("-")}); }
  // Built with the program's own short date format, so the expected labels follow the date
  // settings of the machine.
  QString printed(const QDate& d) { return QStringLiteral("Printed ") + FormatShortDate(d); }

  QStringList installed_{QStringLiteral("Office Printer")};
  std::vector<Job> jobs_;
  std::function<void(int)> onJob_;
  std::function<void(TPrintStatusForm&)> beforeRun_, afterRun_;
  std::function<int(QDialog&)> onDialog_;
  // Started afresh by each status window, unlike jobs_ and boxes_, which go on growing until a
  // test clears them.
  QStringList labels_;
  QString buttonAfterRun_;
  TPrintStatusForm* form_ = nullptr;
  int modals_ = 0;
};

TEST_F(PrintTest, WithoutPrinterEveryCommandSavesThenSaysSoAndOpensNothing) {
  // Only the list of installed printers is emptied; the PDF printer stays current. The commands
  // must therefore go by the list.
  installed_.clear();
  auto* w = openWindow();
  const std::vector<std::pair<QAction*, const char*>> commands = {
      {w->PrintSetup1, "setup"},
      {w->PrintcurrentEntryOnly, "current"},
      {w->PrintCurrentEntryForwardMerged, "merged"},
      {w->PrintCurrentEntryForwardSeperatePages, "separate"}};
  int n = 0;
  for (auto [action, name] : commands) {
    SCOPED_TRACE(name);
    boxes_.clear();
    // Numbered so that each command has to save its own text: the entry grows to "pending 1pending
    // 2" and so on, and an earlier save cannot satisfy the check on the ending.
    const QString entry = QStringLiteral("pending %1").arg(++n);
    w->WPRichText1->moveCursor(QTextCursor::End);
    w->WPRichText1->insertText(entry);
    ASSERT_TRUE(w->HasPendingEdits());
    action->trigger();
    EXPECT_FALSE(w->HasPendingEdits());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "No printers installed");
    EXPECT_EQ(boxes_[0].caption, "Information");
    // Saved: the entry is back from the table.
    w->LoadRichText();
    EXPECT_TRUE(w->WPRichText1->toPlainText().endsWith(entry));
  }
  EXPECT_EQ(modals_, 0);
  EXPECT_TRUE(jobs_.empty());
}

TEST_F(PrintTest, CurrentEntryOfADayWithoutEntryPrintsNothingAndCompletes) {
  auto* w = openWindow();
  w->PrintcurrentEntryOnly->trigger();
  EXPECT_EQ(modals_, 1);
  EXPECT_TRUE(jobs_.empty());
  // A day without an entry is still reported as printed, although it sends no job.
  EXPECT_EQ(labels_, (QStringList{"Printing", printed(today_), "Completed"}));
  EXPECT_EQ(buttonAfterRun_, "OK");
  // The literal is compared only where the separator is a slash; elsewhere the same date is
  // written with another sign.
  if (DateSeparator() == "/") {
    EXPECT_EQ(printed(today_), "Printed 03/05/2024");
  }
}

TEST_F(PrintTest, CurrentEntryIsOneJobUnderItsLongDateAndTheDayIsShownAgainAfter) {
  auto* w = openWindow();
  const QDate day = today_.addDays(-3);
  // Both neighbouring entries contain "the day", so the single search for these words further down
  // shows that neither was printed.
  store(day.addDays(-1), "the day before");
  store(day,
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Walked to the {\\b lighthouse}.\\par}");
  store(day.addDays(1), "the day after");
  showDay(day);
  afterRun_ = [&](TPrintStatusForm&) { w->WPRichText1->clearText(); };  // the run loses it
  w->PrintcurrentEntryOnly->trigger();
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].title, LongDate(day));
  EXPECT_EQ(PageCount(jobs_[0].file), 1);
  const QString t = text(jobs_[0]);
  EXPECT_TRUE(t.contains(LongDate(day))) << t.toStdString();
  EXPECT_TRUE(t.contains("Walked to the lighthouse.")) << t.toStdString();
  EXPECT_FALSE(t.contains("the day")) << t.toStdString();
  EXPECT_EQ(labels_, (QStringList{"Printing", printed(day), "Completed"}));
  // Back on the same day, reloaded from the table.
  EXPECT_EQ(w->CurrentDate, day);
  EXPECT_TRUE(w->RecordExists);
  EXPECT_EQ(w->WPRichText1->toPlainText(), "Walked to the lighthouse.");
  EXPECT_EQ(w->DateLabel->text(), LongDate(day));
}

TEST_F(PrintTest, SeparateRunIsOneJobPerEntryInDateOrderUpToToday) {
  auto* w = openWindow();
  // Five days lie in the range and the first, third and fifth have entries, which makes three jobs
  // but five "Printed" labels.
  const QDate from = today_.addDays(-4);
  store(from, "first entry");
  store(from.addDays(2), "third day entry");
  store(today_, "today's entry");
  store(today_.addDays(1), "tomorrow is not printed");
  showDay(from);
  w->PrintCurrentEntryForwardSeperatePages->trigger();
  ASSERT_EQ(jobs_.size(), 3u);
  const std::vector<std::pair<QDate, QString>> expected = {
      {from, "first entry"}, {from.addDays(2), "third day entry"}, {today_, "today's entry"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(jobs_[i].title, LongDate(expected[i].first));
    const QString t = text(jobs_[i]);
    EXPECT_TRUE(t.contains(expected[i].second)) << i << t.toStdString();
    EXPECT_TRUE(t.contains(LongDate(expected[i].first))) << i;
    EXPECT_EQ(PageCount(jobs_[i].file), 1);
  }
  QStringList want{"Printing"};
  for (QDate d = from; d <= today_; d = d.addDays(1)) want << printed(d);
  want << "Completed";
  EXPECT_EQ(labels_, want);
  EXPECT_EQ(w->CurrentDate, from);
}

TEST_F(PrintTest, ACurrentDayAfterTodayPrintsNothingSeparateAndAnEmptyPageMerged) {
  // The run goes from the current day up to today, so starting two days ahead leaves it no day to
  // visit and no "Printed" label.
  auto* w = openWindow();
  store(today_.addDays(2), "a day in the future");
  showDay(today_.addDays(2));
  w->PrintCurrentEntryForwardSeperatePages->trigger();
  EXPECT_TRUE(jobs_.empty());
  EXPECT_EQ(labels_, (QStringList{"Printing", "Completed"}));

  w->PrintCurrentEntryForwardMerged->trigger();
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(labels_, (QStringList{"Printing", "Completed"}));
  EXPECT_EQ(jobs_[0].title, "Diary Entries");
  EXPECT_EQ(PageCount(jobs_[0].file), 1);
  // The page holds nothing but the heading band. simplified() also drops the form feed that
  // pdftotext puts at a page's end.
  EXPECT_EQ(text(jobs_[0]).simplified(), "Diary Entries");
}

TEST_F(PrintTest, MergedRunIsOneDocumentOfSpacerHeadingSpacerEntryPerDay) {
  auto* w = openWindow();
  const QDate from = today_.addDays(-2);
  store(from.addDays(-1), "before the range");
  store(from, "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs28 One\\par Two\\par}");
  store(today_, "Last of all");
  showDay(from);
  std::vector<QTextBlock> blocks;
  QStringList texts;
  // The merged document belongs to the form, so it is examined here while the form still exists.
  afterRun_ = [&](TPrintStatusForm& f) {
    for (QTextBlock b = f.WPRichTextAllPurpose->document()->begin(); b.isValid(); b = b.next())
      texts << b.text();
    // The first block is the spacer, so the heading is the second.
    const QTextBlock heading = f.WPRichTextAllPurpose->document()->begin().next();
    QTextCharFormat cf = heading.begin().fragment().charFormat();
    EXPECT_TRUE(cf.fontWeight() >= QFont::Bold);
    EXPECT_TRUE(cf.fontItalic());
    EXPECT_EQ(cf.fontPointSize(), 10);
    EXPECT_EQ(cf.fontFamilies().toStringList().value(0).toLower(), "arial");
    const QTextCharFormat spacer =
        f.WPRichTextAllPurpose->document()->begin().begin().fragment().charFormat();
    EXPECT_EQ(spacer.fontPointSize(), 10);
    // The spacer has to keep its own format: the heading's italics must not spread to it.
    EXPECT_FALSE(spacer.fontItalic());
    const auto page = f.WPRichTextAllPurpose->pageLayout();
    // In twips, 1440 to the inch: margins of one inch, a width of 8.5 x 1440 = 12240 and a height
    // of 11 x 1440 = 15840.
    EXPECT_EQ(page, (richtext::PageLayout{1440, 1440, 1440, 1440, 12240, 15840}));
  };
  w->PrintCurrentEntryForwardMerged->trigger();
  // The day in the middle has no entry and adds no blocks, not even a heading, though it still
  // gets its label.
  EXPECT_EQ(texts, (QStringList{" ", LongDate(from), " ", "One", "Two", " ", LongDate(today_), " ",
                                "Last of all"}));
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].title, "Diary Entries");
  const QString t = text(jobs_[0]);
  const QStringList order = {"Diary Entries", LongDate(from),   "One",
                             "Two",           LongDate(today_), "Last of all"};
  // Each search starts just after the previous hit, so the strings must appear in this order. A
  // missing one gives -1, which is not greater than the last position, and fails too.
  qsizetype at = -1;
  for (const QString& s : order) {
    const qsizetype next = t.indexOf(s, at + 1);
    EXPECT_GT(next, at) << s.toStdString() << "\n" << t.toStdString();
    at = next;
  }
  EXPECT_FALSE(t.contains("before the range"));
  EXPECT_EQ(labels_, (QStringList{"Printing", printed(from), printed(from.addDays(1)),
                                  printed(today_), "Completed"}));
}

TEST_F(PrintTest, AMergedRunOverManyEntriesRunsOnToMorePagesWithTheirBands) {
  auto* w = openWindow();
  // Forty days, each with eight lines, a date line, a heading and two spacers, come to some 480
  // lines, far more than three pages hold.
  const QDate from = today_.addDays(-39);
  QByteArray entry;
  for (int i = 0; i < 8; ++i) entry += "A line of the day's long entry to fill the pages.\r\n";
  // The date closing each entry makes it unique, so the search at the end can prove that every day
  // was printed and in order.
  for (QDate d = from; d <= today_; d = d.addDays(1))
    store(d, entry + d.toString("yyyyMMdd").toLatin1());
  showDay(from);
  w->PrintCurrentEntryForwardMerged->trigger();
  ASSERT_EQ(jobs_.size(), 1u);
  const int pages = PageCount(jobs_[0].file);
  EXPECT_GT(pages, 3);
  for (int page = 1; page <= pages; ++page) {
    // Equal -f and -l limit the text to one page, so the heading band is looked for on each page
    // by itself.
    const QString t = RunTool("pdftotext", {"-f", QString::number(page), "-l",
                                            QString::number(page), jobs_[0].file, "-"});
    EXPECT_TRUE(t.startsWith("Diary Entries")) << page;
  }
  const QString all = text(jobs_[0]);
  qsizetype at = -1;
  for (QDate d = from; d <= today_; d = d.addDays(1)) {
    const qsizetype next = all.indexOf(d.toString("yyyyMMdd"), at + 1);
    EXPECT_GT(next, at) << d.toString().toStdString();
    at = next;
  }
}

TEST_F(PrintTest, CancelDuringASeparateRunKeepsTheJobsSentIncludingTheDayInHand) {
  auto* w = openWindow();
  const QDate from = today_.addDays(-4);
  for (QDate d = from; d <= today_; d = d.addDays(1)) store(d, "entry " + d.toString().toUtf8());
  showDay(from);
  // Pressed while the second day's job is in hand; the press is handled with the next
  // pending messages, as a user's click is.
  onJob_ = [&](int job) {
    // A direct click would act inside the job hook. Queued, it is handled only when the run next
    // processes messages, by which time the second job is under way and is kept.
    if (job == 2) QTimer::singleShot(0, form_->CancelButton, &QPushButton::click);
  };
  w->PrintCurrentEntryForwardSeperatePages->trigger();
  ASSERT_EQ(jobs_.size(), 2u);
  EXPECT_EQ(jobs_[1].title, LongDate(from.addDays(1)));
  EXPECT_EQ(labels_.back(), "Cancelled");
  EXPECT_FALSE(labels_.contains("Completed"));
  EXPECT_EQ(buttonAfterRun_, "OK");
}

TEST_F(PrintTest, CancelDuringAMergedRunPrintsNothing) {
  auto* w = openWindow();
  const QDate from = today_.addDays(-4);
  for (QDate d = from; d <= today_; d = d.addDays(1)) store(d, "entry");
  showDay(from);
  // Pressed while the first day is in hand: the run sees it after that day.
  beforeRun_ = [&](TPrintStatusForm& f) {
    QTimer::singleShot(0, f.CancelButton, [&f] { f.CancelButton->click(); });
  };
  w->PrintCurrentEntryForwardMerged->trigger();
  // A merged run sends its one job only after the days are gathered, so a cancel during the
  // gathering leaves nothing printed.
  EXPECT_TRUE(jobs_.empty());
  EXPECT_EQ(labels_.back(), "Cancelled");
  EXPECT_FALSE(labels_.contains("Completed"));
  EXPECT_EQ(buttonAfterRun_, "OK");
}

TEST_F(PrintTest, AnUnknownModePrintsNothingAndTheButtonCancelsThenCloses) {
  openWindow();
  TPrintStatusForm form;
  form.PrintMode = "currentonly";  // compared exactly
  // With a mode it does not know, the run leaves the label and the button as they were at the
  // start: it reports neither completion nor cancelling.
  form.FormActivate(&form);
  EXPECT_EQ(form.printerstatus->text(), "Printing");
  EXPECT_EQ(form.CancelButton->text(), "Cancel");
  form.show();
  form.CancelButton->click();
  EXPECT_EQ(form.printerstatus->text(), "Cancelled");
  EXPECT_EQ(form.CancelButton->text(), "OK");
  EXPECT_TRUE(form.isVisible());  // the first press does not close
  form.CancelButton->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(jobs_.empty());
}

// Shown for real: showing runs the print, Escape is Cancel, and once the run is over
// Enter presses OK, which closes the window.
TEST_F(PrintTest, ShowingRunsThePrintEscapeCancelsAndEnterCloses) {
  auto* w = openWindow();
  // With the handler gone the status window is shown as a real modal dialog. The job hook stays in
  // place, so the output still goes to PDF files.
  platform::Application::instance().setModalHandler({});
  const QDate from = today_.addDays(-3);
  for (QDate d = from; d <= today_; d = d.addDays(1)) store(d, "entry");
  showDay(from);
  QString seenCaption, labelAtEnd;
  bool closeBox = true;
  int escapes = 0;
  onJob_ = [&](int job) {
    auto* form = qobject_cast<TPrintStatusForm*>(QApplication::activeModalWidget());
    // Inside a lambda a failed ASSERT leaves only the lambda; the test itself carries on.
    ASSERT_NE(form, nullptr);
    seenCaption = form->windowTitle();
    closeBox = form->windowFlags() & Qt::WindowCloseButtonHint;
    if (job == 1) {
      // A posted event belongs to the event queue, hence the new. The key is handled after the
      // first job is on its way, so that job remains the only one.
      QCoreApplication::postEvent(form,
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      ++escapes;
    }
  };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* form = qobject_cast<TPrintStatusForm*>(QApplication::activeModalWidget());
    // Waits until the run is over. Pressing Enter while the button still reads Cancel would not
    // test the closing.
    if (!form || !form->ButtonIsOK()) return;
    labelAtEnd = form->printerstatus->text();
    // sendEvent delivers at once and does not take ownership, so this event can live on the stack.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(form, &enter);
  });
  // Must be started before the command: trigger() returns only when the window closes, and it is
  // this timer that closes it.
  poll.start(5);
  w->PrintCurrentEntryForwardSeperatePages->trigger();
  poll.stop();
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(labelAtEnd, "Cancelled");
  EXPECT_EQ(seenCaption, "Print Status");
  EXPECT_FALSE(closeBox);
}

TEST_F(PrintTest, HeaderPutsTheTitleHalfWayDownTheBandAndTheRuleAQuarterAboveItsEnd) {
  openWindow();
  TPrintStatusForm form;
  form.PrintTitle = "Title";
  struct Case {
    int y, h, titleTop, ruleY;
  };
  // Halves and quarters are cut to whole pixels. For y 0 and height 150 the title is at 75 and the
  // rule at 150 - 37 = 113; three quarters from the top would give 112. For y 40 and height 7 they
  // are 40 + 3 = 43 and 47 - 1 = 46.
  for (const Case& c : {Case{0, 150, 75, 113}, Case{40, 7, 43, 46}}) {
    SCOPED_TRACE(c.h);
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    form.WPRichTextAllPurposePrintHeader(form.WPRichTextAllPurpose, &p, 20, c.y, 300, c.h, 1, 1);
    // The title's own box starts at the title's top: drawn again there by hand it covers
    // the same pixels.
    QImage same(400, 300, QImage::Format_RGB32);
    same.fill(Qt::white);
    QPainter q(&same);
    // The header leaves its font set on the painter. Taking it from there lets the comparison
    // image be drawn with exactly the same letters.
    const QFont used = p.font();
    EXPECT_EQ(used.family(), "Arial");
    EXPECT_EQ(used.pointSize(), 12);
    EXPECT_TRUE(used.bold() && used.italic());
    q.setFont(used);
    q.drawText(QRect(20, c.titleTop, 360, 200), Qt::AlignLeft | Qt::AlignTop, "Title");
    q.drawLine(20, c.ruleY, 320, c.ruleY);
    // Both painters are ended before the images are compared, so that the drawing is finished in
    // each.
    p.end();
    q.end();
    EXPECT_EQ(img, same);
    // A line includes both its end points: from 20 with a width of 300 it covers pixels 20 to 320,
    // and 321 must stay white.
    for (int x = 20; x <= 320; ++x) ASSERT_EQ(img.pixelColor(x, c.ruleY), Qt::black) << x;
    EXPECT_EQ(img.pixelColor(321, c.ruleY), Qt::white);
  }
}

TEST_F(PrintTest, FooterIsOneRuleAlongTheBottomOfTheTextArea) {
  openWindow();
  TPrintStatusForm form;
  QImage img(400, 300, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  // The band starts at y 200, right below the text area, so the rule belongs on row 200 and not at
  // the end of the band's 80 pixels.
  form.WPRichTextAllPurposePrintFooter(form.WPRichTextAllPurpose, &p, 20, 200, 300, 80, 1, 1);
  p.end();
  int inked = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) inked += img.pixelColor(x, y) != Qt::white;
  // Counting the ink on the whole image shows that the rule, 20 to 320 with both ends, is the only
  // thing drawn.
  EXPECT_EQ(inked, 301);
  EXPECT_EQ(img.pixelColor(20, 200), Qt::black);
  EXPECT_EQ(img.pixelColor(320, 200), Qt::black);
}

TEST_F(PrintTest, PageSizeIsThePaperAsThePrinterSeesItInTwips) {
  openWindow();
  TPrintStatusForm form;
  // 600 pixels per inch, a printable area of 4800 by 6300 with offsets of 150.
  EXPECT_EQ(platform::Printer::instance().pageWidth(), 4800);
  EXPECT_EQ(platform::Printer::instance().pageHeight(), 6300);
  EXPECT_EQ(platform::Printer::instance().printingOffset(), QPoint(150, 150));
  // The printable width plus the offset on both sides: 4800 + 2 x 150 = 5100. The height is 6300 +
  // 2 x 150 = 6600 in the same way.
  EXPECT_EQ(form.TruePrinterPageWidth(), 5100);
  EXPECT_EQ(form.TruePrinterPageHeight(), 6600);
  form.SetWPPageSize();
  // Pixels become twips by the resolution: 5100 x 1440 / 600 = 12240 and 6600 x 1440 / 600 =
  // 15840.
  EXPECT_EQ(form.WPRichTextAllPurpose->pageLayout(),
            (richtext::PageLayout{1440, 1440, 1440, 1440, 12240, 15840}));

  // A printer without printing offset (printing up to the paper's edges).
  auto edge = PdfPrinter();
  // Now the printable area is the whole sheet and the offset is 0, so the sum 5100 + 0 must give
  // the same paper width as before.
  edge->setFullPage(true);
  platform::Printer::instance().setCurrent(std::move(edge));
  EXPECT_EQ(platform::Printer::instance().printingOffset(), QPoint(0, 0));
  EXPECT_EQ(form.TruePrinterPageWidth(), 5100);
}

TEST_F(PrintTest, WhatPrintSetupChoosesIsWhatTheNextRunPrintsOn) {
  auto* w = openWindow();
  store(today_, "entry");
  QString title;
  bool toFile = true;
  onDialog_ = [&](QDialog& d) {
    auto* dialog = qobject_cast<QPrintDialog*>(&d);
    EXPECT_NE(dialog, nullptr);
    // This lambda returns a value, so ASSERT cannot be used in it; the null case is left by hand.
    if (!dialog) return platform::mrCancel;
    title = dialog->windowTitle();
    toFile = dialog->testOption(QAbstractPrintDialog::PrintToFile);
    // Changed on the dialog's own printer. The run below sees the new orientation only if this is
    // the printer it prints on.
    dialog->printer()->setPageOrientation(QPageLayout::Landscape);
    return platform::mrOk;
  };
  w->PrintSetup1->trigger();
  EXPECT_EQ(title, "Print Setup");
  EXPECT_FALSE(toFile);
  // Stays empty if no status window runs, so the check further down tells a missing run from a
  // wrong size.
  std::optional<richtext::PageLayout> page;
  afterRun_ = [&](TPrintStatusForm& f) { page = f.WPRichTextAllPurpose->pageLayout(); };
  w->PrintcurrentEntryOnly->trigger();
  ASSERT_TRUE(page);
  // Landscape swaps the sides: 11 inches, 15840 twips, is now the width. pdfinfo gives the same
  // sheet in points, 11 x 72 = 792 by 8.5 x 72 = 612.
  EXPECT_EQ(page->width, 15840);
  EXPECT_EQ(page->height, 12240);
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_TRUE(RunTool("pdfinfo", {jobs_[0].file}).contains("792 x 612"));
}

}  // namespace

namespace {

// A day whose entry cannot be read stops the run there: the days before it are printed,
// nothing of it or after it, and no other day's text stands in for it.
TEST_F(PrintTest, ADayWhoseEntryCannotBeReadStopsTheRunAndIsReported) {
  auto* w = openWindow();
  const QDate from = today_.addDays(-2);
  const QDate damaged = from.addDays(1);
  store(damaged, "the damaged entry");  // the memo file's first block
  store(from, "the first day");
  store(today_, "today's entry");
  // The window is closed first so that the program does not have the table open while its memo
  // file is altered underneath it.
  closeWindow();
  QFile fpt(dir_.filePath("DAYLEAF.FPT"));
  ASSERT_TRUE(fpt.open(QIODevice::ReadWrite));
  // Past the 512-byte file header and the block's 4-byte type lies its length, highest byte first.
  // A leading 7f makes that more than two thousand million bytes.
  ASSERT_TRUE(fpt.seek(512 + 4));
  ASSERT_EQ(fpt.write("\x7f", 1), 1);  // the block claims to run far past the file's end
  fpt.close();

  // Both forward commands go through the same checks, each with a freshly opened window on the
  // same damaged file.
  for (QAction* TMainScreen::*command : {&TMainScreen::PrintCurrentEntryForwardSeperatePages,
                                         &TMainScreen::PrintCurrentEntryForwardMerged}) {
    w = openWindow();
    showDay(from);
    // Jobs and message boxes from the previous pass are dropped, as the counts below are for one
    // run.
    jobs_.clear();
    boxes_.clear();
    (w->*command)->trigger();
    const bool merged = command == &TMainScreen::PrintCurrentEntryForwardMerged;
    SCOPED_TRACE(merged ? "merged" : "separate");
    // In a separate run the first day's job has already been sent when the damaged day is reached.
    // A merged run has sent nothing by then, and the stop keeps it so.
    ASSERT_EQ(jobs_.size(), merged ? 0u : 1u);
    if (!merged) {
      EXPECT_FALSE(text(jobs_[0]).contains("damaged"));
    }
    EXPECT_TRUE(labels_.back().startsWith("Stopped")) << labels_.back().toStdString();
    // The label names the unreadable day in the short date format, the message box in the long
    // one.
    EXPECT_TRUE(labels_.back().contains(FormatShortDate(damaged)));
    EXPECT_FALSE(labels_.contains("Completed"));
    EXPECT_EQ(buttonAfterRun_, "OK");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].text.contains(LongDate(damaged))) << boxes_[0].text.toStdString();
    // Even after a stopped run the window is back on the day it started from, with that day's text
    // loaded.
    EXPECT_EQ(w->CurrentDate, from);
    EXPECT_EQ(w->WPRichText1->toPlainText(), "the first day");
  }
}

}  // namespace
