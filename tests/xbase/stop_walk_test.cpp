// Every change an operation makes to the disk is a point where the machine can stop.
// Each operation is run again and again in a child process that the engine's file layer
// ends just before its first change, then its second, and so on until the operation
// runs through: after every stop the folder opens on the old state or on the new one,
// never on a mix, and never locked out.
#include "support.h"

#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace xbtest;
using xbase::TApollo;
using xbase::TApolloEnv;
using xbase::TDBMemo;
using xbase::TTable;

namespace {

const std::string kPassword = "Walk 8ch";
const std::string kNewPassword = "Walk 9ch";

struct State {
  bool encrypted = false;
  std::string password;  // the one that opens an encrypted table
  int records = 0;       // deleted ones included
  std::map<std::string, std::string> entries;
  bool operator==(const State&) const = default;
};

std::string describe(const State& s) {
  std::string out = std::string(s.encrypted ? "encrypted under \"" + s.password + "\"" : "plain") +
                    ", " + std::to_string(s.records) + " records:";
  for (const auto& [k, v] : s.entries) out += " " + k + "=" + v.substr(7, 18);
  return out;
}

// What a user would find on opening the folder: every visible day's entry, each reached
// through the index.
State stateOf(const std::string& dir) {
  State s;
  TApolloEnv().setDeleted(false);
  TTable t;
  TApollo a(t);
  openDiary(t, a, dir);
  s.encrypted = a.isEncrypted();
  if (s.encrypted) {
    for (const std::string& p : {kPassword, kNewPassword}) {
      a.setPassword(p);
      if (a.passwordFits()) {
        s.password = p;
        break;
      }
    }
  }
  for (t.first(); !t.eof(); t.next()) ++s.records;
  TApolloEnv().setDeleted(true);
  for (t.first(); !t.eof(); t.next()) {
    const std::string key = t.stringField("DATE").asString();
    if (!key.empty()) s.entries[key] = TDBMemo(t, "ENTRY").text();
  }
  for (const auto& [key, text] : s.entries) {
    EXPECT_TRUE(a.seek(key)) << key;
    EXPECT_EQ(t.stringField("DATE").asString(), key);
    EXPECT_EQ(TDBMemo(t, "ENTRY").text(), text) << key;
  }
  TApolloEnv().setDeleted(false);
  return s;
}

std::string entry(int day, int version) {
  return "{\\rtf1 day " + std::to_string(day) + " version " + std::to_string(version) + " " +
         std::string(300 + day * 37, 'a' + char(day % 26)) + "}";
}

// Twelve days and three deleted records, encrypted under kPassword when asked.
void makeDiary(const std::string& dir, bool encrypted) {
  createDiary(dir);
  TApolloEnv().setDeleted(false);
  TTable t;
  TApollo a(t);
  openDiary(t, a, dir);
  TApolloEnv().setDeleted(true);
  for (int d = 0; d < 12; ++d) saveDay(t, a, dayKey(d * 11), entry(d, 0));
  for (int i = 0; i < 3; ++i) {
    t.append();
    t.post();
    t.deleteRecord();
  }
  if (encrypted) {
    a.setPassword(kPassword);
    ASSERT_TRUE(a.dbfEncrypt());
  }
  TApolloEnv().setDeleted(false);
}

// A day stored as the diary stores it: one post, of a record that is whole.
void storeDay(TTable& t, TApollo& a, const std::string& key, const std::string& text) {
  if (a.seek(key))
    t.edit();
  else
    t.append();
  t.stringField("DATE").setAsString(key);
  TDBMemo(t, "ENTRY").loadText(text);
  t.post();
}

void emptyDay(TTable& t, TApollo& a, const std::string& key) {
  if (!a.seek(key)) throw xbase::Error("no record for " + key);
  t.edit();
  t.stringField("DATE").setAsString("");
  TDBMemo(t, "ENTRY").loadText("");
  t.post();
  t.deleteRecord();
}

using Operation = std::function<void(TTable&, TApollo&, const std::string& dir)>;

// Runs `op` on a copy of `fixture` in a child that stops before change number `stopAt`.
// Answers the child's exit code: kStoppedExitCode when it was stopped, 0 when the
// operation ran through, anything else when it failed.
int runStoppedAt(const std::string& dir, const Operation& op, long stopAt) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    try {
      TApolloEnv().setDeleted(false);
      TTable t;
      TApollo a(t);
      openDiary(t, a, dir);
      if (a.isEncrypted()) a.setPassword(kPassword);
      TApolloEnv().setDeleted(true);
      xbase::stopProcessBeforeFileChange(stopAt);
      op(t, a, dir);
      t.close();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void copyFolder(const std::string& from, const std::string& to) {
  for (const auto& e : fs::directory_iterator(from))
    fs::copy(e.path(), fs::path(to) / e.path().filename());
}

struct Case {
  const char* name;
  bool encrypted;
  Operation op;
  bool locked = false;  // no entry may reach any file of the folder in the clear
};

// A word of every entry, found in the clear in a file of `dir` (stopped work's files too).
std::string plainEntryIn(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && readFile(e.path().string()).find(" version ") != std::string::npos)
      return e.path().filename().string();
  return {};
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StopWalk : public ::testing::TestWithParam<Case> {};

TEST_P(StopWalk, EveryStopLeavesTheOldOrTheNewState) {
  const Case& c = GetParam();
  TempDir fixture;
  makeDiary(fixture.path(), c.encrypted);
  const State before = stateOf(fixture.path());

  std::optional<State> after;
  long stops = 0;
  for (long n = 0; !after; ++n) {
    ASSERT_LT(n, 20000) << "the operation never ran through";
    TempDir dir;
    copyFolder(fixture.path(), dir.path());
    const int code = runStoppedAt(dir.path(), c.op, n);
    ASSERT_TRUE(code == xbase::kStoppedExitCode || code == 0)
        << "stopped before change " << n << ": the operation failed (" << code << ")";
    if (c.locked)
      EXPECT_EQ(plainEntryIn(dir.path()), "")
          << "stopped before change " << n << ": an entry in the clear";
    State now;
    try {
      now = stateOf(dir.path());
    } catch (const xbase::Error& e) {
      FAIL() << "after a stop before change " << n << " the folder does not open: " << e.what();
    }
    if (code == 0) {
      after = now;
      break;
    }
    ++stops;
    // The new state is known only once the operation has run through; until then every
    // stop is checked against the old state or a state that is whole in itself.
    if (now != before) {
      TempDir done;
      copyFolder(fixture.path(), done.path());
      ASSERT_EQ(runStoppedAt(done.path(), c.op, -1), 0);
      EXPECT_EQ(now, stateOf(done.path())) << "stopped before change " << n << ": a mix\n  got    "
                                           << describe(now) << "\n  before " << describe(before);
    }
  }
  EXPECT_GT(stops, 0) << "the operation changed nothing on disk";
  EXPECT_NE(*after, before) << "the operation had no effect";
}

INSTANTIATE_TEST_SUITE_P(
    DiaryOperations, StopWalk,
    ::testing::Values(Case{"SaveOverADay", false,
                           [](TTable& t, TApollo& a, const std::string&) {
                             storeDay(t, a, dayKey(22), entry(2, 1));
                           }},
                      Case{"SaveANewDay", false,
                           [](TTable& t, TApollo& a, const std::string&) {
                             storeDay(t, a, dayKey(500), entry(20, 1));
                           }},
                      Case{"EmptyADay", false,
                           [](TTable& t, TApollo& a, const std::string&) {
                             emptyDay(t, a, dayKey(33));
                           }},
                      Case{"PackWithTheIndexOpen", false,
                           [](TTable&, TApollo& a, const std::string&) { a.pack(); }},
                      Case{"PackThenBuildTheIndexAnew", false,
                           [](TTable&, TApollo& a, const std::string&) {
                             a.closeIndexes();
                             a.pack();
                             a.indexOn("", "DATE", "date", 0, false, "");
                             a.setOrder(a.tagArea("DATE"));
                           }},
                      Case{"Encrypt", false,
                           [](TTable&, TApollo& a, const std::string&) {
                             a.setPassword(kPassword);
                             if (!a.dbfEncrypt()) throw xbase::Error("nothing encrypted");
                           }},
                      Case{"Decrypt", true,
                           [](TTable&, TApollo& a, const std::string&) {
                             if (!a.dbfDecrypt()) throw xbase::Error("nothing decrypted");
                           }},
                      Case{"Reencrypt", true,
                           [](TTable&, TApollo& a, const std::string&) {
                             if (!a.dbfReencrypt(kNewPassword))
                               throw xbase::Error("nothing re-encrypted");
                           },
                           true},
                      Case{"SaveInAnEncryptedDiary", true,
                           [](TTable& t, TApollo& a, const std::string&) {
                             storeDay(t, a, dayKey(44), entry(4, 1));
                           },
                           true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
