#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "platform/keypreview.h"

using namespace platform;

namespace {

struct Seen {
  Word key;
  ShiftState shift;
  bool operator==(const Seen&) const = default;
};

// A form with an edit field that has the focus; the handler records what it sees and
// swallows the keys listed in swallow.
class KeyPreviewTest : public testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&form_);
    edit_ = new QLineEdit(&form_);
    layout->addWidget(edit_);
    installKeyPreview(&form_, [this](Word& key, ShiftState shift) {
      // Shift, Ctrl and Alt arrive as keys of their own; these tests look at the others.
      if (key == vk::Shift || key == vk::Control || key == vk::Menu) return;
      seen_.push_back({key, shift});
      for (Word s : swallow_)
        if (key == s) key = 0;
    });
    form_.show();
    QApplication::setActiveWindow(&form_);
    edit_->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
    ASSERT_EQ(QApplication::focusWidget(), edit_);
  }
  QWidget form_;
  QLineEdit* edit_ = nullptr;
  std::vector<Seen> seen_;
  std::vector<Word> swallow_;
};

TEST_F(KeyPreviewTest, HandlerSeesEachKeyOnceBeforeTheControlWhichStillGetsIt) {
  QTest::keyClick(edit_, Qt::Key_PageDown, Qt::ControlModifier);  // the edit ignores it
  QTest::keyClick(edit_, Qt::Key_A);
  QTest::keyClick(edit_, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
  const std::vector<Seen> expected = {{vk::Next, ssCtrl}, {'A', 0}, {vk::Delete, ssCtrl | ssShift}};
  EXPECT_EQ(seen_, expected);
  EXPECT_EQ(edit_->text(), "a");
  EXPECT_TRUE(isExactlyCtrl(seen_[0].shift));
  EXPECT_FALSE(isExactlyCtrl(seen_[2].shift));
}

TEST_F(KeyPreviewTest, KeySetToZeroNeverReachesTheControl) {
  swallow_ = {'B'};
  QTest::keyClicks(edit_, "abc");
  EXPECT_EQ(edit_->text(), "ac");
  EXPECT_EQ(seen_.size(), 3u);
}

TEST_F(KeyPreviewTest, ControlsAddedLaterAreWatchedToo) {
  auto* inner = new QWidget(&form_);
  auto* late = new QLineEdit(inner);
  form_.layout()->addWidget(inner);
  late->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), late);
  QTest::keyClick(late, Qt::Key_PageUp, Qt::ControlModifier);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0], (Seen{vk::Prior, ssCtrl}));
}

TEST(KeyPreviewFocusTest, AHandlerThatMovesTheFocusStillSeesOneKeyPressOnce) {
  // A message box shown by the handler takes the focus, and the window gets it back only
  // later: while the key travels on to the parents no control inside has the focus.
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* box = new QWidget(&form);
  layout->addWidget(box);
  auto* edit = new QLineEdit(box);
  QWidget other;
  auto* elsewhere = new QLineEdit(&other);
  int handled = 0;
  installKeyPreview(&form, [&](Word& key, ShiftState) {
    if (key != vk::Next) return;
    ++handled;
    other.show();
    QApplication::setActiveWindow(&other);
    elsewhere->setFocus();
  });
  for (int press = 1; press <= 2; ++press) {
    form.show();
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // The edit leaves Ctrl+Page Down alone, so the key travels up through box and form.
    QTest::keyClick(edit, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(handled, press) << "one key press is one call";
  }
}

TEST_F(KeyPreviewTest, ProgressReachesTheHandlerOfTheRegisteredWindowOnly) {
  sendProgress(progressKey(10));  // nobody registered
  EXPECT_TRUE(seen_.empty());
  registerProgressWindow(&form_);
  for (int percent : {0, 1, 50, 100}) sendProgress(progressKey(percent));
  registerProgressWindow(nullptr);
  sendProgress(progressKey(60));
  ASSERT_EQ(seen_.size(), 4u);
  const int percents[] = {0, 1, 50, 100};
  for (size_t i = 1; i < 4; ++i) {  // 0 % is code 0: nothing to mark it
    EXPECT_TRUE(isProgressKey(seen_[i].key));
    EXPECT_EQ(progressPercent(seen_[i].key), percents[i]);
  }
  EXPECT_TRUE(edit_->text().isEmpty());

  {
    QWidget gone;
    registerProgressWindow(&gone);
  }
  EXPECT_EQ(progressWindow(), nullptr);
  sendProgress(progressKey(5));  // must not touch the freed window
}

TEST(KeysTest, NoRealKeyCarriesTheProgressBits) {
  std::vector<int> keys;
  for (int k = 0x20; k <= 0xFF; ++k) keys.push_back(k);  // Latin-1 keys
  for (int k = Qt::Key_Escape; k <= Qt::Key_Direction_R; ++k) keys.push_back(k);
  for (int k = Qt::Key_Back; k <= Qt::Key_Camera; ++k) keys.push_back(k);
  for (int k : keys) {
    const QKeyEvent event(QEvent::KeyPress, k, Qt::ControlModifier);
    const Word code = virtualKeyOf(event);
    EXPECT_FALSE(isProgressKey(code)) << std::hex << k;
  }
  const struct {
    int qt;
    Word code;
  } table[] = {{Qt::Key_PageUp, 33}, {Qt::Key_PageDown, 34}, {Qt::Key_Delete, 46},
               {Qt::Key_A, 65},      {Qt::Key_V, 86},        {Qt::Key_Z, 90},
               {Qt::Key_F4, 115},    {Qt::Key_F5, 116}};
  for (const auto& t : table)
    EXPECT_EQ(virtualKeyOf(QKeyEvent(QEvent::KeyPress, t.qt, Qt::NoModifier)), t.code) << t.qt;
}

}  // namespace
