// Whole-table encryption, passwords and interrupted rewrites.
#include "support.h"

#include <algorithm>

using namespace xbtest;
using xbase::TApollo;
using xbase::TApolloEnv;
using xbase::TDBMemo;
using xbase::TTable;

namespace {

// Each text contains "secret", so one search of the raw bytes covers all three entries.
const char* kEntries[][2] = {{"20240101", "{\\rtf1 New year secret}"},
                             {"20240214", "{\\rtf1 Valentine secret}"},
                             {"20241224", "{\\rtf1 Christmas secret}"}};

// Every test starts with a plain, open diary of three entries. The deleted-records setting
// outlives the temporary TApolloEnv it is set through, so TearDown puts it back for the tests that
// follow.
class Crypt : public ::testing::Test {
 protected:
  void SetUp() override {
    TApolloEnv().setDeleted(false);
    createDiary(dir.path());
    openDiary(table, apollo, dir.path());
    TApolloEnv().setDeleted(true);
    for (auto& e : kEntries) saveDay(table, apollo, e[0], e[1]);
  }
  void TearDown() override { TApolloEnv().setDeleted(false); }
  // The diary's start-up order: open (building a missing index), order 1, then the password.
  void reopen(const std::string& password) {
    table.close();
    TApolloEnv().setDeleted(false);
    openDiary(table, apollo, dir.path());
    TApolloEnv().setDeleted(true);
    apollo.setPassword(password);
  }
  // Needs an open table with its date order active and the right password set. ASSERT_TRUE leaves
  // only this helper on a missing day; the calling test runs on.
  void expectAllEntries() {
    for (auto& e : kEntries) {
      ASSERT_TRUE(apollo.seek(e[0])) << e[0];
      EXPECT_EQ(table.stringField("DATE").asString(), e[0]);
      EXPECT_EQ(TDBMemo(table, "ENTRY").text(), e[1]);
    }
  }
  // The index is not included: its keys stay readable under encryption, so dates would still be
  // found there.
  std::string tableBytes() {
    return readFile(dir.file("DAYLEAF.DBF")) + readFile(dir.file("DAYLEAF.FPT"));
  }

  // Members are destroyed in reverse order, so the component and the table go before the folder
  // object their files belong to.
  TempDir dir;
  TTable table;
  TApollo apollo{table};
};

TEST_F(Crypt, RoundTripLeavesNoEntryTextOnDisk) {
  apollo.setPassword("Secret 1");
  std::vector<std::uint16_t> codes;
  apollo.setGaugeHook([&](std::uint16_t c) { codes.push_back(c); });
  EXPECT_TRUE(apollo.dbfEncrypt());
  EXPECT_FALSE(codes.empty());
  // Progress arrives as 65536 minus the percentage, so a finished pass ends with 65436.
  EXPECT_EQ(codes.back(), std::uint16_t(65536 - 100));
  EXPECT_TRUE(apollo.isEncrypted());
  std::string disk = tableBytes();
  for (auto& e : kEntries) {
    EXPECT_EQ(disk.find("secret"), std::string::npos);
    EXPECT_EQ(disk.find(e[0]), std::string::npos) << "date in the clear in the table";
  }
  expectAllEntries();
  // Saves under the password stay encrypted.
  saveDay(table, apollo, "20240301", "{\\rtf1 spring secret}");
  EXPECT_EQ(tableBytes().find("spring"), std::string::npos);
  reopen("Secret 1");
  expectAllEntries();
  ASSERT_TRUE(apollo.seek("20240301"));
  EXPECT_EQ(TDBMemo(table, "ENTRY").text(), "{\\rtf1 spring secret}");
  EXPECT_TRUE(apollo.dbfDecrypt());
  EXPECT_FALSE(apollo.isEncrypted());
  EXPECT_NE(tableBytes().find("Valentine secret"), std::string::npos);
  reopen("");
  expectAllEntries();
}

TEST_F(Crypt, NothingToDoAnswersFalse) {
  EXPECT_FALSE(apollo.dbfDecrypt());  // not encrypted
  EXPECT_FALSE(apollo.dbfEncrypt());  // no password
  apollo.setPassword("pw");
  EXPECT_TRUE(apollo.dbfEncrypt());
  EXPECT_FALSE(apollo.dbfEncrypt());  // already encrypted
  expectAllEntries();
}

TEST_F(Crypt, WrongOrMissingPasswordIsAClearErrorAndWritesNothing) {
  apollo.setPassword("right");
  ASSERT_TRUE(apollo.dbfEncrypt());
  // Case and a trailing space count: neither "Right" nor "right " opens what "right" locked.
  for (std::string pw : {"wrong", "", "Right", "right "}) {
    reopen(pw);
    auto before = tableBytes();
    ASSERT_TRUE(apollo.seek("20240214"));  // the index keys stay readable
    try {
      (void)TDBMemo(table, "ENTRY").text();
      FAIL() << "read with \"" << pw << "\"";
    } catch (const xbase::Error& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("DAYLEAF.DBF"), std::string::npos) << what;
      EXPECT_NE(what.find(pw.empty() ? "no password" : "wrong password"), std::string::npos)
          << what;
    }
    EXPECT_THROW(table.stringField("DATE").asString(), xbase::Error);
    EXPECT_THROW(table.edit(), xbase::Error);
    EXPECT_THROW(apollo.dbfDecrypt(), xbase::Error);
    EXPECT_THROW(apollo.dbfReencrypt("other"), xbase::Error);
    // An append is accepted in memory and fails at post; the byte comparison below shows that no
    // half-made record reached the file.
    table.append();
    table.stringField("DATE").setAsString("20250101");
    EXPECT_THROW(table.post(), xbase::Error);
    EXPECT_THROW(apollo.pack(), xbase::Error);
    EXPECT_EQ(tableBytes(), before) << pw;
  }
  reopen("right");
  expectAllEntries();
}

