// The diary store and the main window's editing and navigation, driven headless on a
// fresh program folder and a chosen day.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Main.h"
#include "diary_fixture.h"
#include "Splash.h"
#include "controls/transtxt.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

// Each test starts from the folder, day and message-box recorder of DiaryFolderTest, opens the
// window with openWindow and calls its handlers as the buttons and menus would. Results are read
// from three places: the window's own fields, the recorded boxes_, and the table on disk through
// records(). Because records() closes the window, checks on window_ must come before it or after
// another openWindow.
class MainWindowTest : public DiaryFolderTest {
 protected:
  QString file(const char* name) const { return dir_.filePath(QLatin1String(name)); }

  // Types at the end of the entry, as a user who clicked behind the text would.
  void type(const QString& text) {
    // The cursor need not stand at the end after a load, so it is moved there first. That is why
    // typing " and more" after "First words" gives "First words and more" and not the reverse.
    window_->WPRichText1->moveCursor(QTextCursor::End);
    window_->WPRichText1->insertText(text);
  }
  QString shown() const { return window_->WPRichText1->toPlainText(); }
  bool pending() const { return window_->HasPendingEdits(); }

  // Every visible record as (date key, memo text), read with the engine alone.
  std::vector<std::pair<std::string, std::string>> records() {
    // The table is opened exclusively below, which cannot work while the window still holds it.
    // Closing also makes the result come from the files and not from what the window has in
    // memory.
    closeWindow();
    std::vector<std::pair<std::string, std::string>> out;
    xbase::TTable t;
    t.setTableName("DAYLEAF.DBF");
    t.setDatabaseName(dir_.path().toStdString() + "/");
    t.setExclusive(true);
    t.open();
    xbase::TApolloEnv env;
    // Records marked as deleted are skipped, so a day whose entry was emptied counts as gone,
    // which the deletion test relies on.
    env.setDeleted(true);
    for (t.first(); !t.eof(); t.next())
      out.emplace_back(t.stringField("DATE").asString(), t.memoField("ENTRY").asString());
    t.close();
    return out;
  }
};

TEST_F(MainWindowTest, FirstStartCreatesTableAndIndexAndShowsAnEmptyToday) {
  auto* w = openWindow();
  EXPECT_TRUE(w->DiaryIsOpen());
  EXPECT_TRUE(QFile::exists(file("DAYLEAF.DBF")));
  EXPECT_TRUE(QFile::exists(file("DAYLEAF.CDX")));
  EXPECT_EQ(w->CurrentDate, today_);
  // Creating the table adds no record for today. A day gets its record only when something is
  // saved for it.
  EXPECT_FALSE(w->RecordExists);
  EXPECT_TRUE(w->WPRichText1->isEmptyText());
  EXPECT_EQ(w->DateLabel->text(), QLocale::system().toString(today_, QLocale::LongFormat));
  EXPECT_FALSE(pending());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindowTest, SaveAddsThenUpdatesOneRecordPerDay) {
  openWindow();
  type(QStringLiteral("First words"));
  EXPECT_TRUE(pending());
  window_->SaveButtonClick(nullptr);
  EXPECT_FALSE(pending());
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(shown(), QStringLiteral("First words"));

  type(QStringLiteral(" and more"));
  // The day already has its record, so this save must update it. A save that appended again would
  // make the count below 2.
  window_->SaveButtonClick(nullptr);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  // The date is stored as year, month and day without separators, so 5 March 2024 becomes
  // "20240305".
  EXPECT_EQ(recs[0].first, "20240305");
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(recs[0].second.rfind("{\\rtf", 0), 0u) << "entries are stored as RTF";
  // Every line break of the stored RTF is CR LF: no lone LF and no lone CR.
  const std::string& rtf = recs[0].second;
  // The bounds are tested before the neighbouring byte is read. An LF as the first byte or a CR as
  // the last therefore counts as lone and nothing is read outside the string.
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\n') {
      EXPECT_TRUE(i > 0 && rtf[i - 1] == '\r') << "lone LF at " << i;
    }
    if (rtf[i] == '\r') {
      EXPECT_TRUE(i + 1 < rtf.size() && rtf[i + 1] == '\n') << "lone CR at " << i;
    }
  }

  openWindow();
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(shown(), QStringLiteral("First words and more"));
}

