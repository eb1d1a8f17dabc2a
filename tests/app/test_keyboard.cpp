// The keyboard on the main window: where it starts, where a load puts it, and what Alt
// chords do to the entry and the buttons, and the menu bar reached without the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "controls/transtxt.h"
#include "diary_window_fixture.h"

namespace {

// Sends key events to a shown, active main window and checks which widget has the keyboard, what
// the page holds and which buttons or menus reacted. The table tests give each case a day of its
// own, replay its keys, compare the outcome and then undo what is left, so a case must end with no
// menu open and no pending text. press() turns the step names of the menu test into key events.
// The last test needs no window and checks the date separator of fixed locales.
class KeyboardTest : public DiaryWindowTest {
 protected:
  void SetUp() override {
    DiaryWindowTest::SetUp();
    window_->show();
    window_->activateWindow();
    // Qt reports a focus widget only for the active window, so a fatal failure here keeps the test
    // body from running with no focus at all.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }
  // A button answers its accelerator as a short animated click.
  static void settle() { QTest::qWait(250); }
  QWidget* focus() const { return QApplication::focusWidget(); }
  // Gives null when the toolbar has no such box, so callers check before use.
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
  // A widget that is disabled, or sits in a disabled parent, cannot take the focus, so this comes
  // before setFocus().
  window_->WPToolBar2->setEnabled(true);
  box->setFocus();
  ASSERT_EQ(focus(), box);
  // Next and Prior are each tried with the focus on the font box. Together they also return to the
  // first day, so the text checked at the end has been stored on leaving and loaded again.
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
  // Nothing is typed or clicked between showing the window and this check, so the focus comes from
  // start-up alone.
  EXPECT_EQ(focus(), window_->WPRichText1);
}

TEST_F(KeyboardTest, AltChordsTypeNothingAndOnlyShownEnabledButtonsAnswerThem) {
  struct Case {
    const char* name;
    QString before;  // typed first ("" leaves Save and Cancel hidden)
    bool saveEnabled;
    Qt::Key key;
    // Alt with Control stands for AltGr, which has to type its character, while Alt alone or with
    // Shift must not.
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
  // Each case moves one day on, the first to 6 March. The entry stored by "Alt+S saves" therefore
  // cannot show up in the case after it.
  QDate day = today_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    day = day.addDays(1);
    goTo(day);
    if (!c.before.isEmpty()) QTest::keyClicks(window_->WPRichText1, c.before);
    window_->SaveButton->setEnabled(c.saveEnabled);
    // The events below go straight to the page, so this makes sure that is also where a user's
    // keys would go.
    ASSERT_EQ(focus(), window_->WPRichText1);
    // The key as the platform delivers it, shortcuts tried first, with the chord's text.
    QTest::sendKeyEvent(QTest::Press, window_->WPRichText1, c.key, c.text, c.mods);
    QTest::sendKeyEvent(QTest::Release, window_->WPRichText1, c.key, c.text, c.mods);
    // The accelerator's click finishes only after a delay; checking at once would still find the
    // state before it.
    settle();
    EXPECT_EQ(shown(), c.after);
    EXPECT_EQ(window_->HasPendingEdits(), c.pending);
    EXPECT_EQ(window_->CancelButton->isVisible(), c.pending);
    window_->SaveButton->setEnabled(true);
    // Cancelling drops unsaved text, so whatever remains was stored. After "Alt+S saves" the page
    // still shows "ab"; after "Alt+S, Save disabled" the same "ab" disappears.
    window_->CancelButtonClick(nullptr);
    EXPECT_EQ(!shown().isEmpty(), c.stored);
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(KeyboardTest, AltXAsksToEndAndAltChordsTypeNoPassword) {
  // Set before the chord, because the box is answered while the key is being handled. Answering No
  // keeps the window for the second half of the test.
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
  // A plain letter must get through; otherwise a field that took no keys at all would pass the
  // check above.
  QTest::keyClick(window_->Pass, Qt::Key_S);
  EXPECT_EQ(window_->Pass->text(), QStringLiteral("s"));
}

// The keys as the platform delivers them, each to whatever has the keyboard: the open
// menu, else the focused control.
void press(const QString& step) {
  // Looked up again for every event, because a press can open or close a menu. When Enter closes
  // one, its release goes to the focused control.
  auto target = [] {
    QWidget* popup = QApplication::activePopupWidget();
    return popup ? popup : QApplication::focusWidget();
  };
  auto send = [&](QTest::KeyAction action, Qt::Key key, const QString& text,
                  Qt::KeyboardModifiers mods) {
    QTest::sendKeyEvent(action, target(), key, text, mods);
  };
  // "Alt" matches this test and the next, so it sends a press and a release. "Alt down" and "Alt
  // up" send one half each, which lets a chord be placed between them.
  if (step == QLatin1String("Alt") || step == QLatin1String("Alt down")) {
    send(QTest::Press, Qt::Key_Alt, QString(), Qt::AltModifier);
  }
  if (step == QLatin1String("Alt") || step == QLatin1String("Alt up")) {
    send(QTest::Release, Qt::Key_Alt, QString(), Qt::NoModifier);
    return;
  }
  if (step == QLatin1String("Alt down")) return;
  static const struct {
    const char* name;
    Qt::Key key;
    const char* text;
    Qt::KeyboardModifiers mods;
  } keys[] = {
      {"F10", Qt::Key_F10, "", Qt::NoModifier},
      {"Right", Qt::Key_Right, "", Qt::NoModifier},
      {"Left", Qt::Key_Left, "", Qt::NoModifier},
      {"Down", Qt::Key_Down, "", Qt::NoModifier},
      {"Enter", Qt::Key_Return, "\r", Qt::NoModifier},
      {"Escape", Qt::Key_Escape, "", Qt::NoModifier},
      {"Alt+F", Qt::Key_F, "f", Qt::AltModifier},
      {"x", Qt::Key_X, "x", Qt::NoModifier},
  };
  for (const auto& k : keys) {
    if (step != QLatin1String(k.name)) continue;
    send(QTest::Press, k.key, QLatin1String(k.text), k.mods);
    send(QTest::Release, k.key, QLatin1String(k.text), k.mods);
    // Lets work queued by the key finish before the next step looks for its target.
    QCoreApplication::processEvents();
    return;
  }
  // A misspelt step fails the test instead of being skipped.
  ADD_FAILURE() << "unknown step " << step.toStdString();
}

TEST_F(KeyboardTest, F10AndALoneAltWalkTheMenusAndGiveTheKeyboardBack) {
  struct Case {
    const char* name;
    QStringList steps;
    // Highlight and open menu are checked apart: F10 alone highlights "File" and opens nothing,
    // while Down on "Edit" gives "Edit" for both.
    const char* highlighted;  // the bar's highlighted title ("" none)
    const char* open;         // the open menu's title ("" none)
    bool onPage;              // the page has the keyboard afterwards
    bool dated;               // Insert Today's Date was chosen
  } cases[] = {
      {"lone Alt", {"Alt"}, "File", "", false, false},
      {"F10", {"F10"}, "File", "", false, false},
      {"right arrow", {"F10", "Right"}, "Edit", "", false, false},
      {"left arrow wraps", {"Alt", "Left"}, "Help", "", false, false},
      {"down opens", {"Alt", "Right", "Down"}, "Edit", "Edit", false, false},
      {"Escape leaves", {"Alt", "Right", "Escape"}, "", "", true, false},
      {"Alt again leaves", {"Alt", "Alt"}, "", "", true, false},
      {"F10 again leaves", {"F10", "F10"}, "", "", true, false},
      {"Enter chooses",
       {"Alt", "Right", "Down", "Down", "Down", "Down", "Enter"},
       "",
       "",
       true,
       true},
      {"an Alt chord is no lone Alt", {"Alt down", "Alt+F", "Alt up"}, "", "", true, false},
      {"typing after leaving", {"F10", "Escape", "x"}, "", "", true, false},
  };
  QDate day = today_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    day = day.addDays(1);
    goTo(day);
    ASSERT_EQ(focus(), window_->WPRichText1);
    for (const QString& step : c.steps) press(step);
    // Null when the menu bar is at rest, which is compared as an empty title.
    QAction* active = window_->MainMenu1->activeAction();
    EXPECT_EQ(active ? active->text() : QString(), QLatin1String(c.highlighted));
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(open ? open->title() : QString(), QLatin1String(c.open));
    EXPECT_EQ(focus() == window_->WPRichText1, c.onPage);
    // The titles stay as they are, with no accelerator marks.
    if (active) {
      EXPECT_FALSE(active->text().contains(QLatin1Char('&')));
    }
    // The inserted date is today's, not that of the shown day: "Enter chooses" runs on 14 March
    // and still expects 5 March.
    EXPECT_EQ(shown().startsWith(FormatShortDate(today_)), c.dated) << shown().toStdString();
    // Leaving the menu must hand over the next key too, so the "x" has to arrive on the page.
    if (QString(c.name) == QLatin1String("typing after leaving")) {
      EXPECT_EQ(shown(), QStringLiteral("x"));
    }
    // The menu is closed first because press() prefers an open popup; Escape would otherwise go to
    // the menu and not to the bar. The next case needs the focus back on the page.
    if (open) open->close();
    if (window_->MainMenu1->activeAction()) press(QStringLiteral("Escape"));
    // Drops the inserted date or the "x", so no pending edit is carried into the next case.
    window_->CancelButtonClick(nullptr);
  }
  EXPECT_TRUE(boxes_.empty());
}

// The locales are passed in, so the result does not depend on the settings of the machine running
// the test.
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
