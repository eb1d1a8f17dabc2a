// Whole-table encryption, passwords and interrupted rewrites.
#include "support.h"

using namespace xbtest;
using xbase::TApollo;
using xbase::TApolloEnv;
using xbase::TDBMemo;
using xbase::TTable;

namespace {

const char* kEntries[][2] = {{"20240101", "{\\rtf1 New year secret}"},
                             {"20240214", "{\\rtf1 Valentine secret}"},
                             {"20241224", "{\\rtf1 Christmas secret}"}};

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
  void expectAllEntries() {
    for (auto& e : kEntries) {
      ASSERT_TRUE(apollo.seek(e[0])) << e[0];
      EXPECT_EQ(table.stringField("DATE").asString(), e[0]);
      EXPECT_EQ(TDBMemo(table, "ENTRY").text(), e[1]);
    }
  }
  std::string tableBytes() {
    return readFile(dir.file("DAYLEAF.DBF")) + readFile(dir.file("DAYLEAF.FPT"));
  }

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
  apollo.setPassword("new");
  table.refresh();
  apollo.dbfEncrypt();
  table.refresh();
  apollo.indexOpen(dir.path() + "dayleaf.cdx");
  apollo.setOrder(1);
  expectAllEntries();
  reopen("old");
  ASSERT_TRUE(apollo.seek("20240101"));
  EXPECT_THROW(TDBMemo(table, "ENTRY").text(), xbase::Error);
  reopen("new");
  expectAllEntries();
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
    writeFile(dir.file("DAYLEAF.DBF"), s.newDbf ? plainDbf : encDbf);
    writeFile(dir.file("DAYLEAF.FPT"), s.memoSwapped ? encFpt : plainFpt);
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

}  // namespace
