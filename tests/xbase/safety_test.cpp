// What the engine writes: who may read it, what it never follows or overwrites,
// and what becomes of a rewrite that fails half way.
#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace xbtest;
using xbase::FileOp;
using xbase::TApollo;
using xbase::TApolloEnv;
using xbase::TDBMemo;
using xbase::TTable;

namespace {

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
// EXPECT is used because ASSERT cannot return from a function that yields a value.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return unsigned(st.st_mode & 07777);
}

// Starts each test with five days whose text follows from their number, so that daysFound can
// check contents as well as presence.
class Written : public OpenDiaryTest {
 protected:
  void SetUp() override {
    OpenDiaryTest::SetUp();
    for (int i = 0; i < 5; ++i) saveDay(table, apollo, dayKey(i), "entry " + std::to_string(i));
  }
  void TearDown() override {
    // The injected fault is set through a free function and would outlive the test. It is cleared
    // first, so that the base class can finish its own work on the files.
    xbase::failFileOpAfter(FileOp::Write, -1);
    OpenDiaryTest::TearDown();
  }
  // A missing day only lowers the count, so a test that deleted one expects 4. A day that is found
  // with the wrong text fails at once.
  int daysFound() {
    int n = 0;
    for (int i = 0; i < 5; ++i)
      if (apollo.seek(dayKey(i))) {
        EXPECT_EQ(TDBMemo(table, "ENTRY").text(), "entry " + std::to_string(i));
        ++n;
      }
    return n;
  }
};

TEST_F(Written, NewFilesAreTheOwnersAloneAndRewritesKeepThePermissionsFound) {
  for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT", "DAYLEAF.CDX"})
    EXPECT_EQ(modeOf(dir.file(f)), 0600u) << f;
  // A user who shares the diary with a group keeps that through pack and encryption.
  for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT"}) ::chmod(dir.file(f).c_str(), 0640);
  apollo.pack();
  for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT"}) EXPECT_EQ(modeOf(dir.file(f)), 0640u) << f;
  apollo.setPassword("pw");
  ASSERT_TRUE(apollo.dbfEncrypt());
  for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT"}) EXPECT_EQ(modeOf(dir.file(f)), 0640u) << f;
  // A damaged index is replaced by one with its permissions.
  table.close();
  ::chmod(dir.file("DAYLEAF.CDX").c_str(), 0644);
  writeFile(dir.file("DAYLEAF.CDX"), "garbage");
  openDiary(table, apollo, dir.path());
  apollo.setPassword("pw");
  // The open may already have replaced the damaged index; it is built here only if the tag is
  // absent. The password comes first because the table is encrypted by now.
  if (apollo.tagArea("DATE") == 0) apollo.indexOn("", "DATE", "date", 0, false, "");
  EXPECT_EQ(modeOf(dir.file("DAYLEAF.CDX")), 0644u);
  EXPECT_EQ(daysFound(), 5);
}

TEST_F(Written, ALinkPlantedUnderATemporaryNameIsNeverFollowed) {
  TempDir elsewhere;
  const std::string victim = elsewhere.file("victim");
  writeFile(victim, "keep me");
  // The pack builds its new files under these names. Writing through either link would overwrite
  // the victim.
  fs::create_symlink(victim, dir.file("DAYLEAF.DBF.new"));
  fs::create_symlink(victim, dir.file("DAYLEAF.FPT.new"));
  apollo.pack();
  EXPECT_EQ(readFile(victim), "keep me");
  EXPECT_EQ(daysFound(), 5);
  // exists follows links and the victim is still there, so a link left in place would make this
  // true.
  EXPECT_FALSE(fs::exists(dir.file("DAYLEAF.DBF.new")));
}

TEST_F(Written, PackLeavesTheDataSetOnARecordThatExists) {
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(apollo.seek(dayKey(i)));
    table.deleteRecord();
  }
  ASSERT_TRUE(apollo.seek(dayKey(4)));
  // The position is about to vanish: after the pack the only record left is number 1, and the
  // cursor must move there with its day and memo intact.
  ASSERT_EQ(table.recNo(), 5u);
  ASSERT_NO_THROW(apollo.pack());
  EXPECT_EQ(table.recordCount(), 1u);
  EXPECT_EQ(table.recNo(), 1u);
  EXPECT_EQ(table.stringField("DATE").asString(), dayKey(4));
  EXPECT_EQ(TDBMemo(table, "ENTRY").text(), "entry 4");
}