TEST_F(MainWindowTest, EmptiedEntryIsDeletedAndStaysGoneAfterRestart) {
  openWindow();
  type(QStringLiteral("to be removed"));
  window_->SaveButtonClick(nullptr);
  window_->WPRichText1->clearText();
  // Marks the entry as edited explicitly, so the save below does not depend on clearText reporting
  // its own change.
  window_->WPRichText1->changed();
  window_->SaveButtonClick(nullptr);
  EXPECT_FALSE(window_->RecordExists);
  EXPECT_TRUE(window_->WPRichText1->isEmptyText());
  EXPECT_TRUE(records().empty());
  openWindow();
  EXPECT_FALSE(window_->RecordExists);
  EXPECT_TRUE(window_->WPRichText1->isEmptyText());
}

TEST_F(MainWindowTest, NothingIsStoredForAnEmptyDayOrWithoutEdits) {
  openWindow();
  window_->WPRichText1->changed();  // pending, but the editor is empty
  window_->SaveButtonClick(nullptr);
  EXPECT_FALSE(window_->RecordExists);
  // Going forward and back visits two days without typing on either. A record made merely by
  // visiting a day would show up in records().
  window_->NextButtonClick(nullptr);
  window_->PriorButtonClick(nullptr);
  EXPECT_TRUE(records().empty());
}

TEST_F(MainWindowTest, AnEditorHoldingOnlyALineBreakIsStored) {
  openWindow();
  type(QStringLiteral("\n"));
  // A line break counts as content. Only a truly empty editor is treated as having nothing to
  // store, as in the test before this one.
  EXPECT_FALSE(window_->WPRichText1->isEmptyText());
  window_->SaveButtonClick(nullptr);
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(MainWindowTest, DayWithoutRecordAfterFailedSeekShowsEmptyEditor) {
  openWindow();
  type(QStringLiteral("the last record"));
  window_->SaveButtonClick(nullptr);
  window_->NextButtonClick(nullptr);  // 6 March: no record; the table stands at its end
  EXPECT_FALSE(window_->RecordExists);
  // The only record belongs to 5 March. An editor filled from wherever the table happens to stand,
  // or simply left alone, could still show its text here.
  EXPECT_TRUE(window_->WPRichText1->isEmptyText());
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 3, 6));
}

TEST_F(MainWindowTest, IndexIsRebuiltWhenOnlyTheCdxIsMissing) {
  openWindow();
  type(QStringLiteral("kept"));
  window_->SaveButtonClick(nullptr);
  // The window must let go of the files before the index is removed, or it would go on working
  // with the index it already has open.
  closeWindow();
  ASSERT_TRUE(QFile::remove(file("DAYLEAF.CDX")));
  openWindow();
  EXPECT_TRUE(QFile::exists(file("DAYLEAF.CDX")));
  // The day is looked up by date, so finding it shows that the rebuilt index covers the records
  // already in the table and not just later ones.
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(shown(), QStringLiteral("kept"));
}

TEST_F(MainWindowTest, PlainTextEntryShowsAsPlainTextAndIsSavedAsRtf) {
  openWindow();
  // Opening and closing the window once creates the table that the engine opens below, still
  // without a record for the day.
  closeWindow();
  {
    xbase::TTable t;
    t.setTableName("DAYLEAF.DBF");
    t.setDatabaseName(dir_.path().toStdString() + "/");
    t.setExclusive(true);
    t.open();
    t.append();
    t.stringField("DATE").setAsString("20240305");
    // The text is picked for where RTF reading would change it: braces would form a group and the
    // raw line break would be ignored. Shown as plain text it keeps its two leading spaces and its
    // braces, and CR LF becomes one line break.
    t.memoField("ENTRY").setAsString("  plain {not rtf}\r\nsecond line");
    t.post();
    t.close();
  }
  openWindow();
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(shown(), QStringLiteral("  plain {not rtf}\nsecond line"));
  // Nothing is typed; the mark alone makes the save write the entry again, now as RTF.
  window_->WPRichText1->changed();
  window_->SaveButtonClick(nullptr);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].second.rfind("{\\rtf", 0), 0u);
}

