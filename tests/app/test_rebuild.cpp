// The index rebuild: its progress handling, a real rebuild through the main window's
// command, and rebuilds cut short by a full disk.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <sys/resource.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "Irebuild.h"
#include "Main.h"
#include "diary_fixture.h"
#include "platform/application.h"
#include "platform/gauge.h"
#include "platform/keys.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

using platform::progressKey;

// Reports arrive as key codes through FormKeyDown, which takes the key by reference and sets it to
// 0 once it has used it. Packing chooses between the two ways a report is shown.
TEST(RebuildProgress, PackShowsReportsAsTheyComeAndTheIndexBuildShowsAQuarterOfItsRises) {
  TRebuildInd dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Rebuild Indexes"));
  EXPECT_EQ(dialog.ProgressTotal, 0);
  EXPECT_EQ(dialog.LastProgress, 0);
  EXPECT_FALSE(dialog.Packing);

  dialog.Packing = true;
  for (int p : {10, 50, 100}) {
    platform::Word key = progressKey(p);
    dialog.FormKeyDown(&dialog, key, 0);
    EXPECT_EQ(key, 0) << "a report goes no further";
    EXPECT_EQ(dialog.Gauge1->Progress(), p);
  }
  EXPECT_EQ(dialog.ProgressTotal, 0) << "the pack adds nothing to the index build's total";

  dialog.Packing = false;
  // Each index report adds only its rise over the last one, and the gauge shows a quarter of the
  // total. From 20 to 60 adds 40, giving 60 and 15. The fall from 100 to 30 adds nothing but
  // becomes the new base, so 90 then adds 60: 160 in total, 40 shown.
  const struct {
    int report, total, shown;
  } steps[] = {{20, 20, 5}, {60, 60, 15}, {100, 100, 25}, {30, 100, 25}, {90, 160, 40}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.report);
    platform::Word key = progressKey(s.report);
    dialog.FormKeyDown(&dialog, key, 0);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(dialog.ProgressTotal, s.total);
    EXPECT_EQ(dialog.LastProgress, s.report);
    EXPECT_EQ(dialog.Gauge1->Progress(), s.shown);
  }

  // Keys a user can press carry none of the report bits and change nothing.
  for (platform::Word typed :
       {platform::Word('A'), platform::vk::Escape, platform::vk::F4, platform::Word(0x0FFF)}) {
    platform::Word key = typed;
    dialog.FormKeyDown(&dialog, key, platform::ssAlt);
    EXPECT_EQ(key, typed);
    EXPECT_EQ(dialog.ProgressTotal, 160);
    EXPECT_EQ(dialog.Gauge1->Progress(), 40);
  }
}

// Both close() and reject() must leave the window up, since either could otherwise end the dialog
// in the middle of the work. UMCloseForm is the way out that does hide it.
TEST(RebuildProgress, TheWindowCannotBeClosedBeforeItsWorkIsDone) {
  TRebuildInd dialog;
  dialog.show();
  dialog.close();
  EXPECT_TRUE(dialog.isVisible()) << "no close box, no Escape";
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  dialog.UMCloseForm();
  EXPECT_FALSE(dialog.isVisible());
}

// MainScreen is a global that other tests share, so it is put back at the end. The checks in
// between are EXPECTs, which don't return early and so can't skip that.
TEST(RebuildProgress, WithoutAnOpenDiaryTheWindowClosesByItself) {
  TMainScreen* kept = MainScreen;
  MainScreen = nullptr;
  TRebuildInd dialog;
  dialog.show();
  dialog.FormActivate(&dialog);
  EXPECT_TRUE(dialog.isVisible()) << "closes only once the handler has returned";
  // Delivers what was posted to this dialog without running an event loop; the close has to be
  // among it.
  QCoreApplication::sendPostedEvents(&dialog);
  EXPECT_FALSE(dialog.isVisible());
  MainScreen = kept;
}

