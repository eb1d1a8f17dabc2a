/*
 * Covers what happens around program start: the printer-list check, the rule that one copy runs at
 * a time, and the shipped help file. The single-instance rule is tested twice, first inside this
 * process with lock objects and ProgramBody(), then with real child processes. Both ways point
 * XDG_RUNTIME_DIR at a temporary folder, so the lock name is private to the test. Child processes
 * report their message boxes through log files, since a handler in this process cannot reach them.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Main.h"
#include "ProgramBody.h"
#include "Splash.h"
#include "platform/help.h"
#include "platform/instancelock.h"
#include "platform/messagebox.h"
#include "platform/printer.h"

using platform::InstanceLock;

namespace {

// --- the printer-list check ---------------------------------------------------------------

TEST(RemoveRenderingPrinterTest, OnlyALoneRenderingEntryIsRemoved) {
  // The entry goes only if it is the sole one and contains "Rendering" in exactly that case. Two
  // entries stay even if both match.
  const struct {
    QStringList installed, after;
  } cases[] = {
      {{"Rendering"}, {}},
      {{"Microsoft XPS Document Writer Rendering"}, {}},
      {{"Office Rendering printer"}, {}},
      {{"Office rendering printer"}, {"Office rendering printer"}},  // case counts
      {{"RENDERING"}, {"RENDERING"}},
      {{"Laser", "Rendering"}, {"Laser", "Rendering"}},
      {{"Rendering", "Rendering"}, {"Rendering", "Rendering"}},
      {{"Laser"}, {"Laser"}},
      {{}, {}},
  };
  platform::Printer& printer = platform::Printer::instance();
  for (const auto& c : cases) {
    // The source refers to the current case, so it is replaced in each round and removed after the
    // loop.
    printer.setSource([&] { return c.installed; });
    RemoveRenderingPrinter();
    EXPECT_EQ(printer.printers(), c.after) << c.installed.join('|').toStdString();
  }
  printer.setSource({});
}

TEST(RemoveRenderingPrinterTest, AnErrorReadingTheListIsIgnored) {
  platform::Printer& printer = platform::Printer::instance();
  // The error arises when the list is read, not here where the source is set.
  printer.setSource([]() -> QStringList { throw std::runtime_error("no print service"); });
  EXPECT_NO_THROW(RemoveRenderingPrinter());
  printer.setSource({});
}

// --- single instance, in this process ------------------------------------------------------

// A private lock folder, so these tests never meet a diary the developer is running.
class LockFolder {
 public:
  LockFolder() : saved_(qgetenv("XDG_RUNTIME_DIR")) {
    // dir_ is a member and already exists when the constructor body runs.
    qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
  }
  // The variable is put back before the members, and with them the folder, are destroyed.
  ~LockFolder() { qputenv("XDG_RUNTIME_DIR", saved_); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QByteArray saved_;
};

TEST(PrevInstanceExistsTest, FirstCallTakesTheNameForGoodLaterCallsFindIt) {
  LockFolder folder;
  EXPECT_FALSE(PrevInstanceExists());
  EXPECT_TRUE(PrevInstanceExists());
  EXPECT_TRUE(AlreadyRunning());
  // The lock is refused even to a second object in the process that holds it.
  EXPECT_EQ(InstanceLock(QStringLiteral("Dayleaf")).state(), InstanceLock::State::HeldElsewhere);
}

TEST(ProgramBodyTest, SecondCopyShowsOneBoxCreatesNoWindowAndReturnsZero) {
  LockFolder folder;
  InstanceLock running(QStringLiteral("Dayleaf"));  // the first copy
  // This works even though PrevInstanceExists() may still hold the name in this process, because
  // each LockFolder is a new folder.
  ASSERT_EQ(running.state(), InstanceLock::State::Acquired);
  // An empty list keeps the start-up check away from the printers of the machine.
  platform::Printer::instance().setSource([] { return QStringList{}; });
  struct Box {
    QString text, caption;
    std::uint16_t flags;
    // Number of top-level windows at the moment the box appeared, which shows whether one was made
    // before it.
    qsizetype windows;
  };
  std::vector<Box> boxes;
  platform::setMessageBoxHandler([&](const QString& t, const QString& c, std::uint16_t f) {
    boxes.push_back({t, c, f, QApplication::topLevelWidgets().size()});
    return platform::IDOK;
  });
  const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
  char name[] = "dayleaf";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(ProgramBody(1, argv), 0);
  // The handler refers to the local boxes. It is removed before the first ASSERT, which could
  // leave the function early.
  platform::setMessageBoxHandler({});
  platform::Printer::instance().setSource({});

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Dayleaf! is already running");
  EXPECT_EQ(boxes[0].caption, "Information");
  EXPECT_EQ(boxes[0].flags, 64);
  EXPECT_EQ(boxes[0].windows, windowsBefore);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
  EXPECT_EQ(Splashform, nullptr);
  EXPECT_EQ(MainScreen, nullptr);
  // The refused second copy has not taken or released the lock of the first.
  EXPECT_EQ(running.state(), InstanceLock::State::Acquired);
}

// --- single instance, with the real program -------------------------------------------------

// Runs copies of the built program headless in a private lock folder; each copy writes its
// message boxes to a log of its own instead of showing them.
class RunningCopies : public testing::Test {
 protected:
  // Runs before the members are destroyed, so no copy is still working in dir_ when the folder is
  // deleted. Waiting after kill() makes sure the process has really ended.
  ~RunningCopies() override {
    for (auto& p : copies_) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  QProcess* start() {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", dir_.path());
    // The size is read before the copy is added, so the log number equals its index in copies_:
    // the first copy writes boxes-0.log.
    env.insert(platform::kMessageBoxLogVariable, logOf(int(copies_.size())));
    p->setProcessEnvironment(env);
    p->setProgram(program());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copies_.push_back(std::move(p));
    copies_.back()->start();
    // ASSERT needs a function returning void, so the helpers that return a value use EXPECT.
    EXPECT_TRUE(copies_.back()->waitForStarted(10000));
    return copies_.back().get();
  }

  // The program keeps its diary beside itself, so each test runs its own copy of the
  // executable: copies of parallel tests never meet over one diary table.
  QString program() {
    const QString path = dir_.filePath(QStringLiteral("dayleaf"));
    // The first start makes the copy; later starts in the same test run that same file.
    if (!QFile::exists(path)) {
      EXPECT_TRUE(QFile::copy(QStringLiteral(DAYLEAF_EXECUTABLE), path));
    }
    return path;
  }

  QString logOf(int copy) const { return dir_.filePath(QStringLiteral("boxes-%1.log").arg(copy)); }

  QByteArray boxesOf(int copy) const {
    QFile f(logOf(copy));
    // A missing log reads as empty, so "no box shown" needs no special case.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // The state of the name as this test process finds it.
  InstanceLock::State probe() {
    qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
    const InstanceLock lock(QStringLiteral("Dayleaf"));
    qputenv("XDG_RUNTIME_DIR", saved_);
    return lock.state();
  }

  // Waits until a running copy holds the name.
  bool waitUntilHeld() {
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
      if (probe() == InstanceLock::State::HeldElsewhere) return true;
      QThread::msleep(20);
    }
    return false;
  }

  QTemporaryDir dir_;
  QByteArray saved_ = qgetenv("XDG_RUNTIME_DIR");
  std::vector<std::unique_ptr<QProcess>> copies_;
};

// One line per box: caption, text and flags, separated by tabs. Comparing the whole log with it
// proves that a copy showed exactly one box.
const QByteArray kAlreadyRunning = "Information\tDayleaf! is already running\t64\n";

TEST_F(RunningCopies, SecondCopySaysAlreadyRunningEndsWithZeroAndTheFirstRunsOn) {
  QProcess* first = start();
  // Until the name is held, either copy could win; waiting fixes which one is first.
  ASSERT_TRUE(waitUntilHeld());
  QProcess* second = start();
  ASSERT_TRUE(second->waitForFinished(20000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(boxesOf(1), kAlreadyRunning);
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(boxesOf(0).isEmpty());
  EXPECT_EQ(probe(), InstanceLock::State::HeldElsewhere);
}

TEST_F(RunningCopies, NameIsFreeAgainAfterTheFirstCopyIsKilled) {
  QProcess* first = start();
  ASSERT_TRUE(waitUntilHeld());
  ::kill(pid_t(first->processId()), SIGKILL);
  // SIGKILL cannot be caught, so the program has no chance to clean up, and the name must come
  // free through the end of the process alone.
  ASSERT_TRUE(first->waitForFinished(10000));
  EXPECT_EQ(probe(), InstanceLock::State::Acquired);  // probing takes and drops it
  QProcess* next = start();
  ASSERT_TRUE(waitUntilHeld());
  EXPECT_EQ(next->state(), QProcess::Running);
  // Log 1 belongs to the copy started after the kill; it must start without finding another one.
  EXPECT_TRUE(boxesOf(1).isEmpty());
}

TEST_F(RunningCopies, OfCopiesStartedTogetherExactlyOneRuns) {
  constexpr int kCopies = 4;
  for (int i = 0; i < kCopies; ++i) start();
  QDeadlineTimer deadline(30000);
  // state() changes only when QProcess handles its events. No event loop runs here, so the short
  // waitForFinished() calls below do that work.
  auto finished = [&] {
    int n = 0;
    for (auto& p : copies_) n += p->state() == QProcess::NotRunning;
    return n;
  };
  while (finished() < kCopies - 1 && !deadline.hasExpired()) {
    for (auto& p : copies_) p->waitForFinished(20);
  }
  // Catches both failures: fewer than three finished means several copies run on, four means that
  // none does.
  ASSERT_EQ(finished(), kCopies - 1);
  int running = 0;
  for (int i = 0; i < kCopies; ++i) {
    QProcess& p = *copies_[size_t(i)];
    // Any of the four may win, so the expectations follow the state of each copy and not its start
    // order.
    if (p.state() == QProcess::Running) {
      ++running;
      EXPECT_TRUE(boxesOf(i).isEmpty());
    } else {
      EXPECT_EQ(p.exitCode(), 0);
      EXPECT_EQ(boxesOf(i), kAlreadyRunning);
    }
  }
  EXPECT_EQ(running, 1);
}

// --- the help file shipped with the program ------------------------------------------------

TEST(HelpFileShippedTest, ContentsPageAt1009NamesEveryMenuCommand) {
  const auto file = platform::HelpFile::load(QStringLiteral(DAYLEAF_HELP_SOURCE));
  ASSERT_TRUE(file.has_value());
  const platform::HelpTopic* contents = file->topic(1009);
  ASSERT_NE(contents, nullptr);
  // The contents page links to every other topic, and all topics together name each command
  // of the menus as the menus spell it.
  QString all;
  for (const auto& [context, topic] : file->topics()) {
    all += topic.html;
    // The contents page need not link to itself.
    if (context != 1009) {
      EXPECT_TRUE(contents->html.contains(QStringLiteral("href=\"#%1\"").arg(context))) << context;
    }
  }
  // The topics are HTML, where an ampersand is written as an entity; the menu texts are plain.
  all.replace("&amp;", "&");
  for (const char* command :
       {"Select or Change Password", "Rebuild Indexes (do this often!)", "Print Setup",
        "Print Current Entry Only", "Print From Current Entry Forward - Merged",
        "Print From Current Entry Forward - Separate Pages", "Exit", "Find", "Replace",
        "Spell Check", "Insert Today's Date", "Wrap Text to fit Screen", "Find entry containing...",
        "Find Next Entry", "Contents", "About", "Save", "Cancel", "Hide!"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(command))) << command;
}

TEST(HelpFileShippedTest, BuildPutsItBesideTheProgram) {
  const QString beside =
      QFileInfo(QStringLiteral(DAYLEAF_EXECUTABLE)).absolutePath() + "/DAYLEAF.HLP";
  QFile built(beside), source(QStringLiteral(DAYLEAF_HELP_SOURCE));
  ASSERT_TRUE(built.open(QIODevice::ReadOnly));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  // Compares every byte, so an outdated copy beside the program fails as well as a missing one.
  EXPECT_EQ(built.readAll(), source.readAll());
}

}  // namespace
