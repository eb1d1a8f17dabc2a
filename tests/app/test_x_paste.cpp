// Paste on a real X display: with nothing on the clipboard, with its owner gone, and with
// content of every odd kind, the main window pastes text or refuses, and never crashes.
// Offscreen has no X clipboard, so these tests start a private X server themselves and
// fail when they cannot.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "private_display.h"

namespace {

class XPasteTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid() && runtime_.isValid() && diary_.isValid());
    const QString failed =
        display_.start(QStringLiteral("800x600x24"), home_.path(), runtime_.path());
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    env_ = display_.environment();
  }

  void TearDown() override {
    if (owner_) stopOwner();
  }

  // Puts content of one kind on the clipboard from a program of its own, which keeps it
  // until stopOwner().
  void startOwner(const char* kind) {
    owner_ = std::make_unique<QProcess>();
    owner_->setProcessEnvironment(env_);
    owner_->start(QStringLiteral(X_CLIPBOARD_HELPER), {QStringLiteral("own"), QLatin1String(kind)});
    ASSERT_TRUE(owner_->waitForStarted(10000));
    QByteArray said;
    QDeadlineTimer deadline(30000);
    while (!said.contains("ready") && !deadline.hasExpired() &&
           owner_->state() == QProcess::Running) {
      owner_->waitForReadyRead(100);
      said += owner_->readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("ready"))
        << kind << ": " << owner_->readAllStandardError().toStdString();
  }

  // The program that owned the copy quits.
  void stopOwner() {
    owner_->closeWriteChannel();
    EXPECT_TRUE(owner_->waitForFinished(20000));
    owner_.reset();
  }

  // Runs the pasting window on the private diary; its report, one line per way of pasting.
  QStringList paste(const std::string& what) {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(QStringLiteral(X_CLIPBOARD_HELPER), {QStringLiteral("paste"), diary_.path()});
    EXPECT_TRUE(p.waitForStarted(10000)) << what;
    EXPECT_TRUE(p.waitForFinished(120000)) << what;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit)
        << what << ": the paste crashed: " << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << what;
    return QString::fromUtf8(p.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // Every way of pasting shows text on the page and the save stores exactly that; Ctrl+V
  // always shows Save first, even when it brings nothing.
  void expectPasted(const QStringList& report, const QString& page, const std::string& what) {
    const QStringList ways = {QStringLiteral("ctrl+v"), QStringLiteral("shift+insert"),
                              QStringLiteral("toolbar")};
    ASSERT_EQ(report.size(), ways.size()) << what << ": " << report.join('\n').toStdString();
    const bool changes = page != QLatin1String("typed so far");
    for (int i = 0; i < ways.size(); ++i) {
      const QStringList f = report[i].split(QLatin1Char('\t'));
      ASSERT_EQ(f.size(), 4) << what << ": " << report[i].toStdString();
      EXPECT_EQ(f[0], ways[i]) << what;
      EXPECT_EQ(f[1].toStdString(), page.toStdString()) << what << " by " << f[0].toStdString();
      EXPECT_EQ(f[2], (i == 0 || changes) ? "save" : "clean")
          << what << " by " << f[0].toStdString();
      EXPECT_EQ(f[3].toStdString(), page.toStdString())
          << what << " by " << f[0].toStdString() << ": the save stores the page";
    }
  }

  QTemporaryDir home_, runtime_, diary_;
  PrivateDisplay display_;
  QProcessEnvironment env_;
  std::unique_ptr<QProcess> owner_;
};

const QString kTyped = QStringLiteral("typed so far");

TEST_F(XPasteTest, AClipboardWithoutOwnerPastesNothingAndCrashesNothing) {
  expectPasted(paste("nothing ever copied"), kTyped, "nothing ever copied");
  startOwner("text");
  stopOwner();
  expectPasted(paste("the owner quit"), kTyped, "the owner quit");
}

TEST_F(XPasteTest, TextIsPastedAndEveryOtherKindRefused) {
  const struct {
    const char* kind;
    QString page;
  } cases[] = {
      {"text", kTyped + QStringLiteral("pasted words")},
      // A picture that does not decode is left out; the text around it is pasted.
      {"html-with-picture", kTyped + QStringLiteral("bold words after")},
      {"odd-types", kTyped},
      {"huge-image", kTyped},
      {"empty-text", kTyped},
  };
  for (const auto& c : cases) {
    startOwner(c.kind);
    expectPasted(paste(c.kind), c.page, c.kind);
    stopOwner();
  }
}

}  // namespace