TEST_F(MainWindowTest, StodReadsFixedPositionsAndFallsBackToToday) {
  openWindow();
  // Year, month and day are taken from positions 0 to 3, 4 to 5 and 6 to 7. The rejected keys are
  // empty, have month 13, 30 February, seven characters, a letter in the month, 29 February in a
  // common year, and year 0, which QDate does not have.
  struct Case {
    const char* key;
    QDate expected;
  } cases[] = {
      {"20240305", QDate(2024, 3, 5)},
      {"19991231", QDate(1999, 12, 31)},
      {"20240229", QDate(2024, 2, 29)},
      {"", today_},
      {"20241305", today_},
      {"20240230", today_},
      {"2024030", today_},
      {"2024a305", today_},
      {"20230229", today_},
      {"00000101", today_},
  };
  for (const auto& c : cases) EXPECT_EQ(window_->STOD(QLatin1String(c.key)), c.expected) << c.key;
}

TEST_F(MainWindowTest, DayStepsCrossYearEndAndLeapDay) {
  today_ = QDate(2023, 12, 31);
  // The override has to be in place before the window opens, since the window takes its first day
  // from it. The fixture's today_ is changed with it so that both agree.
  platform::setTodayOverride(today_);
  openWindow();
  window_->NextButtonClick(nullptr);
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 1, 1));
  // The date is set directly and the step counts from it: one day before 1 March 2024 is 29
  // February, as 2024 is a leap year.
  window_->CurrentDate = QDate(2024, 3, 1);
  window_->PriorButtonClick(nullptr);
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 2, 29));
}

TEST_F(MainWindowTest, FirstAndLastEntryFollowTheDateIndex) {
  openWindow();
  // Entries written out of calendar order.
  for (QDate d : {QDate(2024, 5, 1), QDate(2023, 1, 2), QDate(2024, 3, 5)}) {
    window_->CurrentDate = d;
    // Setting CurrentDate alone fetches nothing. The record is looked up first and then loaded, so
    // that the typing below goes to this day's entry and not onto the text of the day shown
    // before.
    window_->FindDateRecord();
    window_->LoadRichText();
    type(d.toString(Qt::ISODate));
    window_->SaveButtonClick(nullptr);
  }
  // In the order of writing, the first record is 1 May 2024 and the last 5 March 2024. By date
  // they are 2 January 2023 and 1 May 2024, so only the index order passes both checks.
  window_->ShapeButPop2Click(nullptr);
  EXPECT_EQ(window_->CurrentDate, QDate(2023, 1, 2));
  EXPECT_EQ(shown(), QStringLiteral("2023-01-02"));
  window_->ShapeButPop1Click(nullptr);
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 5, 1));
  EXPECT_EQ(shown(), QStringLiteral("2024-05-01"));
}

TEST_F(MainWindowTest, FirstAndLastEntryOfAnEmptyDiaryShowToday) {
  openWindow();
  // Moves away from today first, so that ending on today_ proves the handler set the date.
  window_->CurrentDate = QDate(2020, 1, 1);
  window_->ShapeButPop1Click(nullptr);
  EXPECT_EQ(window_->CurrentDate, today_);
  window_->CurrentDate = QDate(2020, 1, 1);
  window_->ShapeButPop2Click(nullptr);
  EXPECT_EQ(window_->CurrentDate, today_);
}

TEST_F(MainWindowTest, NavigationSavesPendingEditsFirst) {
  openWindow();
  type(QStringLiteral("monday"));
  // There is no explicit save here. The text can come back after the return step only if leaving
  // the day stored it.
  window_->NextButtonClick(nullptr);
  EXPECT_FALSE(pending());
  window_->PriorButtonClick(nullptr);
  EXPECT_EQ(shown(), QStringLiteral("monday"));
}

TEST_F(MainWindowTest, CancelDropsEditsAndShowsTheStoredEntry) {
  openWindow();
  type(QStringLiteral("stored"));
  window_->SaveButtonClick(nullptr);
  type(QStringLiteral(" dropped"));
  window_->CancelButtonClick(nullptr);
  EXPECT_FALSE(pending());
  EXPECT_EQ(shown(), QStringLiteral("stored"));
}

void press(QWidget* target, int key, Qt::KeyboardModifiers mods) {
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
  // The key also passes the event filters, which a direct call of a handler would skip.
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(target, &down);
}