TEST_F(Crypt, PasswordFitsTellsTheRightPasswordWithoutReadingARecord) {
  EXPECT_TRUE(apollo.passwordFits());  // a plain table opens with anything
  apollo.setPassword("right");
  ASSERT_TRUE(apollo.dbfEncrypt());
  for (std::string pw : {"wrong", "", "Right", "right ", " right"}) {
    reopen(pw);
    auto before = tableBytes();
    EXPECT_FALSE(apollo.passwordFits()) << pw;
    EXPECT_FALSE(apollo.passwordFits()) << pw;  // asked again: same answer
    EXPECT_EQ(tableBytes(), before) << pw;
  }
  reopen("right");
  EXPECT_TRUE(apollo.passwordFits());
  expectAllEntries();
  // An empty encrypted table has no record to tell by; the key check still does.
  table.close();
  TempDir empty;
  createDiary(empty.path());
  openDiary(table, apollo, empty.path());
  apollo.setPassword("pw");
  ASSERT_TRUE(apollo.dbfEncrypt());
  table.close();
  openDiary(table, apollo, empty.path());
  // The check follows the password now set: "px" fails and "pw" then fits, without opening the
  // table again.
  apollo.setPassword("px");
  EXPECT_FALSE(apollo.passwordFits());
  apollo.setPassword("pw");
  EXPECT_TRUE(apollo.passwordFits());
}

TEST_F(Crypt, ChangingThePasswordTheWayTheDiaryDoes) {
  apollo.setPassword("old");
  ASSERT_TRUE(apollo.dbfEncrypt());
  apollo.closeIndexes();
  apollo.setPassword("old");
  table.refresh();
  apollo.dbfDecrypt();
  table.refresh();
  // The order matters: the old password has to stay set until decryption is done, and the new one
  // has to be set before encryption begins.
  apollo.setPassword("new");
  table.refresh();
  apollo.dbfEncrypt();
  table.refresh();
  apollo.indexOpen(dir.path() + "dayleaf.cdx");
  apollo.setOrder(1);
  expectAllEntries();
  reopen("old");
  // The seek succeeds under the old password because the index keys are readable; the memo is what
  // tells the two passwords apart.
  ASSERT_TRUE(apollo.seek("20240101"));
  EXPECT_THROW(TDBMemo(table, "ENTRY").text(), xbase::Error);
  reopen("new");
  expectAllEntries();
}

