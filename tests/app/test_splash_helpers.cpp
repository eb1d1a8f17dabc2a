/*
 * Checks the small helpers behind the program's message boxes, its folder and the placing of its
 * dialogs. The box tests share a fixture whose handler takes the place of the real box: it records
 * text, caption and flags, then returns the answer the test has set. The folder test replaces the
 * executable's path, and the centring test points the global MainScreen at a window of its own.
 * Both put the global state back before they end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <vector>

#include "Main.h"
#include "Splash.h"
#include "platform/messagebox.h"
#include "platform/system.h"

namespace {

// One message box as the handler received it, after any cutting of text and caption.
struct Box {
  QString text, caption;
  std::uint16_t flags;
};

// Answers every message box with `answer` and keeps what it was asked.
class BoxFixture : public testing::Test {
 protected:
  void SetUp() override {
    platform::setMessageBoxHandler([this](const QString& t, const QString& c, std::uint16_t f) {
      boxes.push_back({t, c, f});
      // Read at the time of the call, so a test can change answer between two boxes.
      return answer;
    });
  }
  // The handler points into this fixture and must be gone before the fixture is.
  void TearDown() override { platform::setMessageBoxHandler({}); }
  std::vector<Box> boxes;
  int answer = platform::IDOK;
};

using ConfirmTest = BoxFixture;
using ShowMessageBoxTest = BoxFixture;

TEST_F(ConfirmTest, TrueOnlyOnYes) {
  const struct {
    int answer;
    bool result;
  } cases[] = {{platform::IDYES, true},
               {platform::IDNO, false},
               {platform::IDCANCEL, false},
               {platform::IDOK, false}};
  for (const auto& c : cases) {
    answer = c.answer;
    EXPECT_EQ(Confirm("Exit program?"), c.result) << c.answer;
  }
  // One box for each case, so no answer was given without asking.
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, "Exit program?");
  EXPECT_EQ(boxes[0].caption, "Confirm");
  EXPECT_EQ(boxes[0].flags, 36);
}

TEST_F(ShowMessageBoxTest, InformationUsesItsCaptionAndFlags) {
  ShowInformation("No matches");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No matches");
  EXPECT_EQ(boxes[0].caption, "Information");
  EXPECT_EQ(boxes[0].flags, 64);
}

TEST_F(ShowMessageBoxTest, TextAndCaptionAreCutTo255Characters) {
  answer = platform::IDNO;
  const QString exact(255, QLatin1Char('t'));
  // The text has 259 characters and the caption 300; both come out with 255, and the answer is
  // still passed through.
  EXPECT_EQ(ShowMessageBox(exact + "TAIL", QString(300, QLatin1Char('c')), 36), platform::IDNO);
  ShowMessageBox(exact, "short", 64);
  // A character outside the basic plane is kept whole or not at all.
  const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
  // The clef takes two UTF-16 units, 256 in all. A cut at 255 would split the pair, so the whole
  // character is dropped and 254 remain.
  ShowMessageBox(QString(254, QLatin1Char('x')) + clef, "c", 64);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, exact);
  EXPECT_EQ(boxes[0].caption, QString(255, QLatin1Char('c')));
  EXPECT_EQ(boxes[1].text, exact);
  EXPECT_EQ(boxes[2].text, QString(254, QLatin1Char('x')));
}

TEST(AppFolderTest, FolderOfTheExecutableWithOneTrailingSlash) {
  const struct {
    const char* exe;
    const char* folder;
  } cases[] = {{"/dayleaf", "/"},
               {"/usr/local/bin/dayleaf", "/usr/local/bin/"},
               {"/home/ann/My Diary/dayleaf", "/home/ann/My Diary/"}};
  for (const auto& c : cases) {
    // For a program in the root folder the result is a single slash, not two.
    platform::setExecutablePathOverride(QString::fromUtf8(c.exe));
    EXPECT_EQ(AppFolder(), QString::fromUtf8(c.folder)) << c.exe;
  }
  // Takes the override away, so the remaining checks see the real path of the test program.
  platform::setExecutablePathOverride(std::nullopt);
  EXPECT_TRUE(AppFolder().endsWith('/'));
  EXPECT_EQ(AppFolder(), QCoreApplication::applicationDirPath() + '/');
}

TEST(CentreOverMainScreenTest, HalvesTruncateTowardZeroBothWays) {
  TMainScreen main;
  MainScreen = &main;
  main.setGeometry(100, 50, 610, 450);
  // The last case traces as (610 - 1) / 2 = 304 and 100 + 304 = 404 across, (450 - 1) / 2 = 224
  // and 50 + 224 = 274 down. Rounding down instead of toward zero would give 96 rather than 97 in
  // the first.
  const struct {
    int width, height, left, top;
  } cases[] = {
      {617, 457, 97, 47},   // 7 wider and higher: -7 div 2 = -3
      {605, 445, 102, 52},  // 5 narrower and lower: 5 div 2 = 2
      {610, 450, 100, 50},
      {1, 1, 404, 274},
  };
  for (const auto& c : cases) {
    QDialog dialog;
    dialog.resize(c.width, c.height);
    CentreOverMainScreen(&dialog);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(c.left, c.top)) << c.width;
  }
  // Also keeps the global from pointing at main after this test has destroyed it.
  MainScreen = nullptr;
  QDialog dialog;
  dialog.move(5, 6);
  CentreOverMainScreen(&dialog);  // no main window: left alone
  EXPECT_EQ(dialog.pos(), QPoint(5, 6));
}

}  // namespace
