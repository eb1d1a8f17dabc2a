// The search across entries: "Find entry containing..." and "Find Next Entry" on a diary
// written through the main window, the search text given through the modal-dialog seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QTextCursor>

#include <optional>

#include "Lookfor.h"
#include "Main.h"
#include "diary_window_fixture.h"
#include "platform/application.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

// The dialog never appears in these tests: a handler stands in for it, checks it, fills in the
// text and answers at once. Both search commands are triggered through their menu actions, and
// message boxes are collected in boxes_.
class SearchTest : public DiaryWindowTest {
 protected:
  // "Find entry containing..." answered with text, or cancelled without it.
  void find(std::optional<QString> text) {
    // An empty string and no string differ: the first is OK pressed on an empty field, the second
    // is Cancel. The handler stays installed after find() returns, so it holds its own copy of the
    // text.
    dialogs_ = 0;
    platform::Application::instance().setModalHandler([this, text](QDialog& d) {
      ++dialogs_;
      auto* dialog = qobject_cast<TLookForAll*>(&d);
      EXPECT_NE(dialog, nullptr);
      // An ASSERT can't be used in a lambda that returns a value, so a wrong dialog is reported by
      // the EXPECT and then cancelled.
      if (!dialog) return platform::mrCancel;
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Find text from any entry"));
      EXPECT_TRUE(dialog->LookForText->text().isEmpty()) << "the field starts empty";
      if (text) dialog->LookForText->setText(*text);
      return text ? platform::mrOk : platform::mrCancel;
    });
    boxes_.clear();
    window_->mnuFindentrycontaining->trigger();
  }
  void findNext() {
    boxes_.clear();
    window_->mnuFindNextBig->trigger();
  }
  bool nextEnabled() const { return window_->mnuFindNextBig->isEnabled(); }
  // With other than exactly one box this gives their number as text, such as "0" or "2", so a
  // comparison with a message fails and shows the count.
  QString box() const {
    return boxes_.size() == 1 ? boxes_[0].text : QString::number(boxes_.size());
  }
  int dialogs_ = 0;
};

TEST_F(SearchTest, EmptyDiaryHasNoMatches) {
  find(QStringLiteral("anything"));
  EXPECT_EQ(box(), QStringLiteral("No matches"));
  EXPECT_EQ(boxes_[0].caption, QStringLiteral("Information"));
  EXPECT_FALSE(nextEnabled());
  EXPECT_EQ(window_->CurrentDate, today_);
}

TEST_F(SearchTest, FindsTheEarliestEntryWhateverTheCaseAndAsterisks) {
  write({2024, 1, 10}, QStringLiteral("Visited BERLIN with the quick brown fox"));
  write({2023, 6, 1}, QStringLiteral("Nothing here"));
  write({2024, 2, 20}, QStringLiteral("Berlin again, the lazy dog"));
  // "berlin" is in two entries and must give the earlier one, 10 January. In "quick*fox" the
  // asterisk covers " brown ". "fox*dog" has its halves in different entries, so it is a miss, and
  // the expected day is the one already shown.
  const struct {
    const char* text;
    QDate expected;
  } cases[] = {{"berlin", {2024, 1, 10}},
               {"LAZY", {2024, 2, 20}},
               {"quick*fox", {2024, 1, 10}},
               {"nothing", {2023, 6, 1}},
               {"fox*dog", {2024, 3, 5}}};  // a hit never runs across entries
  for (const auto& c : cases) {
    // Starting each case from today shows that the search begins at the first entry whatever day
    // is shown, and that a miss leaves the day alone.
    goTo(today_);
    find(QLatin1String(c.text));
    EXPECT_EQ(window_->CurrentDate, c.expected) << c.text;
    EXPECT_EQ(window_->DateLabel->text(),
              QLocale::system().toString(c.expected, QLocale::LongFormat));
    const bool hit = c.expected != today_;
    EXPECT_EQ(nextEnabled(), hit) << c.text;
    EXPECT_EQ(window_->SearchText, QLatin1String(c.text));
    EXPECT_EQ(window_->SearchFound, hit);
    EXPECT_EQ(boxes_.empty(), hit) << c.text;
  }
}

