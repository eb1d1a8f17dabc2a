// The main window's form: menus, buttons, and the layout pass that fits the page.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <optional>

#include "Main.h"
#include "diary_fixture.h"
#include "controls/lineshp.h"
#include "controls/ring.h"
#include "controls/transtxt.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "richtext/wprichtext.h"

namespace {

// Checks the main window's form against fixed numbers and captions, using a window that SetUp
// opens on a fresh diary folder. The layout tests size the ring panel and run the resize handler
// themselves through layoutPage(), then read back where the page's parts ended up. The placement
// tests replace the screen or client size first, since the window is positioned or fitted from it.
// The menu and button tests find their objects by name and compare them with tables.
class MainFormTest : public DiaryFolderTest {
 protected:
  void SetUp() override {
    DiaryFolderTest::SetUp();
    w_ = openWindow();
  }
  void layoutPage(int width, int height) {
    // Sized before FormResize() runs, because the page is laid out from the panel's size.
    w_->RingPanel1->setGeometry(0, 34, width, height);
    w_->FormResize(w_);
  }
  TMainScreen* w_ = nullptr;
};

// On a page 597 wide the text column runs from 46 to 577, leaving 20 at the right. The bottom rule
// starts 20 above the page's end, at 336 - 20 = 316, and the editor ends at 35 + 279 = 314, just
// above it.
TEST_F(MainFormTest, DesignSizedPageLaysOutDateRulesAndEditor) {
  layoutPage(597, 336);
  EXPECT_EQ(w_->DateLabel->geometry().left(), 46);
  EXPECT_EQ(w_->DateLabel->width(), 531);
  EXPECT_EQ(w_->DateLabel->y(), 8);
  EXPECT_EQ(w_->TopLine->geometry(), QRect(46, 28, 531, 8));
  EXPECT_EQ(w_->BottomLine->geometry(), QRect(46, 316, 531, 8));
  EXPECT_EQ(w_->WPRichText1->geometry(), QRect(46, 35, 531, 279));
}

TEST_F(MainFormTest, WideRingEdgesMoveTheTextColumn) {
  // The edges are set before the layout pass that reads them. The column starts 15 past the left
  // edge (43 + 15 = 58) and stops 5 short of the right one (22 + 5 = 27), so it loses 58 + 27 = 85
  // of the width.
  w_->RingPanel1->setLeftEdge(43);
  w_->RingPanel1->setRightEdge(22);
  layoutPage(700, 400);
  EXPECT_EQ(w_->WPRichText1->x(), 58);
  EXPECT_EQ(w_->WPRichText1->width(), 700 - 85);
  EXPECT_EQ(w_->DateLabel->x(), 58);
  EXPECT_EQ(w_->BottomLine->y(), 380);
}

TEST_F(MainFormTest, EveryLayoutPassPutsTheCursorAtTheStart) {
  w_->WPRichText1->insertText(QStringLiteral("some words typed"));
  // Typing has to move the cursor first, or the final check would hold without the layout doing
  // anything.
  ASSERT_GT(w_->WPRichText1->textCursor().position(), 0);
  layoutPage(597, 336);
  EXPECT_EQ(w_->WPRichText1->textCursor().position(), 0);
}

TEST_F(MainFormTest, WindowStartsCentredOrAtTheCornerOfASmallScreen) {
  // Centring gives (800 - 610) / 2 = 95 and (600 - 450) / 2 = 75. At 640x480 it would give 15, 15,
  // but the window goes to the corner. A screen that is only too narrow is still centred, hence
  // the -5.
  struct Case {
    QSize screen;
    QPoint pos;
  } cases[] = {{{640, 480}, {0, 0}},
               {{800, 600}, {95, 75}},
               {{1024, 768}, {207, 159}},
               {{600, 800}, {-5, 175}}};
  for (const auto& c : cases) {
    // Set before the window is opened, because the position is chosen then.
    platform::setScreenSizeOverride(c.screen);
    w_ = openWindow();
    EXPECT_EQ(w_->size(), QSize(610, 450));
    EXPECT_EQ(w_->pos(), c.pos) << c.screen.width() << "x" << c.screen.height();
  }
}

// The window is larger than the screen in both directions, yet keeps its place because it is not
// maximised.
TEST_F(MainFormTest, FitToScreenLeavesANormalWindowAlone) {
  platform::setFullScreenClientSizeOverride(QSize(500, 300));
  w_->setGeometry(10, 20, 900, 700);
  FitToScreen(w_);
  EXPECT_EQ(w_->geometry(), QRect(10, 20, 900, 700));
}

TEST_F(MainFormTest, FitToScreenCorrectsAMaximisedWindowHeightFirst) {
  platform::setFullScreenClientSizeOverride(QSize(800, 560));
  w_->setGeometry(30, 40, 1000, 700);
  w_->setWindowState(Qt::WindowMaximized);
  FitToScreen(w_);
  EXPECT_EQ(w_->height(), 560);
  EXPECT_EQ(w_->width(), 800);
  EXPECT_EQ(w_->y(), 0);
  EXPECT_EQ(w_->x(), 0);

  // Only too wide: the height and top stay.
  w_->setGeometry(30, 40, 1000, 500);
  // Read back and not taken as 40, because y() counts a window's frame while setGeometry() places
  // the area inside it.
  const int top = w_->y();
  w_->setWindowState(Qt::WindowMaximized);
  FitToScreen(w_);
  EXPECT_EQ(QRect(w_->x(), w_->y(), w_->width(), w_->height()), QRect(0, top, 800, 500));
}

TEST_F(MainFormTest, MenusCarryTheirCaptionsShortcutsAndStates) {
  struct Item {
    const char* name;
    const char* caption;
    // An empty sequence means no shortcut, so one added by accident fails as well.
    QKeySequence shortcut;
    bool enabled;
    bool checked;
  } items[] = {
      {"mnuSecurity", "Select or Change Password", {}, true, false},
      {"RebuildIndexes1", "Rebuild Indexes (do this often!)", {}, true, false},
      {"PrintSetup1", "Print Setup", {}, true, false},
      {"PrintcurrentEntryOnly", "Print Current Entry Only", {}, true, false},
      {"PrintCurrentEntryForwardMerged",
       "Print From Current Entry Forward - Merged",
       {},
       true,
       false},
      {"PrintCurrentEntryForwardSeperatePages",
       "Print From Current Entry Forward - Separate Pages",
       {},
       true,
       false},
      {"exit1", "E&xit", {}, true, false},
      {"mnuFind", "&Find", QKeySequence(Qt::CTRL | Qt::Key_F), true, false},
      {"Replace1", "&Replace", QKeySequence(Qt::CTRL | Qt::Key_R), true, false},
      {"SpellCheck1", "&Spell Check", QKeySequence(Qt::CTRL | Qt::Key_S), true, false},
      {"EnterDate1", "Insert Today's &Date ", QKeySequence(Qt::CTRL | Qt::Key_D), true, false},
      {"mnuWrapTexttofitScreen", "&Wrap Text to fit Screen", {}, true, true},
      {"mnuFindentrycontaining", "Find entry containing...", QKeySequence(Qt::CTRL | Qt::Key_F4),
       true, false},
      {"mnuFindNextBig", "Find Next Entry", QKeySequence(Qt::CTRL | Qt::Key_F5), false, false},
      {"Contents1", "Contents", {}, true, false},
      {"About1", "About", {}, true, false},
  };
  for (const auto& it : items) {
    auto* a = w_->findChild<QAction*>(QLatin1String(it.name));
    ASSERT_NE(a, nullptr) << it.name;
    EXPECT_EQ(a->text(), QString::fromUtf8(it.caption)) << it.name;
    EXPECT_EQ(a->shortcut(), it.shortcut) << it.name;
    EXPECT_EQ(a->isEnabled(), it.enabled) << it.name;
    EXPECT_EQ(a->isChecked(), it.checked) << it.name;
  }
  QStringList menus;
  for (QAction* a : w_->MainMenu1->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "Utilities", "Help"}));
  QStringList file;
  for (QAction* a : w_->mnuFile->actions()) file << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(file, (QStringList{"Select or Change Password", "-", "Rebuild Indexes (do this often!)",
                               "-", "Print Setup", "Print", "-", "E&xit"}));
}