TEST_F(Crypt, ReencryptionGoesFromKeyToKeyInOneRewrite) {
  EXPECT_FALSE(apollo.dbfReencrypt("new"));  // nothing encrypted yet
  EXPECT_FALSE(apollo.isEncrypted());
  apollo.setPassword("old");
  ASSERT_TRUE(apollo.dbfEncrypt());
  const std::string locked = tableBytes();
  EXPECT_THROW(apollo.dbfReencrypt(""), xbase::Error);
  EXPECT_EQ(tableBytes(), locked);
  std::vector<int> percents;
  // Turns a code back into a percentage: 65486 gives 50, and the modulo makes 0 give 0 instead of
  // 65536.
  apollo.setGaugeHook([&](std::uint16_t c) { percents.push_back((65536 - c) % 65536); });
  ASSERT_TRUE(apollo.dbfReencrypt("new"));
  // The hook holds a reference to the local vector, while apollo lives on until after the test
  // body, so it is taken off here.
  apollo.setGaugeHook({});
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  // Decrypting and then encrypting in two passes would report 0 to 100 twice, and the fall back
  // from 100 would break the sorted order.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << "one series";
  EXPECT_TRUE(apollo.isEncrypted());
  EXPECT_EQ(tableBytes().find("secret"), std::string::npos);
  // The new password is the current one: reads and saves go on under it.
  expectAllEntries();
  saveDay(table, apollo, "20240301", "{\\rtf1 spring secret}");
  EXPECT_EQ(tableBytes().find("spring"), std::string::npos);
  reopen("old");
  EXPECT_FALSE(apollo.passwordFits());
  reopen("new");
  expectAllEntries();
  ASSERT_TRUE(apollo.seek("20240301"));
  EXPECT_EQ(TDBMemo(table, "ENTRY").text(), "{\\rtf1 spring secret}");
}

TEST_F(Crypt, PackAndIndexBuildOfAnEncryptedTable) {
  apollo.setPassword("pw");
  ASSERT_TRUE(apollo.dbfEncrypt());
  ASSERT_TRUE(apollo.seek("20240214"));
  table.edit();
  table.stringField("DATE").setAsString("");
  TDBMemo(table, "ENTRY").loadText("");
  table.post();
  table.deleteRecord();
  apollo.closeIndexes();
  fs::remove(dir.file("DAYLEAF.CDX"));
  apollo.pack();
  EXPECT_EQ(table.recordCount(), 2u);
  // The index of an encrypted table is built at start-up before the password
  // is known; its keys are filled in once it is.
  reopen("pw");
  // Entries 0 and 2 are the survivors; entry 1 is the deleted 20240214, which must not come back
  // through the new index.
  for (int i : {0, 2}) {
    ASSERT_TRUE(apollo.seek(kEntries[i][0]));
    EXPECT_EQ(TDBMemo(table, "ENTRY").text(), kEntries[i][1]);
  }
  EXPECT_FALSE(apollo.seek("20240214"));
}

TEST_F(Crypt, StartUpWithAMissingIndexBuildsItOnceThePasswordComes) {
  apollo.setPassword("pw");
  ASSERT_TRUE(apollo.dbfEncrypt());
  table.close();
  // The second pass damages the index that the first pass rebuilt, so the order of the two values
  // matters.
  for (bool dirtyInstead : {false, true}) {
    SCOPED_TRACE(dirtyInstead ? "index marked in progress" : "index missing");
    if (dirtyInstead) {
      std::string cdx = readFile(dir.file("DAYLEAF.CDX"));
      cdx.replace(16, 4, "DLDY");
      writeFile(dir.file("DAYLEAF.CDX"), cdx);
    } else {
      fs::remove(dir.file("DAYLEAF.CDX"));
    }
    // A fresh table component, as at program start: no password yet.
    TTable t;
    TApollo a(t);
    TApolloEnv().setDeleted(false);
    ASSERT_NO_THROW(openDiary(t, a, dir.path()));
    TApolloEnv().setDeleted(true);
    // An error, not false: a false here would look like a day without an entry.
    EXPECT_THROW(a.seek(kEntries[0][0]), xbase::Error);  // keys need the password
    a.setPassword("pw");
    for (auto& e : kEntries) {
      ASSERT_TRUE(a.seek(e[0]));
      EXPECT_EQ(TDBMemo(t, "ENTRY").text(), e[1]);
    }
  }
}