TEST_F(Written, EveryWriteRefusesAPasswordThatFailedTheKeyCheck) {
  apollo.setPassword("right");
  ASSERT_TRUE(apollo.dbfEncrypt());
  table.close();
  openDiary(table, apollo, dir.path());
  apollo.setPassword("wrong");
  const std::string dbf = readFile(dir.file("DAYLEAF.DBF")),
                    fpt = readFile(dir.file("DAYLEAF.FPT"));
  ASSERT_TRUE(apollo.seek(dayKey(2)));  // the keys are readable without the password
  EXPECT_THROW(table.deleteRecord(), xbase::Error);
  EXPECT_THROW(table.edit(), xbase::Error);
  EXPECT_THROW(apollo.pack(), xbase::Error);
  // The append itself is accepted and the refusal comes at the post. The cancel then drops the
  // pending record, so the table can be used again.
  table.append();
  EXPECT_THROW(table.post(), xbase::Error);
  table.cancel();
  // Compared byte for byte, so even a partial write before the exception would show.
  EXPECT_EQ(readFile(dir.file("DAYLEAF.DBF")), dbf);
  EXPECT_EQ(readFile(dir.file("DAYLEAF.FPT")), fpt);
  apollo.setPassword("right");
  EXPECT_EQ(daysFound(), 5);
}

TEST_F(Written, AFailureAfterTheRenamesOfARewriteLeavesTheTableOnItsNewFiles) {
  ASSERT_TRUE(apollo.seek(dayKey(0)));
  table.deleteRecord();
  // Removing the rewrite's marker, the last step, fails.
  xbase::failFileOpAfter(FileOp::Remove, 0);
  EXPECT_THROW(apollo.pack(), xbase::Error);
  // The pack has thrown, yet its result counts: five records less the deleted one. The next save
  // must go to the new files, or it would be lost at the reopen.
  EXPECT_EQ(table.recordCount(), 4u);
  saveDay(table, apollo, dayKey(9), "after the pack");
  reopen();
  EXPECT_FALSE(fs::exists(dir.file("DAYLEAF.DBF.commit")));
  // Only days 0 to 4 are looked for, so day 9 does not add to the count.
  EXPECT_EQ(daysFound(), 4);
  ASSERT_TRUE(apollo.seek(dayKey(9)));
  EXPECT_EQ(TDBMemo(table, "ENTRY").text(), "after the pack");
}

TEST_F(Written, AFailureBetweenTheRenamesStopsEveryWriteUntilTheNextOpenFinishesIt) {
  ASSERT_TRUE(apollo.seek(dayKey(0)));
  table.deleteRecord();
  // The memo file is replaced, the table file is not.
  xbase::failFileOpAfter(FileOp::Rename, 1);
  EXPECT_THROW(apollo.pack(), xbase::Error);
  // Memo and table come from different sides of the pack here, so a save would join files that do
  // not match. The error has to tell the user what to do.
  try {
    saveDay(table, apollo, dayKey(9), "lost?");
    ADD_FAILURE() << "saved";
  } catch (const xbase::Error& e) {
    EXPECT_NE(std::string(e.what()).find("open it again"), std::string::npos) << e.what();
  }
  reopen();
  EXPECT_FALSE(fs::exists(dir.file("DAYLEAF.DBF.commit")));
  // Four shows that the reopen completed the pack and that the refused save left no record behind.
  EXPECT_EQ(table.recordCount(), 4u);
  EXPECT_EQ(daysFound(), 4);
  saveDay(table, apollo, dayKey(9), "saved");
  reopen();
  ASSERT_TRUE(apollo.seek(dayKey(9)));
  EXPECT_EQ(TDBMemo(table, "ENTRY").text(), "saved");
}

TEST(ErrorText, NamesTheIndexItselfNotTheFileItIsBuiltUnder) {
  TempDir dir;
  {
    TTable t;
    TApollo a(t);
    ASSERT_TRUE(a.createNew(dir.file("DAYLEAF.DBF"), 2, 2));
    // The field is called DAY, so the first case's key over "date" names nothing in this table,
    // while "day" in the second is valid and gets as far as writing.
    a.createField("DAY", "C", 8, 0);
    a.createField("ENTRY", "M", 10, 0);
    ASSERT_TRUE(a.createExec());
  }
  TTable t;
  TApollo a(t);
  t.setTableName("DAYLEAF.DBF");
  t.setDatabaseName(dir.path());
  t.open();
  const struct {
    const char* what;
    const char* expr;
    std::function<void()> arrange;
    const char* says;
  } cases[] = {
      {"a key over a field the table lacks", "date", [] {},
       "DAYLEAF.CDX: tag DATE does not match its table"},
      {"a write that fails", "day", [] { xbase::failFileOpAfter(FileOp::Write, 0); },
       "DAYLEAF.CDX: injected fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Run just before the build, so that the first write to fail is one made by indexOn.
    c.arrange();
    try {
      a.indexOn("", "DATE", c.expr, 0, false, "");
      ADD_FAILURE() << "built";
    } catch (const xbase::Error& e) {
      std::string why = e.what();
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
      EXPECT_EQ(why.find(".new"), std::string::npos) << why;
    }
    // There is no fixture here to clear the fault, so it is done before the next case. A failed
    // build must leave neither the temporary file nor an index.
    xbase::failFileOpAfter(FileOp::Write, -1);
    EXPECT_FALSE(fs::exists(dir.file("DAYLEAF.CDX.new")));
    EXPECT_FALSE(fs::exists(dir.file("DAYLEAF.CDX")));
  }
}

}  // namespace