TEST_F(MainFormTest, ButtonRowHoldsTheNineButtonsInPlace) {
  struct B {
    const char* name;
    QRect rect;
  } buttons[] = {
      {"SaveButton", {15, 4, 60, 22}},        {"CancelButton", {84, 4, 89, 22}},
      {"ShapeButPop2", {224, 4, 30, 28}},     {"PriorButton", {267, 4, 20, 29}},
      {"PSpeedButton1", {294, 4, 24, 27}},    {"NextButton", {325, 4, 20, 28}},
      {"ShapeButPop1", {359, 4, 30, 28}},     {"HideButton", {453, 4, 69, 22}},
      {"TransTextButton1", {527, 4, 56, 22}},
  };
  for (const auto& b : buttons) {
    // The search starts at ActionPanel, so a button moved to another panel counts as missing.
    auto* wdg = w_->ActionPanel->findChild<QWidget*>(QLatin1String(b.name));
    ASSERT_NE(wdg, nullptr) << b.name;
    EXPECT_EQ(wdg->geometry(), b.rect) << b.name;
  }
  // isHidden() gives the button's own state; isVisible() would also be false for any button in a
  // window not yet shown.
  EXPECT_TRUE(w_->SaveButton->isHidden());
  EXPECT_TRUE(w_->CancelButton->isHidden());
  EXPECT_EQ(w_->windowTitle(), QStringLiteral("Day Leaf"));
}

}  // namespace