// Adds to the diary folder fixture a way to write days, to read the table back, and to run the
// rebuild command while noting what its window showed at the end.
class RebuildTest : public DiaryFolderTest {
 protected:
  QString file(const char* name) const { return dir_.filePath(QLatin1String(name)); }

  // Follows the window's own order: set the date, find its record, load the text, then edit and
  // save. The inserted text replaces the whole selection, so an empty text empties the day, and
  // saving that deletes its record.
  void saveDay(const QDate& day, const QString& text) {
    window_->CurrentDate = day;
    window_->FindDateRecord();
    window_->LoadRichText();
    window_->WPRichText1->selectAll();
    window_->WPRichText1->insertText(text);
    window_->WPRichText1->changed();
    window_->SaveButtonClick(nullptr);
  }

  // Every visible day and its text, walked with the window's own table.
  std::map<std::string, std::string> visible() {
    // Leaves the table past its last record, so a test that goes on to use the shown day's record
    // must call FindDateRecord again. Two records with one date would fall together in the map;
    // the recordCount checks are what would show them.
    std::map<std::string, std::string> out;
    for (window_->DiaryTable->first(); !window_->DiaryTable->eof(); window_->DiaryTable->next())
      out[window_->DiaryTableDATE->asString()] = window_->DiaryTableENTRY->asString();
    return out;
  }

  // A diary of five days, two of them deleted again, showing the third.
  void fiveDaysTwoDeleted() {
    openWindow();
    for (int d = 1; d <= 5; ++d)
      saveDay(QDate(2024, 3, d), QStringLiteral("entry of day %1").arg(d));
    saveDay(QDate(2024, 3, 2), QString());
    saveDay(QDate(2024, 3, 4), QString());
    window_->CurrentDate = QDate(2024, 3, 3);
    window_->FindDateRecord();
    window_->LoadRichText();
    // Still 5 after two deletions: the count includes records that are only marked deleted. A
    // later count of 3 therefore proves that a pack has taken place.
    ASSERT_EQ(window_->DiaryTable->recordCount(), 5u);
  }

  // Runs the command as the user does; the rebuild window is shown for real.
  void rebuild() {
    // exec() runs the real dialog, and the totals are read right after it, while the dialog still
    // exists. Other dialogs are run the same way but leave no figures.
    platform::Application::instance().setModalHandler([this](QDialog& d) {
      const int result = d.exec();
      if (auto* r = qobject_cast<TRebuildInd*>(&d)) {
        totals_.push_back(r->ProgressTotal);
        gaugeAtEnd_ = r->Gauge1->Progress();
        gaugeHidden_ = r->Gauge1->isHidden();
      }
      return result;
    });
    window_->RebuildIndexes1Click(nullptr);
    platform::Application::instance().setModalHandler({});
  }

  void TearDown() override {
    // Removes the handler before the base class tears down, as it holds a pointer to this fixture.
    platform::Application::instance().setModalHandler({});
    DiaryFolderTest::TearDown();
  }

  std::vector<int> totals_;
  // Starts at -1 because 0 is the value expected after a rebuild; -1 left here means that no
  // rebuild window was seen.
  int gaugeAtEnd_ = -1;
  bool gaugeHidden_ = false;
};

