// The keyboard on the main window: where it starts, where a load puts it, and what Alt
// chords do to the entry and the buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "controls/transtxt.h"
#include "diary_window_fixture.h"

namespace {

class KeyboardTest : public DiaryWindowTest {
 protected:
  void SetUp() override {
    DiaryWindowTest::SetUp();
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }
  // A button answers its accelerator as a short animated click.
  static void settle() { QTest::qWait(250); }
  QWidget* focus() const { return QApplication::focusWidget(); }
  QComboBox* fontBox() const {
    return window_->findChild<QComboBox*>(QStringLiteral("SelFontName"));
  }
};

TEST_F(KeyboardTest, TheKeyboardStartsOnThePageAndEveryLoadPutsItBack) {
  EXPECT_EQ(focus(), window_->WPRichText1);
  QTest::keyClicks(focus(), QStringLiteral("Dear diary"));
  EXPECT_EQ(shown(), QStringLiteral("Dear diary"));

  // The toolbar's font box took the keyboard; moving to another day brings it back.
  QComboBox* box = fontBox();
  ASSERT_NE(box, nullptr);
  window_->WPToolBar2->setEnabled(true);
  box->setFocus();
  ASSERT_EQ(focus(), box);
  window_->NextButtonClick(nullptr);
  EXPECT_EQ(focus(), window_->WPRichText1);
  box->setFocus();
  window_->PriorButtonClick(nullptr);
  EXPECT_EQ(focus(), window_->WPRichText1);
  EXPECT_EQ(shown(), QStringLiteral("Dear diary"));
}

TEST_F(KeyboardTest, AFreshWindowOnAnEmptyDayTypesIntoThePage) {
  // Start-up as a user sees it: a window created, then shown.
  closeWindow();
  openWindow();
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  EXPECT_EQ(focus(), window_->WPRichText1);
}

TEST_F(KeyboardTest, AltChordsTypeNothingAndOnlyShownEnabledButtonsAnswerThem) {
  struct Case {
    const char* name;
    QString before;  // typed first ("" leaves Save and Cancel hidden)
    bool saveEnabled;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;   // what the key carries
    QString after;  // the page afterwards
    bool pending;   // Save and Cancel shown afterwards
    bool stored;    // the day has a stored entry afterwards
  } cases[] = {
      {"Alt+F, no accelerator", "", true, Qt::Key_F, Qt::AltModifier, "f", "", false, false},
      {"Alt+E", "", true, Qt::Key_E, Qt::AltModifier, "e", "", false, false},
      {"Alt+U", "", true, Qt::Key_U, Qt::AltModifier, "u", "", false, false},
      {"Alt+Q", "", true, Qt::Key_Q, Qt::AltModifier, "q", "", false, false},
      {"Alt+Z", "", true, Qt::Key_Z, Qt::AltModifier, "z", "", false, false},
      {"Alt+Shift+Z", "", true, Qt::Key_Z, Qt::AltModifier | Qt::ShiftModifier, "Z", "", false,
       false},
      {"Alt+S, Save hidden", "", true, Qt::Key_S, Qt::AltModifier, "s", "", false, false},
      {"Alt+C, Cancel hidden", "", true, Qt::Key_C, Qt::AltModifier, "c", "", false, false},
      {"Alt+F on pending text", "ab", true, Qt::Key_F, Qt::AltModifier, "f", "ab", true, false},
      {"Alt+S saves", "ab", true, Qt::Key_S, Qt::AltModifier, "s", "ab", false, true},
      {"Alt+C cancels", "ab", true, Qt::Key_C, Qt::AltModifier, "c", "", false, false},
      {"Alt+S, Save disabled", "ab", false, Qt::Key_S, Qt::AltModifier, "s", "ab", true, false},
      {"plain letter types", "", true, Qt::Key_S, Qt::NoModifier, "s", "s", true, false},
      {"AltGr types", "", true, Qt::Key_Q, Qt::AltModifier | Qt::ControlModifier, "@", "@", true,
       false},
  };
  QDate day = today_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    day = day.addDays(1);
    goTo(day);
    if (!c.before.isEmpty()) QTest::keyClicks(window_->WPRichText1, c.before);
    window_->SaveButton->setEnabled(c.saveEnabled);
    ASSERT_EQ(focus(), window_->WPRichText1);
    // The key as the platform delivers it, shortcuts tried first, with the chord's text.
    QTest::sendKeyEvent(QTest::Press, window_->WPRichText1, c.key, c.text, c.mods);
    QTest::sendKeyEvent(QTest::Release, window_->WPRichText1, c.key, c.text, c.mods);
    settle();
    EXPECT_EQ(shown(), c.after);
    EXPECT_EQ(window_->HasPendingEdits(), c.pending);
    EXPECT_EQ(window_->CancelButton->isVisible(), c.pending);
    window_->SaveButton->setEnabled(true);
    window_->CancelButtonClick(nullptr);
    EXPECT_EQ(!shown().isEmpty(), c.stored);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(KeyboardTest, AltXAsksToEndAndAltChordsTypeNoPassword) {
  answer_ = platform::IDNO;
  QTest::keyClick(window_->WPRichText1, Qt::Key_X, Qt::AltModifier);
  settle();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, QStringLiteral("Exit program?"));
  EXPECT_EQ(boxes_[0].caption, QStringLiteral("Confirm"));
  EXPECT_TRUE(shown().isEmpty());

  window_->HideAllThings(true);
  window_->Pass->setFocus();
  ASSERT_EQ(focus(), window_->Pass);
  QTest::keyClick(window_->Pass, Qt::Key_F, Qt::AltModifier);
  QTest::keyClick(window_->Pass, Qt::Key_S, Qt::AltModifier);
  EXPECT_TRUE(window_->Pass->text().isEmpty());
  QTest::keyClick(window_->Pass, Qt::Key_S);
  EXPECT_EQ(window_->Pass->text(), QStringLiteral("s"));
}

TEST(DateSeparatorTest, EachLocaleGivesItsOwnAndTheCLocaleASlash) {
  struct {
    QLocale locale;
    const char* separator;
  } cases[] = {
      {QLocale::c(), "/"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "/"},
      {QLocale(QLocale::German, QLocale::Germany), "."},
      {QLocale(QLocale::Dutch, QLocale::Netherlands), "-"},
      {QLocale(QLocale::Swedish, QLocale::Sweden), "-"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateSeparatorOf(c.locale), QString::fromLatin1(c.separator))
        << c.locale.name().toStdString();
}

}  // namespace
