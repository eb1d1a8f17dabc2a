// The splash window of start-up and the About box made from it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "Main.h"
#include "Splash.h"
#include "controls/lbleffct.h"
#include "controls/shapebp.h"
#include "diary_fixture.h"
#include "platform/application.h"

namespace {

using controls::TColourScheme;
using controls::TEffectStyle;

// Uses the whole screen, not the part left free by panels. On a screen 1000 wide starting at 0, a
// window 385 wide goes to (1000 - 385) / 2 = 307.
QPoint screenCentreFor(const QWidget& w) {
  const QRect area = QGuiApplication::primaryScreen()->geometry();
  return {area.left() + (area.width() - w.width()) / 2,
          area.top() + (area.height() - w.height()) / 2};
}

// Hidden windows count too, so a box that was closed but not freed would show up here. Each match
// adds 1, since the comparison converts to 0 or 1.
int splashWindows() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<TSplashform*>(w) != nullptr;
  return n;
}

TEST(SplashWindow, ShowsTheLetteringAndTheRedLineButNoOkButton) {
  TSplashform s;
  EXPECT_EQ(s.size(), QSize(385, 242));
  EXPECT_TRUE(s.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(s.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(s.pos(), screenCentreFor(s));
  // The window is not shown in this test, so isVisible() would be false for every child.
  // isHidden() tells whether the child itself is hidden.
  EXPECT_TRUE(s.OKbutton->isHidden());
  EXPECT_FALSE(s.Label32->isHidden()) << "made visible on creation";
  EXPECT_EQ(s.Label32->text(), QStringLiteral("32-bit version for Windows 95"));
  EXPECT_EQ(s.Panel1->geometry(), s.rect());

  const struct {
    controls::TLabelEffect* label;
    QString caption;
    QRect place;
    int pixels;
  } titles[] = {
      {s.LabelEffect1, QStringLiteral("Dayleaf!"), {7, 7, 367, 69}, 64},
      {s.LabelEffect3, QStringLiteral("for Windows"), {221, 84, 95, 25}, 16},
      {s.LabelEffect2, QStringLiteral("Version " DAYLEAF_TEST_VERSION), {135, 120, 112, 22}, 16}};
  // The three titles differ in text, place and size but share their style, colours and
  // transparency.
  for (const auto& t : titles) {
    SCOPED_TRACE(t.caption.toStdString());
    EXPECT_EQ(t.label->Caption(), t.caption);
    EXPECT_EQ(t.label->geometry(), t.place);
    EXPECT_EQ(t.label->font().pixelSize(), t.pixels);
    EXPECT_TRUE(t.label->font().bold() && t.label->font().italic());
    EXPECT_EQ(t.label->ColourScheme(), TColourScheme::csText);
    EXPECT_EQ(t.label->ColourShadow(), platform::clGray);
    EXPECT_EQ(t.label->ColourHighlight(), platform::clWhite);
    EXPECT_EQ(t.label->FontColor(), platform::clBlack);
    EXPECT_TRUE(t.label->Transparent());
  }
  EXPECT_EQ(s.LabelEffect1->Alignment(), controls::TAlignment::taCenter);
  EXPECT_EQ(s.LabelEffect1->EffectStyle(), TEffectStyle::esRaised);
  EXPECT_EQ(s.LabelEffect3->EffectStyle(), TEffectStyle::esRaised);
  // The version lies flat: every layer under the face.
  EXPECT_EQ(s.LabelEffect2->EffectStyle(), TEffectStyle::esCustom);
  const auto flat = s.LabelEffect2->Offsets();
  EXPECT_EQ(flat.shadow, QPoint(0, 0));
  EXPECT_EQ(flat.highlight, QPoint(0, 0));
  EXPECT_EQ(flat.face, QPoint(0, 0));

  // The name is lettered in black over its grey shadow, on the panel.
  QImage img(s.size(), QImage::Format_RGB32);
  // Paints the window into the image without putting it on the screen.
  s.render(&img);
  int black = 0, grey = 0;
  const QRect name = s.LabelEffect1->geometry();
  // bottom() and right() are the last pixels inside the rectangle, so both loops include them:
  // rows 7 to 75 and columns 7 to 373.
  for (int y = name.top(); y <= name.bottom(); ++y)
    for (int x = name.left(); x <= name.right(); ++x) {
      // Only exact colours count; the blended pixels at smoothed letter edges are left out. The
      // limits below are therefore loose lower bounds, as the shapes depend on the font.
      black += img.pixel(x, y) == qRgb(0, 0, 0);
      grey += img.pixel(x, y) == qRgb(128, 128, 128);
    }
  EXPECT_GT(black, 200);
  EXPECT_GT(grey, 20);
}

TEST(SplashWindow, StartUpWaitsUntilTheDisplayShowsIt) {
  TSplashform s;
  QElapsedTimer t;
  t.start();
  WaitUntilShown(s);  // not shown: nothing to wait for
  // A wait for a window that is not shown must return promptly instead of running into a timeout.
  EXPECT_LT(t.elapsed(), 500);
  s.show();
  WaitUntilShown(s);
  // The native window exists only once the widget has been shown, and the next line dereferences
  // it.
  ASSERT_NE(s.windowHandle(), nullptr);
  EXPECT_TRUE(s.windowHandle()->isExposed());
}

class AboutBoxTest : public DiaryFolderTest {
 protected:
  void TearDown() override {
    // The handler refers to local variables of the test, so it is removed before the rest is torn
    // down.
    platform::Application::instance().setModalHandler({});
    DiaryFolderTest::TearDown();
  }
};

TEST_F(AboutBoxTest, OpensCentredOnTheScreenWithItsOkButtonAndGoesWhenClosed) {
  openWindow();
  window_->move(3, 5);  // far from the middle of the screen
  // Splashform stands for the start-up splash alone; the About box must neither need it nor set
  // it.
  ASSERT_EQ(Splashform, nullptr);
  int shown = 0;
  platform::Application::instance().setModalHandler([&](QDialog& d) {
    auto* about = qobject_cast<TSplashform*>(&d);
    EXPECT_NE(about, nullptr);
    // An unexpected dialog is answered without exec(), so the test fails instead of waiting for a
    // click that does not come.
    if (!about) return platform::mrCancel;
    ++shown;
    EXPECT_FALSE(about->OKbutton->isHidden());
    EXPECT_FALSE(about->Label32->isHidden());
    EXPECT_EQ(about->pos(), screenCentreFor(*about));
    EXPECT_NE(about, Splashform);
    // The user clicks OK once the box is up.
    QTimer::singleShot(0, about, [about] { about->OKbutton->click(); });
    return d.exec();
  });
  // Opening it repeatedly shows that each round starts from a fresh box and leaves nothing behind.
  for (int i = 0; i < 3; ++i) {
    window_->About1->trigger();
    EXPECT_EQ(splashWindows(), 0) << "each About box is freed after use";
    EXPECT_EQ(Splashform, nullptr);
  }
  // Without this count the test would pass even if the menu command opened nothing.
  EXPECT_EQ(shown, 3);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