TEST_F(RebuildTest, RemovesDeletedRecordsKeepsTheEntriesTheFilterAndTheDayShown) {
  fiveDaysTwoDeleted();
  // All five March days pass this filter, so it hides nothing. It is there to show that the
  // rebuild puts the filter back.
  window_->DiaryApollo->setFilter("DATE >= \"20240102\"");
  const auto before = visible();
  window_->CurrentDate = QDate(2024, 3, 3);
  window_->FindDateRecord();
  window_->LoadRichText();
  const QString shownBefore = window_->WPRichText1->toPlainText();
  const QString captionBefore = window_->DateLabel->text();

  rebuild();

  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(window_->DiaryTable->recordCount(), 3u) << "the deleted records are gone";
  EXPECT_EQ(visible(), before);
  EXPECT_EQ(window_->DiaryApollo->filter(), "DATE >= \"20240102\"");
  EXPECT_TRUE(xbase::TApolloEnv::hideDeleted());
  EXPECT_FALSE(window_->DiaryTable->controlsDisabled());
  EXPECT_FALSE(QFile::exists(file("DAYLEAF.CDX.old")));
  // The whole index build was heard: the gauge was full before it went away.
  ASSERT_EQ(totals_.size(), 1u);
  // A quarter of 400 is 100, a full gauge. The figures below are read after the dialog has ended,
  // when the gauge is already hidden and back at 0.
  EXPECT_EQ(totals_[0], 400);
  EXPECT_TRUE(gaugeHidden_);
  EXPECT_EQ(gaugeAtEnd_, 0);

  // visible() has walked the table to its end, so the shown day's record is looked up again before
  // the window is compared with its earlier state.
  window_->FindDateRecord();
  window_->LoadRichText();
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 3, 3));
  EXPECT_EQ(window_->DateLabel->text(), captionBefore);
  EXPECT_EQ(window_->WPRichText1->toPlainText(), shownBefore);
  EXPECT_TRUE(window_->RecordExists);
  // The new index finds every day, also after the diary is opened again.
  openWindow();
  for (int d : {1, 3, 5}) {
    window_->CurrentDate = QDate(2024, 3, d);
    window_->FindDateRecord();
    EXPECT_TRUE(window_->RecordExists) << d;
  }
  window_->CurrentDate = QDate(2024, 3, 2);
  window_->FindDateRecord();
  EXPECT_FALSE(window_->RecordExists);
}

TEST_F(RebuildTest, SavesPendingEditsFirstAndBuildsTheIndexWhenNoneIsOpen) {
  fiveDaysTwoDeleted();
  window_->WPRichText1->selectAll();
  window_->WPRichText1->insertText(QStringLiteral("typed before the rebuild"));
  window_->WPRichText1->changed();
  // The index is closed before its file is removed, so the rebuild starts with no index open and
  // none on disk. The pending edit to 3 March must still reach its existing record: a second
  // record for that day would make the count 4, not 3.
  window_->DiaryApollo->closeIndexes();
  QFile::remove(file("DAYLEAF.CDX"));

  rebuild();

  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(QFile::exists(file("DAYLEAF.CDX")));
  EXPECT_FALSE(window_->HasPendingEdits());
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(window_->WPRichText1->toPlainText(), QStringLiteral("typed before the rebuild"));
  EXPECT_EQ(window_->DiaryTable->recordCount(), 3u);
}

// A disk that takes no file beyond `bytes`, until lifted.
class FullDisk {
 public:
  // Lowers the process's soft limit on file size, so that a write past it fails as on a full disk.
  // SIGXFSZ must be ignored first, since by default that signal ends the process. The hard limit
  // stays as it was, which lets lift() raise the soft one again.
  explicit FullDisk(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit full = old_;
    full.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &full);
  }
  ~FullDisk() { lift(); }
  // May be called more than once: by a message handler, by the test and by the destructor. The
  // limit is restored before the signal's default action, so no write can meet the low limit with
  // the deadly default in force.
  void lift() {
    if (lifted_) return;
    lifted_ = true;
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit old_{};
  bool lifted_ = false;
};