TEST_F(Crypt, AnInterruptedRewriteIsFinishedOrDropped) {
  // Keep the plain files, produce the encrypted ones, then lay them out as a
  // crash at each stage of the swap would leave them.
  table.close();
  std::string plainDbf = readFile(dir.file("DAYLEAF.DBF")),
              plainFpt = readFile(dir.file("DAYLEAF.FPT"));
  openDiary(table, apollo, dir.path());
  apollo.setPassword("pw");
  ASSERT_TRUE(apollo.dbfEncrypt());
  table.close();
  std::string encDbf = readFile(dir.file("DAYLEAF.DBF")),
              encFpt = readFile(dir.file("DAYLEAF.FPT"));
  // The flags tell which files are waiting or already in place. The memo file is swapped first,
  // then the table, and the marker goes last. Without the marker the plain diary must come back;
  // with it the encrypted one must.
  struct Stage {
    const char* what;
    bool marker, newDbf, newFpt, memoSwapped;
    bool encryptedAfter;
  } stages[] = {
      {"new files partly written", false, true, true, false, false},
      {"new files whole, no marker yet", false, true, true, false, false},
      {"marker written", true, true, true, false, true},
      {"memo file swapped", true, true, false, true, true},
      {"both swapped, marker left", true, false, false, true, true},
  };
  for (const auto& s : stages) {
    // A waiting new table means the swap has not reached the table yet, so the old plain one is
    // still in place. In the "memo file swapped" stage that puts a plain table beside an encrypted
    // memo file, which only finishing the swap can reconcile.
    writeFile(dir.file("DAYLEAF.DBF"), s.newDbf ? plainDbf : encDbf);
    writeFile(dir.file("DAYLEAF.FPT"), s.memoSwapped ? encFpt : plainFpt);
    // Leftovers go first, so a failed stage cannot spill into the next; fs::remove accepts a
    // missing file.
    fs::remove(dir.file("DAYLEAF.DBF.new"));
    fs::remove(dir.file("DAYLEAF.FPT.new"));
    fs::remove(dir.file("DAYLEAF.DBF.commit"));
    if (s.newDbf)
      writeFile(dir.file("DAYLEAF.DBF.new"),
                s.marker ? encDbf : encDbf.substr(0, encDbf.size() / 2));
    if (s.newFpt) writeFile(dir.file("DAYLEAF.FPT.new"), encFpt);
    if (s.marker) writeFile(dir.file("DAYLEAF.DBF.commit"), "commit\n");
    SCOPED_TRACE(s.what);
    reopen("pw");
    EXPECT_EQ(apollo.isEncrypted(), s.encryptedAfter);
    expectAllEntries();
    EXPECT_FALSE(fs::exists(dir.file("DAYLEAF.DBF.new")));
    EXPECT_FALSE(fs::exists(dir.file("DAYLEAF.FPT.new")));
    EXPECT_FALSE(fs::exists(dir.file("DAYLEAF.DBF.commit")));
    table.close();
  }
}

