/*
 * Checks that InstanceLock lets one holder at a time have a given name, and where its lock file
 * lies. The fixture points XDG_RUNTIME_DIR at a temporary folder before each test and puts the
 * saved value back afterwards, so locks taken here do not meet those of a running program.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/instancelock.h"

using platform::InstanceLock;

namespace {

// Points the lock folder at a private folder for the length of a test.
class InstanceLockTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
  }
  void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved_); }
  QTemporaryDir dir_;
  QByteArray saved_;
};

TEST_F(InstanceLockTest, OneHolderAtATimeAndFreeAgainWhenReleased) {
  {
    InstanceLock first(QStringLiteral("Dayleaf"));
    ASSERT_EQ(first.state(), InstanceLock::State::Acquired);
    // Both objects live in this one process, so the lock has to conflict between objects, not just
    // between processes.
    InstanceLock second(QStringLiteral("Dayleaf"));
    EXPECT_EQ(second.state(), InstanceLock::State::HeldElsewhere);
    InstanceLock other(QStringLiteral("Other"));
    EXPECT_EQ(other.state(), InstanceLock::State::Acquired);
  }
  InstanceLock again(QStringLiteral("Dayleaf"));
  EXPECT_EQ(again.state(), InstanceLock::State::Acquired);
}

TEST_F(InstanceLockTest, LockFileIsPerUserInTheRuntimeFolderElseTmp) {
  const QString uid = QString::number(::getuid());
  EXPECT_EQ(InstanceLock::lockFilePath("Dayleaf"), dir_.path() + "/Dayleaf-" + uid + ".lock");
  // An empty, a relative and a nonexistent folder are all passed over in favour of /tmp.
  for (const char* bad : {"", "relative/dir", "/no/such/folder"}) {
    qputenv("XDG_RUNTIME_DIR", bad);
    EXPECT_EQ(InstanceLock::lockFilePath("Dayleaf"), "/tmp/Dayleaf-" + uid + ".lock") << bad;
  }
}

TEST_F(InstanceLockTest, PlantedLinkIsNotFollowed) {
  const QString target = dir_.filePath("target");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("precious");
  }
  ASSERT_TRUE(QFile::link(target, InstanceLock::lockFilePath("Dayleaf")));
  InstanceLock lock(QStringLiteral("Dayleaf"));
  // Failed, not HeldElsewhere: nobody holds the lock, it just could not be taken. The target's
  // bytes must also survive the attempt.
  EXPECT_EQ(lock.state(), InstanceLock::State::Failed);
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "precious");
}

}  // namespace