TEST_F(RebuildTest, APackThatFailsLeavesTheDiaryWithItsTableAndIndex) {
  fiveDaysTwoDeleted();
  window_->DiaryApollo->setFilter("DATE >= \"20240102\"");
  const auto before = visible();
  const QByteArray cdxBefore = [&] {
    QFile f(file("DAYLEAF.CDX"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  {
    FullDisk disk(64);  // not even the new memo file's header fits
    rebuild();
  }
  ASSERT_EQ(boxes_.size(), 1u) << "the failure is reported";
  EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("The indexes could not be rebuilt.")));
  EXPECT_EQ(boxes_[0].caption, QStringLiteral("Information"));
  EXPECT_TRUE(window_->DiaryIsOpen());
  EXPECT_EQ(window_->DiaryTable->recordCount(), 5u) << "the table is as it was";
  EXPECT_EQ(window_->DiaryApollo->indexName(1), file("DAYLEAF.CDX").toStdString());
  EXPECT_EQ(visible(), before);
  EXPECT_EQ(window_->DiaryApollo->filter(), "DATE >= \"20240102\"");
  EXPECT_TRUE(xbase::TApolloEnv::hideDeleted());
  EXPECT_FALSE(window_->DiaryTable->controlsDisabled());
  EXPECT_FALSE(QFile::exists(file("DAYLEAF.CDX.old")));
  EXPECT_FALSE(QFile::exists(file("DAYLEAF.DBF.new")));
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 3, 3));
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(window_->WPRichText1->toPlainText(), QStringLiteral("entry of day 3"));
  QFile f(file("DAYLEAF.CDX"));
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll().size(), cdxBefore.size());
}

TEST_F(RebuildTest, AnIndexBuildThatFailsGetsItsIndexWhenTheDiaryOpensAgain) {
  fiveDaysTwoDeleted();
  // Room for the packed table and memo, not for a new index.
  const rlim_t room =
      std::max(QFileInfo(file("DAYLEAF.FPT")).size(), QFileInfo(file("DAYLEAF.DBF")).size()) + 8;
  // The test rests on this: only if the index is larger than the room left does its build fail
  // after the pack has succeeded.
  ASSERT_GT(QFileInfo(file("DAYLEAF.CDX")).size(), qint64(room));
  FullDisk disk(room);
  // The user reads the report and frees some space before going on.
  platform::setMessageBoxHandler(
      [this, &disk](const QString& text, const QString& caption, std::uint16_t flags) {
        boxes_.push_back({text, caption, flags});
        disk.lift();
        return platform::IDOK;
      });
  rebuild();
  disk.lift();

  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("The indexes could not be rebuilt.")));
  EXPECT_TRUE(window_->DiaryIsOpen());
  EXPECT_EQ(window_->DiaryTable->recordCount(), 3u) << "the pack had been done";
  EXPECT_FALSE(window_->DiaryApollo->indexName(1).empty());
  EXPECT_FALSE(window_->DiaryTable->controlsDisabled());
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 3, 3));
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(window_->WPRichText1->toPlainText(), QStringLiteral("entry of day 3"));
}

// The room is the same as in the test before, but the limit now holds until rebuild() has
// returned, so the index cannot be built on the second try either.
TEST_F(RebuildTest, ADiaryLeftWithoutAnIndexIsNotWrittenTo) {
  fiveDaysTwoDeleted();
  const rlim_t room =
      std::max(QFileInfo(file("DAYLEAF.FPT")).size(), QFileInfo(file("DAYLEAF.DBF")).size()) + 8;
  {
    FullDisk disk(room);
    rebuild();
  }
  ASSERT_EQ(boxes_.size(), 1u);
  // Neither the rebuild nor the open that followed it could build the index: the diary
  // is shown as one that could not be opened, so no day is saved twice.
  EXPECT_FALSE(window_->DiaryIsOpen());
  EXPECT_FALSE(window_->DiaryOpenError().isEmpty());
  EXPECT_EQ(window_->DateLabel->text(), QStringLiteral("No diary"));
  // With room again, the diary opens with all its entries and a new index.
  openWindow();
  ASSERT_TRUE(window_->DiaryIsOpen());
  EXPECT_EQ(window_->DiaryTable->recordCount(), 3u);
  for (int d : {1, 3, 5}) {
    window_->CurrentDate = QDate(2024, 3, d);
    window_->FindDateRecord();
    EXPECT_TRUE(window_->RecordExists) << d;
  }
}

}  // namespace
