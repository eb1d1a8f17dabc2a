// Setting, changing and clearing the password survive a stop at any moment: the next start
// opens the diary with the old or the new password, every entry intact, and brings the
// settings file and the table in step. The program is stopped dead at chosen steps of its
// file changes (by the kill-point library, so the points do not depend on the machine's
// speed), and a few times by a real kill -9 while it works.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "password_fixture.h"

namespace {

struct Scenario {
  const char* name;
  QString old, New;
};

const Scenario kScenarios[] = {
    {"set", QString(), QStringLiteral("Fresh 1")},
    {"change", QStringLiteral("Old 1"), QStringLiteral("New 22")},
    {"clear", QStringLiteral("Old 1"), QString()},
};

void CopyFolder(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QString& name : QDir(from).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)));
}

struct Step {
  long number;
  std::string kind;
};

std::vector<Step> ReadLog(const QString& path) {
  std::vector<Step> steps;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return steps;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() >= 2) steps.push_back({parts[0].toLong(), parts[1].toStdString()});
  }
  return steps;
}

// The kill points of a run: every step that flushes a file or changes the folder's names,
// and the first of each run of writes between them. Stopping later within a run of writes
// leaves a file written further that the next flush or rename has not yet made count.
std::vector<long> KillPoints(const std::vector<Step>& steps) {
  std::vector<long> points;
  auto isWrite = [](const Step& s) { return s.kind == "write" || s.kind == "pwrite"; };
  for (size_t i = 0; i < steps.size(); ++i)
    if (!isWrite(steps[i]) || i == 0 || !isWrite(steps[i - 1])) points.push_back(steps[i].number);
  return points;
}

// What a later start finds: the names and bytes of the folder's files.
QByteArray FolderState(const QString& folder) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
    QFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    hash.addData(name.toUtf8());
    hash.addData(QByteArray(1, '\0'));
    hash.addData(f.readAll());
  }
  return hash.result();
}

class PasswordKillTest : public PasswordFolderTest {
 protected:
  // A folder with the usual entries (and `generated` more) under the password old.
  QString prepare(const QString& old, int generated = 0) {
    const QString folder = root_.filePath(QStringLiteral("template"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    platform::setExecutablePathOverride(folder + QStringLiteral("/dayleaf"));
    openWindow();
    writeEntries();
    const QString filler(2000, QLatin1Char('x'));
    for (int i = 0; i < generated; ++i)
      writeDay(QDate(2000, 1, 1).addDays(i), QStringLiteral("Day %1 ").arg(i) + filler);
    if (!old.isEmpty()) changePassword({}, old);
    closeWindow();
    platform::setExecutablePathOverride(dir_.path() + QStringLiteral("/dayleaf"));
    return folder;
  }

  std::unique_ptr<QProcess> child(const char* mode, const QString& folder, const Scenario& s,
                                  long killAt = -1, int generated = 0) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (killAt >= 0) {
      env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KILLPOINT_LIBRARY));
      env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
      env.insert(QStringLiteral("DAYLEAF_KILL_DIR"), folder);
      env.insert(QStringLiteral("DAYLEAF_KILL_AT"), QString::number(killAt));
      if (killAt == 0)
        env.insert(QStringLiteral("DAYLEAF_KILL_LOG"), folder + QStringLiteral(".log"));
    }
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QStringLiteral(PASSWORD_KILL_CHILD),
             {QLatin1String(mode), folder, s.old, s.New, QString::number(generated)});
    return p;
  }

  static QString output(QProcess& p) { return QString::fromLocal8Bit(p.readAllStandardError()); }

  // A later start checks each stopped folder, several at a time.
  void checkAll(const std::vector<QString>& folders, const std::vector<QString>& labels,
                const Scenario& s, int generated = 0) {
    std::vector<std::unique_ptr<QProcess>> running;
    for (size_t i = 0; i < folders.size(); ++i) {
      running.push_back(child("check", folders[i], s, -1, generated));
      if (running.size() == kParallel || i + 1 == folders.size()) {
        for (size_t k = 0; k < running.size(); ++k) {
          QProcess& p = *running[k];
          const size_t at = i + 1 - running.size() + k;
          ASSERT_TRUE(p.waitForFinished(60000)) << labels[at].toStdString();
          EXPECT_TRUE(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
              << s.name << " stopped at " << labels[at].toStdString() << ": "
              << output(p).toStdString();
        }
        running.clear();
      }
    }
  }

  // Runs the change killed at each of its kill points and checks what each leaves.
  void killAtEveryPoint(const Scenario& s);

  // Few enough that the other tests running beside these keep their pace.
  static constexpr size_t kParallel = 4;
  QTemporaryDir root_;
};

