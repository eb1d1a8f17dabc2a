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
    return "begin " + key + " " + v + " " + std::string(2000 + version % 500, '.') + " end " + key + " " + v;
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

// Tells the parent that the child has opened the table and starts working now.
void ready(int fd) {
    char c = 1;
    (void)!::write(fd, &c, 1);
    ::close(fd);
}

// Forks `child`, waits until it is at work, lets it run `us` microseconds, kills it.
template <class F>
void runAndKill(F child, useconds_t us) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(p[0]);
        child(p[1]);
    }
    ::close(p[1]);
    char c = 0;
    ASSERT_EQ(::read(p[0], &c, 1), 1) << "the child failed before it began";
    ::close(p[0]);
    usleep(us);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
}

[[noreturn]] void writer(const std::string& dir, unsigned seed, int readyFd) {
    TApolloEnv().setDeleted(true);
    TTable t;
    TApollo a(t);
    openDiary(t, a, dir);
    ready(readyFd);
    std::mt19937 rng(seed);
    for (int v = 1;; ++v) {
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
        // Kill after a varying time so that rounds stop the writer at different points.
        runAndKill([&](int fd) { writer(dir.path(), unsigned(round), fd); },
                   useconds_t(500 + (round * 1931) % 20000));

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
            EXPECT_TRUE(wholeEntryOf(text, key)) << "round " << round << " day " << key << ": "
                                                 << text.substr(0, 40);
            ++seen[key];
            ASSERT_TRUE(a.seek(key)) << "round " << round << " key " << key;
        }
        for (auto& [k, n] : seen) EXPECT_EQ(n, 1) << "round " << round << " two records for " << k;
        TApolloEnv().setDeleted(false);
        if (now != previous) ++roundsWithChanges;
        previous = std::move(now);
    }
    // The kills must have landed while the writer was saving, not before it began.
    EXPECT_GE(roundsWithChanges, 20);
}

}  // namespace

namespace {

// The rebuild and password change of the diary, over and over, killed at random
// points: afterwards the table opens with the password and every entry is there.
[[noreturn]] void rewriter(const std::string& dir, int readyFd) {
    TTable t;
    TApollo a(t);
    TApolloEnv().setDeleted(false);
    openDiary(t, a, dir);
    TApolloEnv().setDeleted(true);
    a.setPassword("pw");
    ready(readyFd);
    for (;;) {
        a.closeIndexes();
        if (a.isEncrypted())
            a.dbfDecrypt();
        else
            a.dbfEncrypt();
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
    int encryptedRounds = 0;
    for (int round = 0; round < 16; ++round) {
        runAndKill([&](int fd) { rewriter(dir.path(), fd); }, useconds_t(1000 + (round * 79193) % 450000));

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
        encryptedRounds += a.isEncrypted() ? 1 : 0;
        TApolloEnv().setDeleted(false);
    }
    // The kills fell while the table was being rewritten both ways.
    EXPECT_GT(encryptedRounds, 0);
    EXPECT_LT(encryptedRounds, 16);
}

}  // namespace
