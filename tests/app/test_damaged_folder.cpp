// The damaged-folder table through the main window and through the real program: a
// folder that cannot be opened safely is refused with its reason and stays as it was;
// one that can be mended opens with every entry it holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "../xbase/damaged_folders.h"
#include "Main.h"
#include "diary_fixture.h"
#include "platform/messagebox.h"
#include "platform/system.h"

namespace {

using namespace dfolder;

// A folder holding the sample diary, damaged as the case says.
std::string preparedFolder(const QTemporaryDir& dir, const FolderCase& c) {
  const std::string path = dir.path().toStdString() + "/";
  writeDays(path, 0, kDays);
  c.damage(path);
  xbase::TApolloEnv().setDeleted(false);
  return path;
}

// The sample days the folder holds, read with the engine alone.
int daysIn(const std::string& dir) {
  xbase::TTable t;
  xbase::TApollo a(t);
  xbtest::openDiary(t, a, dir);
  if (a.tagArea("DATE") == 0) a.indexOn("", "DATE", "date", 0, false, "");
  xbase::TApolloEnv().setDeleted(true);
  const int n = daysFound(t, a);
  xbase::TApolloEnv().setDeleted(false);
  return n;
}

std::string boxTexts(const std::vector<ShownBox>& boxes) {
  std::string out;
  for (const auto& b : boxes) out += b.text.toStdString() + "\n";
  return out;
}

using DamagedFolderWindow = DiaryFolderTest;

TEST_F(DamagedFolderWindow, RefusesWithTheReasonAndChangesNothingOrOpensEveryEntry) {
  for (const FolderCase& c : folderCases()) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const std::string path = preparedFolder(dir, c);
    platform::setExecutablePathOverride(dir.filePath(QStringLiteral("dayleaf")));
    const Snapshot before = snapshot(path);
    boxes_.clear();
    TMainScreen* w = openWindow();
    EXPECT_EQ(w->DiaryIsOpen(), !c.refused) << w->DiaryOpenError().toStdString();
    if (c.refused) {
      EXPECT_TRUE(holdsAll(w->DiaryOpenError().toStdString(), c.says))
          << w->DiaryOpenError().toStdString();
      closeWindow();
      EXPECT_EQ(snapshot(path), before);
      continue;
    }
    EXPECT_TRUE(holdsAll(boxTexts(boxes_), c.says)) << boxTexts(boxes_);
    if (c.says.empty()) {
      EXPECT_TRUE(boxes_.empty()) << boxTexts(boxes_);
    }
    closeWindow();
    EXPECT_EQ(dataOf(snapshot(path)), dataOf(before));
    EXPECT_EQ(daysIn(path), c.daysKept);
  }
}

// Runs the built program on a folder of its own: message boxes go to a log, answered
// with their first button, so a refused folder ends the program through "Exit program?".
class DamagedFolderProgram : public testing::Test {
 protected:
  struct Run {
    std::unique_ptr<QProcess> process;
    QString log;
  };

  Run start(const QTemporaryDir& dir) {
    Run r;
    const QString program = dir.filePath(QStringLiteral("dayleaf"));
    EXPECT_TRUE(QFile::copy(QStringLiteral(DAYLEAF_EXECUTABLE), program));
    r.log = private_.filePath(QStringLiteral("boxes-%1.log").arg(runs_++));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", private_.path());
    env.insert("HOME", private_.path());
    env.insert(platform::kMessageBoxLogVariable, r.log);
    r.process = std::make_unique<QProcess>();
    r.process->setProcessEnvironment(env);
    r.process->setProgram(program);
    r.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    r.process->start();
    EXPECT_TRUE(r.process->waitForStarted(10000));
    return r;
  }

  static QByteArray logOf(const Run& r) {
    QFile f(r.log);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Whether the running program holds a file of the folder open.
  static bool holdsOpen(const Run& r, const std::string& dir, const char* upperName) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(r.process->processId()));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
      const QString target = QFile::symLinkTarget(fds.filePath(fd));
      if (target.startsWith(QString::fromStdString(dir)) &&
          QFileInfo(target).fileName().toUpper() == QLatin1String(upperName))
        return true;
    }
    return false;
  }

  QTemporaryDir private_;
  int runs_ = 0;
};

TEST_F(DamagedFolderProgram, RefusesWithoutChangingAByteOrOpensEveryEntry) {
  for (const FolderCase& c : folderCases()) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const std::string path = preparedFolder(dir, c);
    const Snapshot before = snapshot(path);
    Run r = start(dir);
    if (c.refused) {
      ASSERT_TRUE(r.process->waitForFinished(30000));
      EXPECT_EQ(r.process->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(r.process->exitCode(), 0);
      EXPECT_TRUE(logOf(r).contains("Exit program?")) << logOf(r).toStdString();
      EXPECT_EQ(snapshot(path, {"dayleaf"}), before);
      continue;
    }
    // Open: the program holds the table, and has told what it mended.
    QDeadlineTimer deadline(30000);
    auto ready = [&] {
      return holdsOpen(r, path, "DAYLEAF.DBF") && holdsAll(logOf(r).toStdString(), c.says) &&
             holdsOpen(r, path, "DAYLEAF.CDX");
    };
    while (!ready() && r.process->state() == QProcess::Running && !deadline.hasExpired())
      QThread::msleep(20);
    ASSERT_EQ(r.process->state(), QProcess::Running) << logOf(r).toStdString();
    EXPECT_TRUE(ready()) << logOf(r).toStdString();
    EXPECT_FALSE(logOf(r).contains("Exit program?")) << logOf(r).toStdString();
    ::kill(pid_t(r.process->processId()), SIGKILL);
    r.process->waitForFinished(10000);
    EXPECT_EQ(dataOf(snapshot(path, {"dayleaf"})), dataOf(before));
    EXPECT_EQ(daysIn(path), c.daysKept);
  }
}

}  // namespace