void PasswordKillTest::killAtEveryPoint(const Scenario& s) {
  {
    const QString templ = prepare(s.old);
    // One whole run names the steps.
    const QString counted = root_.filePath(QStringLiteral("%1-all").arg(s.name));
    CopyFolder(templ, counted);
    {
      auto p = child("change", counted, s, 0);
      ASSERT_TRUE(p->waitForFinished(60000));
      ASSERT_EQ(p->exitCode(), 0) << output(*p).toStdString();
    }
    const std::vector<Step> steps = ReadLog(counted + QStringLiteral(".log"));
    const std::vector<long> points = KillPoints(steps);
    ASSERT_GE(points.size(), 10u) << "too few steps seen: the library may not be loaded";

    std::vector<QString> folders, labels;
    std::vector<std::unique_ptr<QProcess>> running;
    for (size_t i = 0; i < points.size(); ++i) {
      const QString folder = root_.filePath(QStringLiteral("%1-%2").arg(s.name).arg(points[i]));
      CopyFolder(templ, folder);
      folders.push_back(folder);
      labels.push_back(QStringLiteral("step %1 (%2)")
                           .arg(points[i])
                           .arg(QString::fromStdString(steps[size_t(points[i] - 1)].kind)));
      running.push_back(child("change", folder, s, points[i]));
      if (running.size() == kParallel || i + 1 == points.size()) {
        for (auto& p : running) {
          ASSERT_TRUE(p->waitForFinished(60000));
          // Stopped dead where it was told to, not ended by itself.
          EXPECT_EQ(p->exitStatus(), QProcess::CrashExit) << output(*p).toStdString();
        }
        running.clear();
      }
    }
    // A change goes from key to key: wherever it stops, no entry lies in the clear.
    if (!s.old.isEmpty() && !s.New.isEmpty())
      for (size_t i = 0; i < folders.size(); ++i)
        EXPECT_EQ(FileHoldingAny(folders[i], SecretEntryWords()), QString())
            << "stopped at " << labels[i].toStdString() << ": an entry in the clear";
    // Many points leave the same files behind (a write into a file not yet in place);
    // each distinct state is checked once.
    std::set<QByteArray> seen;
    std::vector<QString> distinct, distinctLabels;
    for (size_t i = 0; i < folders.size(); ++i) {
      if (!seen.insert(FolderState(folders[i])).second) continue;
      distinct.push_back(folders[i]);
      distinctLabels.push_back(labels[i]);
    }
    EXPECT_GE(distinct.size(), 8u);
    checkAll(distinct, distinctLabels, s);
  }
}

// One test per change, so that they run beside each other.
TEST_F(PasswordKillTest, NoKillPointLocksTheUserOutOfAFirstPassword) {
  killAtEveryPoint(kScenarios[0]);
}
TEST_F(PasswordKillTest, NoKillPointLocksTheUserOutOfAChange) { killAtEveryPoint(kScenarios[1]); }
TEST_F(PasswordKillTest, NoKillPointLocksTheUserOutOfAClear) { killAtEveryPoint(kScenarios[2]); }

TEST_F(PasswordKillTest, RealKillsWhileTheTableIsReencrypted) {
  const Scenario& s = kScenarios[1];
  constexpr int kGenerated = 300;
  const QString templ = prepare(s.old, kGenerated);
  std::vector<QString> folders, labels;
  // From the start of the rewrite, whenever its new files first show, a little later.
  for (int delayMs : {0, 3, 10, 30, 80}) {
    const QString folder = root_.filePath(QStringLiteral("kill-%1").arg(delayMs));
    CopyFolder(templ, folder);
    auto p = child("change", folder, s, -1, kGenerated);
    ASSERT_TRUE(p->waitForStarted());
    const QString marker = QDir(folder).filePath(QStringLiteral("DAYLEAF.FPT.new"));
    for (int waited = 0;
         waited < 20000 && !QFile::exists(marker) && p->state() == QProcess::Running; ++waited)
      QThread::usleep(500);
    QThread::msleep(delayMs);
    p->kill();  // SIGKILL
    ASSERT_TRUE(p->waitForFinished(60000));
    folders.push_back(folder);
    labels.push_back(QStringLiteral("kill -9 %1 ms into the rewrite").arg(delayMs));
  }
  checkAll(folders, labels, s, kGenerated);
}

}  // namespace