TEST_F(MainWindowTest, CtrlPageKeysMoveByDayOnlyWithExactlyCtrl) {
  openWindow();
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    int days;
  } cases[] = {
      {Qt::Key_PageDown, Qt::ControlModifier, 1},
      {Qt::Key_PageUp, Qt::ControlModifier, -1},
      {Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier, 0},
      {Qt::Key_PageDown, Qt::NoModifier, 0},
      {Qt::Key_PageUp, Qt::ControlModifier | Qt::AltModifier, 0},
  };
  for (const auto& c : cases) {
    // The date carries over from one case to the next, so each round measures from where it began.
    // daysTo is signed: PageUp gives -1.
    const QDate before = window_->CurrentDate;
    press(window_->WPRichText1, c.key, c.mods);
    EXPECT_EQ(before.daysTo(window_->CurrentDate), c.days) << c.key << " " << int(c.mods);
  }
}

TEST_F(MainWindowTest, CtrlVAndCtrlDeleteMarkTheEntryChanged) {
  openWindow();
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    bool marks;
  } cases[] = {
      {Qt::Key_V, Qt::ControlModifier, true},
      {Qt::Key_Delete, Qt::ControlModifier, true},
      {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, false},
      {Qt::Key_Delete, Qt::NoModifier, false},
  };
  for (const auto& c : cases) {
    // Removes the mark left by the round before, which would otherwise make a case that should not
    // mark appear to.
    window_->CancelButtonClick(nullptr);
    ASSERT_FALSE(pending());
    platform::Word key = platform::virtualKeyOf(QKeyEvent(QEvent::KeyPress, c.key, c.mods));
    platform::ShiftState shift = platform::shiftStateOf(QKeyEvent(QEvent::KeyPress, c.key, c.mods));
    // The handler is called directly instead of sending the key, so a mark comes from the handler
    // and not from the editor's own reaction to pasting or deleting.
    window_->WPRichText1KeyDown(window_->WPRichText1, key, shift);
    EXPECT_EQ(pending(), c.marks) << c.key << " " << int(c.mods);
  }
}

TEST_F(MainWindowTest, InsertDateGivesElevenCharactersAndMarksChanged) {
  openWindow();
  window_->EnterDate1Click(nullptr);
  const QString text = shown();
  // Eleven is two digits of month, a separator, two of day, a separator, four of year and a
  // closing space. With a slash as separator 5 March 2024 gives "03/05/2024 ".
  ASSERT_EQ(text.size(), 11);
  EXPECT_EQ(text.left(2), QStringLiteral("03"));
  EXPECT_EQ(text.mid(3, 2), QStringLiteral("05"));
  EXPECT_EQ(text.mid(6, 4), QStringLiteral("2024"));
  EXPECT_EQ(text.mid(2, 1), DateSeparator());
  EXPECT_EQ(text.right(1), QStringLiteral(" "));
  EXPECT_TRUE(pending());
}

TEST_F(MainWindowTest, WordWrapTogglesWithItsCheckMark) {
  openWindow();
  EXPECT_TRUE(window_->mnuWrapTexttofitScreen->isChecked());
  window_->mnuWrapTexttofitScreenClick(nullptr);
  EXPECT_FALSE(window_->mnuWrapTexttofitScreen->isChecked());
  EXPECT_FALSE(window_->WPRichText1->wordWrap());
  // A checkable QAction flips its own mark when triggered, while the direct call above does not go
  // through that. Testing both ways shows that the mark and the wrapping change once per use and
  // stay in step.
  window_->mnuWrapTexttofitScreen->trigger();  // through the menu, as a user would
  EXPECT_TRUE(window_->mnuWrapTexttofitScreen->isChecked());
  EXPECT_TRUE(window_->WPRichText1->wordWrap());
}

TEST_F(MainWindowTest, FileExitWithNoStoresTheEditsAndKeepsTheWindow) {
  openWindow();
  window_->show();
  type(QStringLiteral("saved before the question"));
  // The answer must be set before the call, because the box is answered while exit1Click is still
  // running.
  answer_ = platform::IDNO;
  window_->exit1Click(nullptr);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Exit program?"));
  EXPECT_EQ(boxes_[0].caption, QStringLiteral("Confirm"));
  EXPECT_EQ(boxes_[0].flags, 36);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(pending());
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
}

