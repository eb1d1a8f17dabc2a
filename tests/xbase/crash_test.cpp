// A writer killed at any point of a save leaves each day with its old or its new entry.
#include "support.h"

#include <csignal>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace xbtest;
using xbase::TApollo;
using xbase::TApolloEnv;
using xbase::TDBMemo;
using xbase::TTable;

namespace {

constexpr int kDays = 12;

std::string entryFor(const std::string& key, int version) {
  std::string v = std::to_string(version);
  return "begin " + key + " " + v + " " + std::string(2000 + version % 500, '.') + " end " + key +
         " " + v;
}

// True when `text` is a whole entry written for `key`.
bool wholeEntryOf(const std::string& text, const std::string& key) {
  std::string head = "begin " + key + " ";
  if (text.rfind(head, 0) != 0) return false;
  auto sp = text.find(' ', head.size());
  if (sp == std::string::npos) return false;
  int version = std::stoi(text.substr(head.size(), sp - head.size()));
  return text == entryFor(key, version);
}

// Tells the parent that the child has finished one more step of its work.
void stepDone(int fd) {
  char c = 1;
  (void)!::write(fd, &c, 1);
}

// Forks `child`, waits until it has finished `steps` steps of its work and kills it at
// once, wherever in the next step it is: the kill always falls inside the work, however
// fast or slow the machine. The deterministic walk over every single change point lives in
// stop_walk_test.cpp; this is the real thing, SIGKILL with the kernel's own timing.
template <class F>
void runAndKill(F child, int steps) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(p[0]);
    child(p[1]);
  }
  ::close(p[1]);
  for (int i = 0; i < steps; ++i) {
    char c = 0;
    ASSERT_EQ(::read(p[0], &c, 1), 1) << "the child failed after " << i << " steps";
  }
  kill(pid, SIGKILL);
  ::close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
}

[[noreturn]] void writer(const std::string& dir, unsigned seed, int stepFd) {
  TApolloEnv().setDeleted(true);
  TTable t;
  TApollo a(t);
  openDiary(t, a, dir);
  std::mt19937 rng(seed);
  // Versions never repeat across rounds, so every finished save changes what is stored.
  for (int v = int(seed) * 100000 + 1;; ++v) {
    std::string key = dayKey(int(rng() % kDays) * 30);
    if (rng() % 8 == 0 && a.seek(key)) {
      // Emptying a day deletes it.
      t.edit();
      t.stringField("DATE").setAsString("");
      TDBMemo(t, "ENTRY").loadText("");
      t.post();
      t.deleteRecord();
    } else {
      saveDay(t, a, key, entryFor(key, v));
    }
    stepDone(stepFd);
  }
}

TEST(Crash, KilledWriterLeavesOldOrNewEntries) {
  TempDir dir;
  createDiary(dir.path());
  {
    TTable t;
    TApollo a(t);
    openDiary(t, a, dir.path());
    for (int d = 0; d < kDays; ++d) saveDay(t, a, dayKey(d * 30), entryFor(dayKey(d * 30), 0));
  }
  std::map<std::string, std::string> previous;
  int roundsWithChanges = 0;
  for (int round = 0; round < 40; ++round) {
    // Each round lets the writer finish a different number of saves, then kills it
    // inside the next one.
    runAndKill([&](int fd) { writer(dir.path(), unsigned(round + 1), fd); }, 1 + (round * 7) % 23);

    TApolloEnv().setDeleted(false);
    TTable t;
    TApollo a(t);
    ASSERT_NO_THROW(openDiary(t, a, dir.path())) << "round " << round;
    TApolloEnv().setDeleted(true);
    std::map<std::string, int> seen;
    std::map<std::string, std::string> now;
    for (t.first(); !t.eof(); t.next()) {
      std::string key = t.stringField("DATE").asString();
      std::string text = TDBMemo(t, "ENTRY").text();
      if (!key.empty()) now[key] = text;
      if (key.empty()) {
        // A blank record is an add cut short or a deleted day: it holds no entry.
        EXPECT_TRUE(text.empty()) << "round " << round;
        continue;
      }
      EXPECT_TRUE(wholeEntryOf(text, key))
          << "round " << round << " day " << key << ": " << text.substr(0, 40);
      ++seen[key];
      ASSERT_TRUE(a.seek(key)) << "round " << round << " key " << key;
    }
    for (auto& [k, n] : seen) EXPECT_EQ(n, 1) << "round " << round << " two records for " << k;
    TApolloEnv().setDeleted(false);
    if (now != previous) ++roundsWithChanges;
    previous = std::move(now);
  }
  // Every round finished at least one save (or emptied a day) before the kill.
  EXPECT_EQ(roundsWithChanges, 40);
}

}  // namespace

namespace {

// The rebuild and password change of the diary, over and over, killed at random
// points: afterwards the table opens with the password and every entry is there.
[[noreturn]] void rewriter(const std::string& dir, int stepFd) {
  TTable t;
  TApollo a(t);
  TApolloEnv().setDeleted(false);
  openDiary(t, a, dir);
  TApolloEnv().setDeleted(true);
  a.setPassword("pw");
  stepDone(stepFd);  // open, at work from here on
  for (;;) {
    a.closeIndexes();
    if (a.isEncrypted())
      a.dbfDecrypt();
    else
      a.dbfEncrypt();
    stepDone(stepFd);
    a.indexOpen(dir + "DAYLEAF.CDX");
    TApolloEnv().setDeleted(false);
    std::string name = a.indexName(1);
    if (!name.empty()) {
      a.closeIndexes();
      fs::remove(name);
    }
    a.pack();
    a.indexOn("", "DATE", "date", 0, false, "");
    a.setOrder(a.tagArea("DATE"));
    TApolloEnv().setDeleted(true);
    stepDone(stepFd);
  }
}

TEST(Crash, KilledRewritesLeaveAReadableTable) {
  TempDir dir;
  createDiary(dir.path());
  constexpr int kEntries = 800;
  {
    TApolloEnv().setDeleted(true);
    TTable t;
    TApollo a(t);
    openDiary(t, a, dir.path());
    for (int d = 0; d < kEntries; ++d) saveDay(t, a, dayKey(d), entryFor(dayKey(d), d));
    // Deleted days for the pack to drop.
    for (int d = 0; d < 40; ++d) {
      t.append();
      t.post();
      t.deleteRecord();
    }
    TApolloEnv().setDeleted(false);
  }
  for (int round = 0; round < 16; ++round) {
    // Killed inside the encryption change or inside the pack and index rebuild, in turn.
    runAndKill([&](int fd) { rewriter(dir.path(), fd); }, round % 2 == 0 ? 1 : 2);

    TApolloEnv().setDeleted(false);
    TTable t;
    TApollo a(t);
    try {
      openDiary(t, a, dir.path());
    } catch (const xbase::Error& e) {
      FAIL() << "round " << round << ": " << e.what();
    }
    TApolloEnv().setDeleted(true);
    a.setPassword("pw");
    for (int d = 0; d < kEntries; d += 37) {
      ASSERT_TRUE(a.seek(dayKey(d))) << "round " << round << " day " << d;
      EXPECT_EQ(TDBMemo(t, "ENTRY").text(), entryFor(dayKey(d), d)) << "round " << round;
    }
    int n = 0;
    for (t.first(); !t.eof(); t.next()) ++n;
    EXPECT_EQ(n, kEntries) << "round " << round;
    TApolloEnv().setDeleted(false);
  }
}

}  // namespace
