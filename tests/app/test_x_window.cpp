// The main window under a real window manager: its title, its outer size, and maximising
// and restoring it. Offscreen has no frames and no window manager, so these tests start a
// private X server and openbox themselves, and fail when either cannot start.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

#include "private_display.h"

namespace {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class XWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid() && runtime_.isValid() && diary_.isValid());
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"})
      ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
          << tool << " is needed (scripts/packages.txt)";
    const QString failed =
        display_.start(QStringLiteral("1280x1024x24"), home_.path(), runtime_.path());
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    env_ = display_.environment();
    env_.insert("XDG_CONFIG_HOME", home_.filePath("config"));

    wm_.setProcessEnvironment(env_);
    wm_.start(QStringLiteral("openbox"), {});
    ASSERT_TRUE(wm_.waitForStarted(10000)) << "openbox does not start";
    // openbox is ready once it names itself on the root window.
    ASSERT_TRUE(waitFor([&] {
      return tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
    })) << "openbox does not take the display";

    const QString program = diary_.filePath("dayleaf");
    ASSERT_TRUE(QFile::copy(QStringLiteral(DAYLEAF_EXECUTABLE), program));
    app_.setProcessEnvironment(env_);
    app_.start(program, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] {
      window_ = tool("xdotool", {"search", "--name", "^Day Leaf$"}).split('\n').value(0);
      return !window_.isEmpty();
    })) << "the main window does not show";
    // The splash leaves once the main window has the keyboard.
    ASSERT_TRUE(waitFor([&] { return tool("xdotool", {"getactivewindow"}) == window_; }))
        << "the main window never becomes active";
    // Framed, and sized by its frame.
    EXPECT_TRUE(waitFor([&] {
      const Geometry o = outer();
      return frame()[2] > 0 && o.width == 610 && o.height == 450;
    })) << "the main window does not take its outer size: "
        << tool("xwininfo", {"-id", window_}).toStdString();
    QThread::msleep(300);
  }

  void TearDown() override {
    for (QProcess* p : {&app_, &wm_}) {
      p->kill();
      p->waitForFinished(5000);
    }
  }

  QString tool(const char* name, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(QLatin1String(name), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  template <class F>
  static bool waitFor(F ready) {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
      if (ready()) return true;
      QThread::msleep(100);
    }
    return false;
  }

  Geometry client() {
    const QString info = tool("xwininfo", {"-id", window_});
    auto field = [&](const char* name) {
      const auto m = QRegularExpression(QLatin1String(name) + ":\\s+(-?\\d+)").match(info);
      return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return {field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height")};
  }
  // left, right, top, bottom
  QList<int> frame() {
    const QString s = tool("xprop", {"-id", window_, "_NET_FRAME_EXTENTS"});
    QList<int> e;
    for (const QString& n : s.section('=', 1).split(',')) e << n.trimmed().toInt();
    return e.size() == 4 ? e : QList<int>{0, 0, 0, 0};
  }
  Geometry outer() {
    const Geometry c = client();
    const QList<int> f = frame();
    return {c.x - f[0], c.y - f[2], c.width + f[0] + f[1], c.height + f[2] + f[3]};
  }
  bool maximised() {
    return tool("xprop", {"-id", window_, "_NET_WM_STATE"}).contains("MAXIMIZED_VERT");
  }
  // A double click on the title bar, as a user maximises and restores, until the window
  // manager reports the state wanted: on a loaded machine it may take a click for the
  // first of a pair.
  bool doubleClickTitleUntil(bool wanted) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const Geometry o = outer();
      const int titleY = o.y + frame()[2] / 2;
      tool("xdotool", {"mousemove", QString::number(o.x + o.width / 3), QString::number(titleY)});
      QThread::msleep(200);
      tool("xdotool", {"click", "--repeat", "2", "--delay", "60", "1"});
      QDeadlineTimer deadline(3000);
      while (!deadline.hasExpired()) {
        if (maximised() == wanted) return true;
        QThread::msleep(100);
      }
    }
    return false;
  }

  QTemporaryDir home_, runtime_, diary_;
  PrivateDisplay display_;  // outlives the programs on it
  QProcess wm_, app_;
  QProcessEnvironment env_;
  QString window_;
};

TEST_F(XWindowTest, TitleIsTheCaptionAndTheOuterSizeTheDesignSize) {
  EXPECT_EQ(tool("xprop", {"-id", window_, "_NET_WM_NAME"}),
            QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"Day Leaf\""));
  const Geometry o = outer();
  EXPECT_EQ(o.width, 610);
  EXPECT_EQ(o.height, 450);
  EXPECT_GT(frame()[2], 0) << "openbox draws a title bar";
  // Centred on the 1280 by 1024 screen by its outer size.
  EXPECT_EQ(o.x, (1280 - 610) / 2);
  EXPECT_EQ(o.y, (1024 - 450) / 2);
}

TEST_F(XWindowTest, MaximisingFillsTheScreenStaysMaximisedAndRestores) {
  const Geometry before = client();
  ASSERT_TRUE(doubleClickTitleUntil(true)) << "the window does not maximise";
  ASSERT_TRUE(waitFor([&] { return client().width > 610; })) << "the window does not grow";
  QThread::msleep(500);  // any correction of the program's own has run by now
  EXPECT_TRUE(maximised()) << "the window manager's maximised state is kept";
  const Geometry o = outer();
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.y, 0);
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 1024);

  ASSERT_TRUE(doubleClickTitleUntil(false)) << "the window does not restore";
  ASSERT_TRUE(waitFor([&] { return client().width == before.width; }))
      << "the window does not restore its size: "
      << tool("xwininfo", {"-id", window_}).toStdString() << " before " << before.width << "x"
      << before.height;
  const Geometry after = client();
  EXPECT_EQ(after.height, before.height);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
}

}  // namespace