TEST_F(MainWindowTest, ExitButtonWithYesLosesPendingEdits) {
  openWindow();
  window_->show();
  type(QStringLiteral("never stored"));
  answer_ = platform::IDYES;
  // Unlike File Exit, which stores the edits before it asks, this button drops them once the
  // answer is Yes.
  window_->TransTextButton1Click(nullptr);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(records().empty());
}

TEST_F(MainWindowTest, TableHeldByAnotherProcessFailsTheOpen) {
  openWindow();
  closeWindow();
  // One pipe tells the parent that the child has tried to open the table, the other tells the
  // child when to let go. No step depends on timing.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    xbase::TTable t;
    t.setTableName("DAYLEAF.DBF");
    t.setDatabaseName(dir_.path().toStdString() + "/");
    t.setExclusive(true);
    char c = 'x';
    try {
      t.open();
    } catch (...) {
      c = 'f';
    }
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // Leaves without running destructors or exit handlers, which in the forked copy would act on
    // the parent's fixture and test state.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has reported, so the window is opened only once the lock is known to be
  // held: 'x' means opened, 'f' failed.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'x');
  // A failed open asks whether to exit. Answering No keeps the window, which the checks below
  // need.
  answer_ = platform::IDNO;
  openWindow();
  EXPECT_FALSE(window_->DiaryIsOpen());
  EXPECT_FALSE(window_->DiaryOpenError().isEmpty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Exit program?"));
  // Without a diary the commands on the table do nothing.
  window_->NextButtonClick(nullptr);
  window_->ShapeButPop1Click(nullptr);
  EXPECT_TRUE(window_->WPRichText1->isReadOnly());
  (void)!write(release[1], "x", 1);
  int status = 0;
  // The child waits on the release pipe, so the byte above must be sent first or this wait would
  // not end.
  waitpid(child, &status, 0);
}

TEST_F(MainWindowTest, FailedSaveKeepsEditsPendingAndTheTableUnchanged) {
  openWindow();
  type(QStringLiteral("old entry"));
  window_->SaveButtonClick(nullptr);
  // A disk that is full: no file may grow any more.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit full = old;
  // The limit holds for the size of any file this process writes. Sixteen bytes beyond the present
  // memo file leave no room for 20000 characters. Only the soft limit is lowered, so it can be
  // raised again.
  full.rlim_cur = QFileInfo(file("DAYLEAF.FPT")).size() + 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  type(QString(20000, QLatin1Char('x')));
  window_->SaveButton->click();  // as the user would: the error reaches a message box
  // Restored before the first check, since a failing ASSERT leaves the test at once and would
  // carry the limit into later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);

  ASSERT_EQ(boxes_.size(), 1u) << "the failure is reported";
  EXPECT_TRUE(pending()) << "the edits stay pending";
  EXPECT_TRUE(shown().startsWith(QStringLiteral("old entry"))) << "nothing typed is lost";
  // "old entry" has 9 characters, followed by the 20000 typed ones.
  EXPECT_EQ(shown().size(), 9 + 20000);
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_NE(recs[0].second.find("old entry"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(MainWindowTest, FirstActivationReleasesTheSplashOnly) {
  Splashform = new TSplashform;
  Splashform->show();
  // A QPointer turns null when its object is deleted, so the splash can still be asked about after
  // it has been freed.
  const QPointer<TSplashform> first = Splashform;
  openWindow();
  window_->FormActivate(window_);
  EXPECT_EQ(Splashform, nullptr);
  EXPECT_TRUE(first.isNull() || first->isHidden()) << "the splash leaves the screen at once";
  // Objects given to deleteLater are freed when their deferred event is handled. No event loop
  // runs here, so those events are delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "the splash window is freed";

  // A window standing in the splash's place later is not the splash: activations after the
  // first leave it alone.
  auto* later = new TSplashform;
  Splashform = later;
  const QPointer<TSplashform> laterAlive = later;
  window_->FormActivate(window_);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Splashform, later);
  EXPECT_FALSE(laterAlive.isNull());
  // This window was left alone by the main window, so the test frees it and clears the global
  // pointer, which would otherwise dangle for the tests that follow.
  delete later;
  Splashform = nullptr;
}

}  // namespace