TEST_F(SearchTest, TwoHitsThenNoMoreMatches) {
  write({2024, 1, 2}, QStringLiteral("a cat"));
  write({2024, 1, 5}, QStringLiteral("a dog"));
  write({2024, 2, 1}, QStringLiteral("the CAT again"));
  // 20 January lies between the two hits. The first search must still go back to 2 January; only
  // Find Next goes forward from the shown day, passing over the dog on 5 January.
  goTo({2024, 1, 20});
  find(QStringLiteral("cat"));
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 1, 2));
  EXPECT_EQ(shown(), QStringLiteral("a cat"));
  findNext();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 2, 1));
  EXPECT_EQ(shown(), QStringLiteral("the CAT again"));
  EXPECT_TRUE(nextEnabled());
  findNext();
  EXPECT_EQ(box(), QStringLiteral("No more matches"));
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 2, 1));
  EXPECT_FALSE(nextEnabled());
}

TEST_F(SearchTest, OnlyHitOnTheShownDayIsFoundThenNoMore) {
  write({2024, 1, 1}, QStringLiteral("the first entry"));
  write(today_, QStringLiteral("a needle today"));
  write({2024, 4, 1}, QStringLiteral("a later entry"));
  goTo(today_);
  find(QStringLiteral("needle"));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(window_->CurrentDate, today_);
  // Find Next is enabled by any hit, even the last one. That nothing follows comes out only when
  // the command runs, which then disables it.
  EXPECT_TRUE(nextEnabled());
  findNext();
  EXPECT_EQ(box(), QStringLiteral("No more matches"));
  EXPECT_EQ(window_->CurrentDate, today_);
  EXPECT_FALSE(nextEnabled());
}

// Find Next goes on from the shown day's own record. 3 January has none, so the search ends there
// although 9 January holds the word.
TEST_F(SearchTest, FindNextFromADayWithoutEntryFindsNothing) {
  write({2024, 1, 2}, QStringLiteral("word"));
  write({2024, 1, 9}, QStringLiteral("word"));
  find(QStringLiteral("word"));
  ASSERT_EQ(window_->CurrentDate, QDate(2024, 1, 2));
  window_->NextButtonClick(nullptr);  // 3 January: no entry
  findNext();
  EXPECT_EQ(box(), QStringLiteral("No more matches"));
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 1, 3));
  EXPECT_FALSE(nextEnabled());
}

// The entry is emptied but not yet saved when Find Next runs. The save comes first and removes the
// record, which leaves no place to go on from, so 9 January is not reached.
TEST_F(SearchTest, FindNextAfterEmptyingTheShownEntryFindsNothing) {
  write({2024, 1, 2}, QStringLiteral("word"));
  write({2024, 1, 9}, QStringLiteral("word"));
  find(QStringLiteral("word"));
  window_->WPRichText1->clearText();
  window_->WPRichText1->changed();  // the save removes the day's record
  findNext();
  EXPECT_EQ(box(), QStringLiteral("No more matches"));
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 1, 2));
  EXPECT_FALSE(window_->RecordExists);
}

TEST_F(SearchTest, CancelOrEmptyTextChangesNothing) {
  write({2024, 1, 2}, QStringLiteral("word"));
  goTo(today_);
  find(std::nullopt);
  // Shows that the dialog did come up and was cancelled, rather than the command having done
  // nothing.
  EXPECT_EQ(dialogs_, 1);
  find(QString());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(nextEnabled());
  EXPECT_TRUE(window_->SearchText.isEmpty());
  EXPECT_EQ(window_->CurrentDate, today_);

  find(QStringLiteral("word"));
  ASSERT_TRUE(nextEnabled());
  goTo(today_);
  find(std::nullopt);
  EXPECT_TRUE(nextEnabled()) << "a cancelled search leaves the last one as it was";
  EXPECT_EQ(window_->SearchText, QStringLiteral("word"));
  EXPECT_TRUE(window_->SearchFound);
  EXPECT_EQ(window_->CurrentDate, today_);
}

// A single blank is a valid search text and is not trimmed to nothing: "onetwo" is passed over and
// "one two" is the hit.
TEST_F(SearchTest, BlanksAreSearchedAsTyped) {
  write({2024, 1, 2}, QStringLiteral("onetwo"));
  write({2024, 1, 3}, QStringLiteral("one two"));
  find(QStringLiteral(" "));
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 1, 3));
}

