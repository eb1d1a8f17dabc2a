// Damaged or truncated tables and memo files give a clear error on open and are left
// as they were (damaged indexes are rebuilt: see the damaged-folder table).
#include "support.h"

using namespace xbtest;
using xbase::TApollo;
using xbase::TApolloEnv;
using xbase::TDBMemo;
using xbase::TTable;

namespace {

// One way to spoil one file: `change` edits its bytes in memory, and the error text must contain
// `named`.
struct Damage {
  const char* what;
  const char* file;
  std::function<void(std::string&)> change;
  const char* named;  // the file the message names
};

class Damaged : public ::testing::Test {
 protected:
  void SetUp() override {
    createDiary(dir.path());
    TTable t;
    TApollo a(t);
    openDiary(t, a, dir.path());
    for (int i = 0; i < 300; ++i) saveDay(t, a, dayKey(i), "entry " + std::to_string(i));
  }
  TempDir dir;
};

TEST_F(Damaged, FilesGiveAClearErrorOnOpenAndStayUntouched) {
  // Cutting 40 bytes takes more than the last record, so it is not mended as a torn end. Setting
  // byte 7 to 0x40 turns the count of 300 into 1073742124. Byte 96 follows the 32-byte header and
  // two 32-byte field entries, where the list should end.
  const Damage cases[] = {
      {"table cut inside the records", "DAYLEAF.DBF",
       [](std::string& s) { s.resize(s.size() - 40); }, "DAYLEAF.DBF"},
      {"table cut inside the header", "DAYLEAF.DBF", [](std::string& s) { s.resize(50); },
       "DAYLEAF.DBF"},
      {"table of zero bytes", "DAYLEAF.DBF", [](std::string& s) { s.clear(); }, "DAYLEAF.DBF"},
      {"table version byte", "DAYLEAF.DBF", [](std::string& s) { s[0] = 'X'; }, "DAYLEAF.DBF"},
      {"record count too large", "DAYLEAF.DBF", [](std::string& s) { s[7] = 0x40; }, "DAYLEAF.DBF"},
      {"field list unterminated", "DAYLEAF.DBF", [](std::string& s) { s[96] = 'A'; },
       "DAYLEAF.DBF"},
      {"memo cut inside its header", "DAYLEAF.FPT", [](std::string& s) { s.resize(100); },
       "DAYLEAF.FPT"},
      {"memo block size zero", "DAYLEAF.FPT", [](std::string& s) { s[6] = s[7] = 0; },
       "DAYLEAF.FPT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file(c.file);
    // Kept to put the file back after the case, so that each case meets one damage only.
    std::string good = readFile(path);
    std::string bad = good;
    c.change(bad);
    writeFile(path, bad);
    TTable t;
    t.setTableName("DAYLEAF.DBF");
    t.setDatabaseName(dir.path());
    try {
      t.open();
      ADD_FAILURE() << "opened";
    } catch (const xbase::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    // A failed open must leave the table closed, and the file must still hold the damaged bytes,
    // not an attempted mend.
    EXPECT_FALSE(t.active());
    EXPECT_EQ(readFile(path), bad);
    writeFile(path, good);
  }
}

TEST_F(Damaged, ABadMemoBlockIsReportedWhenRead) {
  std::string fpt = readFile(dir.file("DAYLEAF.FPT"));
  // The first entry's block claims to run far past the end of the file.
  fpt[512 + 4] = 0x7f;
  writeFile(dir.file("DAYLEAF.FPT"), fpt);
  TTable t;
  TApollo a(t);
  openDiary(t, a, dir.path());
  ASSERT_TRUE(a.seek(dayKey(0)));
  EXPECT_THROW(TDBMemo(t, "ENTRY").text(), xbase::Error);
  // The damage stays with its own entry: the neighbour still reads, and nothing is written back.
  ASSERT_TRUE(a.seek(dayKey(1)));
  EXPECT_EQ(TDBMemo(t, "ENTRY").text(), "entry 1");
  t.close();
  EXPECT_EQ(readFile(dir.file("DAYLEAF.FPT")), fpt);
}

TEST_F(Damaged, AMissingMemoFileIsNamed) {
  fs::remove(dir.file("DAYLEAF.FPT"));
  TTable t;
  expectOpenFails(t, dir.path(), "DAYLEAF.FPT");
}

}  // namespace

namespace {

TEST(MemoHeader, ALaggingFreePointerNeverLetsNewBlocksOverwriteOldOnes) {
  TempDir dir;
  createDiary(dir.path());
  {
    TTable t;
    TApollo a(t);
    openDiary(t, a, dir.path());
    saveDay(t, a, "20240101", std::string(1000, 'a'));
  }
  // Wind the header's free-block pointer back to the first block.
  std::string fpt = readFile(dir.file("DAYLEAF.FPT"));
  fpt[0] = fpt[1] = fpt[2] = 0;
  // With 64-byte blocks, 8 is the block right behind the 512-byte header. The first entry takes
  // 1008 bytes from there, blocks 8 to 23, so trusting this pointer would put "second" over its
  // start.
  fpt[3] = 8;
  writeFile(dir.file("DAYLEAF.FPT"), fpt);
  TTable t;
  TApollo a(t);
  openDiary(t, a, dir.path());
  saveDay(t, a, "20240102", "second");
  ASSERT_TRUE(a.seek("20240101"));
  EXPECT_EQ(TDBMemo(t, "ENTRY").text(), std::string(1000, 'a'));
}

}  // namespace

namespace {

TEST(FailedOpen, ReleasesTheTableForTheNextTry) {
  TempDir dir;
  createDiary(dir.path());
  std::string fpt = readFile(dir.file("DAYLEAF.FPT"));
  fs::remove(dir.file("DAYLEAF.FPT"));
  TTable t;
  t.setTableName("DAYLEAF.DBF");
  t.setDatabaseName(dir.path());
  EXPECT_THROW(t.open(), xbase::Error);
  writeFile(dir.file("DAYLEAF.FPT"), fpt);
  // The same table object opens once the memo file is back, so the failed try must not have left
  // it half open.
  EXPECT_NO_THROW(t.open());
  EXPECT_TRUE(t.active());
}

}  // namespace