// Whole-table passes read the records in runs and the memos through a window of the
// memo file, and gather the new memo file's blocks before writing them. Every memo
// must come through, whatever its size and wherever it lies: a memo longer than the
// window, empty entries, memos laid out in no order, runs of records that end mid-table.
TEST(CryptPasses, EveryMemoComesThroughWhateverItsSizeAndPlace) {
  TempDir dir;
  createDiary(dir.path());
  constexpr int kDays = 7500;  // more than two runs of records
  auto textOf = [](int i) {
    // Days 5, 1002, 1999 and so on have no text and get no memo block.
    if (i % 997 == 5) return std::string();
    // Day 4000 gets 3 MiB; the others get 40 to 939 characters before the closing brace. Day 1
    // gives 7919 % 900 = 719, so 759 plus the brace.
    std::size_t size = i == 4000 ? (3u << 20) : 40 + std::size_t(i * 7919 % 900);
    std::string t = "{\\rtf1 day " + std::to_string(i) + " ";
    while (t.size() < size) t += char('a' + (t.size() * 31 + std::size_t(i)) % 26);
    return t + "}";
  };
  // Eight of the 7500 days match, 17 to 7017, so pack must leave 7492 records.
  auto deleted = [](int i) { return i % 1000 == 17; };
  {
    // Written straight into the public layouts: the memos in a shuffled order of blocks.
    std::string dbf = readFile(dir.file("DAYLEAF.DBF"));
    std::string fpt = readFile(dir.file("DAYLEAF.FPT"));
    // The table header stores its numbers low byte first, the memo header high byte first.
    const std::size_t headerLen = std::uint8_t(dbf[8]) | std::uint8_t(dbf[9]) << 8;
    const std::size_t blockSize = std::uint8_t(fpt[6]) << 8 | std::uint8_t(fpt[7]);
    dbf.resize(headerLen);
    fpt.resize(512);
    std::vector<int> order(kDays);
    for (int i = 0; i < kDays; ++i) order[std::size_t(i)] = i;
    std::uint32_t seed = 12345;
    for (int i = kDays - 1; i > 0; --i) {
      // The index comes from the higher bits, since the low bits of this kind of generator repeat
      // quickly.
      seed = seed * 1103515245u + 12345u;
      std::swap(order[std::size_t(i)], order[(seed >> 8) % std::uint32_t(i + 1)]);
    }
    // Block 0 lies in the memo header, so 0 can stand for a day without a memo.
    std::vector<std::uint32_t> blockOf(kDays, 0);
    for (int i : order) {
      std::string t = textOf(i);
      if (t.empty()) continue;
      blockOf[std::size_t(i)] = std::uint32_t(fpt.size() / blockSize);
      // Eight bytes precede the text: type 1, then its length, both high byte first.
      std::string head(8, '\0');
      head[3] = 1;
      for (int b = 0; b < 4; ++b) head[std::size_t(4 + b)] = char(t.size() >> (24 - 8 * b));
      fpt += head + t;
      // Fills up to the next whole block: day 2 takes 8 + 579 = 587 bytes, which becomes 640 with
      // blocks of 64.
      fpt.resize((fpt.size() + blockSize - 1) / blockSize * blockSize, '\0');
    }
    const std::uint32_t next = std::uint32_t(fpt.size() / blockSize);
    for (int b = 0; b < 4; ++b) fpt[std::size_t(b)] = char(next >> (24 - 8 * b));
    for (int i = 0; i < kDays; ++i) {
      // The pointer is a decimal number, right-aligned in ten characters, or ten blanks for an
      // empty day.
      std::string ptr = blockOf[std::size_t(i)] ? std::to_string(blockOf[std::size_t(i)]) : "";
      dbf += (deleted(i) ? "*" : " ") + dayKey(i) + std::string(10 - ptr.size(), ' ') + ptr;
    }
    dbf += '\x1A';
    // 7500 is 0x1D4C, stored as 4C 1D 00 00.
    for (int b = 0; b < 4; ++b) dbf[std::size_t(4 + b)] = char(kDays >> (8 * b));
    writeFile(dir.file("DAYLEAF.DBF"), dbf);
    writeFile(dir.file("DAYLEAF.FPT"), fpt);
  }
  TTable table;
  TApollo apollo(table);
  // Deleted days are passed over, and the walk stops after five failures so a broken pass does not
  // flood the output.
  auto expectAll = [&](const char* after) {
    SCOPED_TRACE(after);
    int wrong = 0;
    for (int i = 0; i < kDays && wrong < 5; ++i) {
      if (deleted(i)) continue;
      bool found = apollo.seek(dayKey(i));
      if (!found || TDBMemo(table, "ENTRY").text() != textOf(i)) {
        ADD_FAILURE() << "day " << i << (found ? " has another text" : " is missing");
        ++wrong;
      }
    }
  };
  TApolloEnv().setDeleted(true);
  // The records were written without the engine, so finding them by seek depends on this open
  // bringing the index into line.
  openDiary(table, apollo, dir.path());
  expectAll("opened");
  apollo.setPassword("pw");
  ASSERT_TRUE(apollo.dbfEncrypt());
  expectAll("encrypted");
  EXPECT_EQ(readFile(dir.file("DAYLEAF.FPT")).find("{\\rtf1 day 4000 "), std::string::npos);
  ASSERT_TRUE(apollo.dbfDecrypt());
  expectAll("decrypted");
  apollo.pack();
  EXPECT_EQ(table.recordCount(), std::uint32_t(kDays - 8));
  expectAll("packed");
  table.close();
  openDiary(table, apollo, dir.path());
  expectAll("opened again");
  table.close();
  TApolloEnv().setDeleted(false);
}

}  // namespace