TEST_F(SearchTest, PendingEditsAreSavedBeforeTheSearchMoves) {
  write({2024, 1, 2}, QStringLiteral("older"));
  goTo(today_);
  type(QStringLiteral("typed but unsaved needle"));
  // The hit is on another day, so the typed text would be lost if the search moved before saving
  // it. Going back to today shows that it was kept.
  find(QStringLiteral("older"));
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 1, 2));
  goTo(today_);
  EXPECT_EQ(shown(), QStringLiteral("typed but unsaved needle"));
  type(QStringLiteral(" more"));
  findNext();  // from today on: nothing later holds "older"
  goTo(today_);
  EXPECT_EQ(shown(), QStringLiteral("typed but unsaved needle more"));
}

TEST_F(SearchTest, LongSearchTextIsMatchedOnItsFirst256Characters) {
  QString head;
  // Ten words of 6 characters and 28 of 7 make exactly 256. The search text then gets 44 z's, 300
  // characters in all, and as the entry holds no z's, it can match only if they are left out.
  for (int i = 0; head.size() < 256; ++i) head += QStringLiteral("word%1 ").arg(i);
  head.truncate(256);
  write({2024, 1, 2}, QStringLiteral("before ") + head + QStringLiteral(" after"));
  find(head + QString(44, u'z'));
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 1, 2));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SearchTest, FindsInsideAnEncryptedDiary) {
  write({2024, 1, 2}, QStringLiteral("plain words"));
  write({2024, 1, 7}, QStringLiteral("the secret Zanzibar plan"));
  window_->DiaryApollo->setPassword("Secret1");
  ASSERT_TRUE(window_->DiaryApollo->dbfEncrypt());
  // Reads the raw files to show that the text is really encrypted on disk, so the hit below must
  // come from decrypted entries.
  for (const char* name : {"DAYLEAF.DBF", "DAYLEAF.FPT"}) {
    QFile f(dir_.filePath(QLatin1String(name)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("Zanzibar")) << name << " holds the entry in the clear";
  }
  goTo(today_);
  find(QStringLiteral("zanzibar"));
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 1, 7));
  EXPECT_EQ(shown(), QStringLiteral("the secret Zanzibar plan"));
}

// The search meets 2 January, then fails on 5 January before it gets to the needle on 9 January.
// The table must then be back on today's record, or the next save would write into another day.
TEST_F(SearchTest, AnUnreadableEntryEndsTheSearchWithoutMovingTheShownDaysRecord) {
  write({2024, 1, 2}, QStringLiteral("alpha"));
  write({2024, 1, 5}, QStringLiteral("damaged"));
  write({2024, 1, 9}, QStringLiteral("needle"));
  closeWindow();
  {
    // The memo pointer of 5 January's record, behind its key, points past the memo file.
    QFile dbf(dir_.filePath(QStringLiteral("DAYLEAF.DBF")));
    ASSERT_TRUE(dbf.open(QIODevice::ReadWrite));
    QByteArray bytes = dbf.readAll();
    const qsizetype at = bytes.indexOf("20240105");
    ASSERT_GT(at, 0);
    // The 8 characters of the date are followed by the 10 of the memo pointer. Four blanks and six
    // digits also make 10, so no later byte of the table shifts.
    bytes.replace(at + 8, 10, "    999999");
    ASSERT_TRUE(dbf.seek(0));
    ASSERT_EQ(dbf.write(bytes), bytes.size());
  }
  openWindow();
  type(QStringLiteral("today's words"));
  find(QStringLiteral("needle"));
  ASSERT_EQ(boxes_.size(), 1u) << "the engine's error reaches the error box";
  EXPECT_NE(boxes_[0].text, QStringLiteral("No matches"));
  EXPECT_EQ(window_->CurrentDate, today_);
  // This save is the real check: its text must land in today's record, with 2 and 9 January
  // unchanged.
  type(QStringLiteral(" and more"));
  window_->SaveButtonClick(nullptr);
  goTo({2024, 1, 9});
  EXPECT_EQ(shown(), QStringLiteral("needle"));
  goTo({2024, 1, 2});
  EXPECT_EQ(shown(), QStringLiteral("alpha"));
  goTo(today_);
  EXPECT_EQ(shown(), QStringLiteral("today's words and more"));
}

}  // namespace
