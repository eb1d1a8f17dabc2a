// The table component: creation, opening, fields, memo, editing, moves and seeks.
#include "support.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace xbtest;
using xbase::TApollo;
using xbase::TApolloEnv;
using xbase::TDBMemo;
using xbase::TTable;

namespace {

// Runs on the open, empty table that OpenDiaryTest prepares, with deleted records hidden. The two
// readers answer for whatever record the table stands on at the moment, so their result changes
// with every seek or move. The casts are needed because TDBMemo and stringField take a non-const
// table, while the readers are const.
class Diary : public OpenDiaryTest {
 protected:
  std::string entry() const { return TDBMemo(const_cast<TTable&>(table), "ENTRY").text(); }
  std::string date() const { return const_cast<TTable&>(table).stringField("DATE").asString(); }
};

TEST_F(Diary, FreshTableHasItsIndexAndFindsNothing) {
  EXPECT_TRUE(fs::exists(dir.file("DAYLEAF.DBF")));
  EXPECT_TRUE(fs::exists(dir.file("DAYLEAF.FPT")));
  EXPECT_TRUE(fs::exists(dir.file("DAYLEAF.CDX")));
  EXPECT_EQ(apollo.tagArea("DATE"), 1);
  EXPECT_EQ(apollo.tagArea("date"), 1);
  EXPECT_EQ(apollo.indexName(1), dir.path() + "DAYLEAF.CDX");
  EXPECT_EQ(apollo.indexName(2), "");
  // On an empty table a failed seek has no last record to stand on: both ends are reported at
  // once, the record number is 0 and fields read as "".
  EXPECT_FALSE(apollo.seek("20240115"));
  EXPECT_TRUE(table.eof());
  EXPECT_TRUE(table.bof());
  EXPECT_EQ(table.recNo(), 0u);
  EXPECT_EQ(entry(), "");
  EXPECT_EQ(date(), "");
  table.first();
  EXPECT_TRUE(table.eof());
}

TEST_F(Diary, SavedDaysAreFoundAgainAfterReopening) {
  saveDay(table, apollo, "20240305", "march");
  saveDay(table, apollo, "20240115", "january");
  saveDay(table, apollo, "20241224", "december");
  // The key is already there, so saveDay takes its edit branch: four saves leave three records.
  saveDay(table, apollo, "20240115", "january, rewritten");
  EXPECT_EQ(table.recordCount(), 3u);
  reopen();
  for (auto [key, text] : {std::pair{"20240115", "january, rewritten"},
                           {"20240305", "march"},
                           {"20241224", "december"}}) {
    ASSERT_TRUE(apollo.seek(key)) << key;
    EXPECT_FALSE(table.eof());
    EXPECT_EQ(date(), key);
    EXPECT_EQ(entry(), text);
  }
}

// DATE is 8 wide. "2024011599" is cut to its first eight characters, and "  ab  " comes back as "
// ab": leading blanks are data, trailing ones cannot be told from padding.
TEST_F(Diary, CharacterFieldStoresWidthPadsAndDropsTrailingBlanks) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"2024", "2024"},
               {"2024011599", "20240115"},
               {"  ab  ", "  ab"},
               {"12345678", "12345678"}};
  for (const auto& c : cases) {
    table.append();
    table.stringField("DATE").setAsString(c.in);
    table.post();
    // The number is noted before the reopen loses the position. The record is then looked up by
    // number in record order, since an empty or repeated value could not be found reliably by its
    // key.
    std::uint32_t r = table.recNo();
    reopen();
    apollo.setOrder(0);
    table.first();
    while (!table.eof() && table.recNo() != r) table.next();
    ASSERT_EQ(table.recNo(), r);
    EXPECT_EQ(date(), c.out) << "written: \"" << c.in << "\"";
  }
  // On disk the value is blank-padded to the width.
  std::string dbf = readFile(dir.file("DAYLEAF.DBF"));
  EXPECT_NE(dbf.find("2024    "), std::string::npos);
}

TEST_F(Diary, MemoKeepsEveryByte) {
  static const char kBytes[] = "{\\rtf1 a\r\nb\0c\xff\xfe\x1a end";
  // sizeof also counts the terminating NUL, hence the minus one. The length must be passed, or the
  // string would end at the NUL in the middle.
  const std::string bytes(kBytes, sizeof kBytes - 1);  // the NUL inside included
  table.append();
  table.stringField("DATE").setAsString("20240101");
  table.memoField("ENTRY").setAsString(bytes);
  table.post();
  std::string big(200000, 'x');
  // 7 and 256 share no factor, so the steps of 7 put every byte value into the text. Lone line
  // breaks are among them: at i = 525 the byte is 525 - 512 = 13, a CR followed by 'x'. That is
  // why the value goes through memoField and not through loadText, which would turn it into CR LF.
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = char(i & 0xff);
  saveDay(table, apollo, "20240102", "");
  table.edit();
  table.memoField("ENTRY").setAsString(big);
  table.post();
  reopen();
  ASSERT_TRUE(apollo.seek("20240101"));
  EXPECT_EQ(entry(), bytes);
  ASSERT_TRUE(apollo.seek("20240102"));
  EXPECT_EQ(entry(), big);
}

// Only a CR directly followed by LF counts as one break. "\n\r" is therefore two lone breaks, and
// "\r\r\n\n" splits into CR, CR LF and LF, which gives three.
TEST(DBMemo, LoneLineBreaksBecomeCrLf) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"a\rb", "a\r\nb"},
               {"a\nb", "a\r\nb"},
               {"a\r\nb", "a\r\nb"},
               {"\n\r", "\r\n\r\n"},
               {"\r\r\n\n", "\r\n\r\n\r\n"},
               {"end\n", "end\r\n"},
               {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_EQ(TDBMemo::normalizeLineBreaks(c.in), c.out) << c.in;
}

// Both files are compared byte for byte, so a post of equal values may neither add a memo block
// nor alter the record.
TEST_F(Diary, LoadingTheSameTextChangesNothing) {
  saveDay(table, apollo, "20240101", "same\r\ntext");
  auto dbfBefore = readFile(dir.file("DAYLEAF.DBF"));
  auto fptBefore = readFile(dir.file("DAYLEAF.FPT"));
  ASSERT_TRUE(apollo.seek("20240101"));
  table.edit();
  TDBMemo(table, "ENTRY").loadText("same\ntext");  // normalises to the stored text
  table.stringField("DATE").setAsString("20240101");
  table.post();
  EXPECT_EQ(readFile(dir.file("DAYLEAF.FPT")), fptBefore);
  EXPECT_EQ(readFile(dir.file("DAYLEAF.DBF")), dbfBefore);
}

TEST_F(Diary, LoadingTheMemoOutsideEditIsRefused) {
  saveDay(table, apollo, "20240101", "kept");
  ASSERT_TRUE(apollo.seek("20240101"));
  // The seek leaves the table in Browse state, so the text has no pending record to go into. The
  // call must throw instead of dropping the text silently.
  EXPECT_THROW(TDBMemo(table, "ENTRY").loadText("lost?"), xbase::Error);
  EXPECT_EQ(entry(), "kept");
}

TEST_F(Diary, FailedSeekStandsPastTheLastRecordInIndexOrder) {
  // Natural order differs from index order: the index's last record is record 1.
  saveDay(table, apollo, "20241231", "last day");
  saveDay(table, apollo, "20240101", "first day");
  saveDay(table, apollo, "20240601", "middle");
  // The key falls between 20240101 and 20240601, but the seek does not stop at the next larger
  // key. It ends on the last record with eof() true, so a caller that ignores the result would
  // read the last day's entry.
  EXPECT_FALSE(apollo.seek("20240315"));
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(date(), "20241231");
  EXPECT_EQ(entry(), "last day");
  table.next();
  EXPECT_TRUE(table.eof());
  // A seek after a failed seek works as usual.
  ASSERT_TRUE(apollo.seek("20240601"));
  EXPECT_FALSE(table.eof());
  EXPECT_EQ(entry(), "middle");
  // Keys longer than the key never match.
  EXPECT_FALSE(apollo.seek("202406011"));
}

TEST_F(Diary, FirstLastAndNextFollowTheIndexOrder) {
  const char* keys[] = {"20240707", "19991231", "20240101", "20300101", "20000229"};
  for (const char* k : keys) saveDay(table, apollo, k, std::string("e") + k);
  table.first();
  EXPECT_TRUE(table.bof());
  std::vector<std::string> walked;
  while (!table.eof()) {
    walked.push_back(date());
    table.next();
  }
  EXPECT_EQ(walked,
            (std::vector<std::string>{"19991231", "20000229", "20240101", "20240707", "20300101"}));
  table.last();
  EXPECT_EQ(date(), "20300101");
  EXPECT_FALSE(table.eof());
  table.prior();
  // Record order is the order of saving, so 20240707 comes first and 20000229 last, whatever their
  // dates.
  EXPECT_EQ(date(), "20240707");
  // Natural order is record order.
  apollo.setOrder(0);
  table.first();
  EXPECT_EQ(date(), "20240707");
  table.last();
  EXPECT_EQ(date(), "20000229");
}

// setOrder answers the order in force before the call, and the diary opens with order 1. So 0
// returns 1, then 1 returns 0. With a single tag, 5 and -1 are out of range: both return 1 and
// leave order 1 in place.
TEST_F(Diary, SetOrderBeyondTheTagsKeepsTheOrder) {
  EXPECT_EQ(apollo.setOrder(0), 1);
  EXPECT_EQ(apollo.setOrder(1), 0);
  EXPECT_EQ(apollo.setOrder(5), 1);
  EXPECT_EQ(apollo.order(), 1);
  EXPECT_EQ(apollo.setOrder(-1), 1);
  EXPECT_EQ(apollo.order(), 1);
}

TEST_F(Diary, DeletedRecordsAreHiddenFromMovesAndSeeks) {
  saveDay(table, apollo, "20240101", "one");
  saveDay(table, apollo, "20240102", "two");
  saveDay(table, apollo, "20240103", "three");
  // Delete the way the diary does: blank it, post, mark.
  ASSERT_TRUE(apollo.seek("20240102"));
  table.edit();
  table.stringField("DATE").setAsString("");
  TDBMemo(table, "ENTRY").loadText("");
  table.post();
  table.deleteRecord();
  EXPECT_NE(date(), "");  // moved on to a visible record
  EXPECT_FALSE(apollo.seek("20240102"));
  // Eight blanks are the key of the blanked record, so this seek would land on it if deletion did
  // not hide it.
  EXPECT_FALSE(apollo.seek("        "));
  std::vector<std::string> walked;
  for (table.first(); !table.eof(); table.next()) walked.push_back(date());
  EXPECT_EQ(walked, (std::vector<std::string>{"20240101", "20240103"}));
  reopen();
  EXPECT_FALSE(apollo.seek("20240102"));
  // Shown again when deleted records are not hidden.
  TApolloEnv().setDeleted(false);
  int n = 0;
  for (table.first(); !table.eof(); table.next()) ++n;
  EXPECT_EQ(n, 3);
  EXPECT_EQ(table.recordCount(), 3u);
}

TEST_F(Diary, DeletingTheOnlyRecordLeavesAnEmptyView) {
  saveDay(table, apollo, "20240101", "one");
  ASSERT_TRUE(apollo.seek("20240101"));
  table.deleteRecord();
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(table.recNo(), 0u);
  EXPECT_EQ(entry(), "");
}

TEST_F(Diary, CancelAndMovesNeverWriteUnpostedEdits) {
  saveDay(table, apollo, "20240101", "one");
  saveDay(table, apollo, "20240102", "two");
  ASSERT_TRUE(apollo.seek("20240101"));
  table.edit();
  TDBMemo(table, "ENTRY").loadText("unsaved");
  table.cancel();
  EXPECT_EQ(table.state(), TTable::State::Browse);
  EXPECT_EQ(entry(), "one");
  // These pending edits carry day two's key on day one's record. Had the seek posted them,
  // 20240101 would no longer be found after the reopen.
  table.edit();
  table.stringField("DATE").setAsString("20240102");
  TDBMemo(table, "ENTRY").loadText("would overwrite day two");
  EXPECT_TRUE(apollo.seek("20240102"));  // a move drops the edits
  EXPECT_EQ(entry(), "two");
  reopen();
  ASSERT_TRUE(apollo.seek("20240101"));
  EXPECT_EQ(entry(), "one");
  // An append that is never posted adds nothing.
  table.append();
  table.cancel();
  EXPECT_EQ(table.recordCount(), 2u);
}

TEST_F(Diary, RefreshStaysOnTheRecord) {
  saveDay(table, apollo, "20240101", "one");
  saveDay(table, apollo, "20240102", "two");
  ASSERT_TRUE(apollo.seek("20240102"));
  std::uint32_t r = table.recNo();
  table.refresh();
  EXPECT_EQ(table.recNo(), r);
  EXPECT_EQ(entry(), "two");
}

// The fixture already holds the table exclusively, so each further opener must be refused, first
// within this process and then from a child.
TEST_F(Diary, ASecondOpenerFailsInThisAndAnotherProcess) {
  TTable second;
  second.setTableName("DAYLEAF.DBF");
  second.setDatabaseName(dir.path());
  try {
    second.open();
    FAIL() << "second open succeeded";
  } catch (const xbase::Error& e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("DAYLEAF.DBF"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(second.active());
  pid_t pid = fork();
  // The child reports through its exit code, 0 when the open was refused and 1 when it succeeded.
  // It must leave by _exit: returning would carry on with the test run in a second process, and
  // running the destructors would remove the parent's folder.
  if (pid == 0) {
    TTable other;
    other.setTableName("DAYLEAF.DBF");
    other.setDatabaseName(dir.path());
    try {
      other.open();
      _exit(1);
    } catch (const xbase::Error&) {
      _exit(0);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Once closed, the table opens again.
  table.close();
  // The same object is used again, which shows that a failed open leaves nothing behind that
  // blocks a later one.
  EXPECT_NO_THROW(second.open());
}

TEST_F(Diary, SharedOpenReadsButDoesNotWrite) {
  saveDay(table, apollo, "20240101", "one");
  // The fixture's exclusive hold has to go first, or the shared open would be refused as well.
  table.close();
  TTable shared;
  shared.setTableName("DAYLEAF.DBF");
  shared.setDatabaseName(dir.path());
  shared.setExclusive(false);
  shared.open();
  TApollo sa(shared);
  sa.setOrder(1);
  ASSERT_TRUE(sa.seek("20240101"));
  EXPECT_EQ(TDBMemo(shared, "ENTRY").text(), "one");
  // Writing is refused as soon as an edit or append begins, not only at the post.
  EXPECT_THROW(shared.edit(), xbase::Error);
  EXPECT_THROW(shared.append(), xbase::Error);
}

TEST_F(Diary, TheIndexOpensUnderEitherSpelling) {
  saveDay(table, apollo, "20240101", "one");
  apollo.closeIndexes();
  EXPECT_EQ(apollo.order(), 0);
  EXPECT_EQ(apollo.indexName(1), "");
  EXPECT_EQ(apollo.indexOpen(dir.path() + "dayleaf.cdx"), 1);
  apollo.setOrder(1);
  ASSERT_TRUE(apollo.seek("20240101"));
  EXPECT_EQ(entry(), "one");
  // And a table whose index file is spelt in lower case finds it on open.
  table.close();
  // openDiary now finds no DAYLEAF.CDX and calls indexOn. The tag must go into the lower-case file
  // that open() has already found; an upper-case twin beside it would fail the check below.
  fs::rename(dir.file("DAYLEAF.CDX"), dir.file("dayleaf.cdx"));
  openDiary(table, apollo, dir.path());
  EXPECT_FALSE(fs::exists(dir.file("DAYLEAF.CDX")));
  ASSERT_TRUE(apollo.seek("20240101"));
}

TEST(Create, RefusesWhatItCannotMake) {
  TempDir dir;
  TTable t;
  TApollo a(t);
  EXPECT_FALSE(a.createNew(dir.path() + "X.DBF", 1, 2));
  EXPECT_NE(a.lastError().find("type"), std::string::npos);
  ASSERT_TRUE(a.createNew(dir.path() + "X.DBF", 2, 2));
  // Refused fields do not count towards the two announced. Names are compared without regard to
  // case, so "a" repeats "A", and createExec finds one field only.
  EXPECT_THROW(a.createField("A", "Q", 5, 0), xbase::Error);
  EXPECT_THROW(a.createField("1BAD", "C", 5, 0), xbase::Error);
  EXPECT_THROW(a.createField("A", "C", 0, 0), xbase::Error);
  a.createField("A", "C", 5, 0);
  EXPECT_THROW(a.createField("a", "C", 5, 0), xbase::Error);
  EXPECT_FALSE(a.createExec());  // one field of two announced
  EXPECT_FALSE(fs::exists(dir.file("X.DBF")));

  // An existing table is never replaced.
  createDiary(dir.path());
  auto before = readFile(dir.file("DAYLEAF.DBF"));
  // createNew accepts the path of an existing table; the refusal comes from createExec. It also
  // starts a new definition, which is why "A" can be used again.
  ASSERT_TRUE(a.createNew(dir.path() + "DAYLEAF.DBF", 2, 1));
  a.createField("A", "C", 5, 0);
  EXPECT_FALSE(a.createExec());
  EXPECT_EQ(readFile(dir.file("DAYLEAF.DBF")), before);

  // A folder that cannot be written.
  ASSERT_TRUE(a.createNew("/proc/no-such-folder/D.DBF", 2, 1));
  a.createField("A", "C", 5, 0);
  EXPECT_FALSE(a.createExec());
  EXPECT_NE(a.lastError().find("/proc/no-such-folder"), std::string::npos) << a.lastError();
}

TEST(Open, MissingTableGivesAClearError) {
  TempDir dir;
  TTable t;
  expectOpenFails(t, dir.path(), "DAYLEAF.DBF");
  EXPECT_FALSE(t.active());
}

TEST(Open, FolderWithoutTrailingSlash) {
  TempDir dir;
  createDiary(dir.path());
  TTable t;
  t.setTableName("DAYLEAF.DBF");
  std::string folder = dir.path();
  // path() ends in '/', which is dropped here; tablePath() has to put the separator back.
  folder.pop_back();
  t.setDatabaseName(folder);
  EXPECT_NO_THROW(t.open());
  EXPECT_EQ(t.tablePath(), dir.path() + "DAYLEAF.DBF");
}

TEST_F(Diary, ControlsStayDisabledUntilEveryDisableIsUndone) {
  // Nested long operations each disable and enable once; the outer one must still find the
  // controls disabled after the inner one ends, and a stray extra enable (a failure path
  // enabling twice) must not make the next disable a no-op.
  table.disableControls();
  table.disableControls();
  table.enableControls();
  EXPECT_TRUE(table.controlsDisabled());
  table.enableControls();
  EXPECT_FALSE(table.controlsDisabled());
  // The count is already 0 and must stay there. At -1, the next disable would only bring it back
  // to 0 and the controls would still count as enabled.
  table.enableControls();
  table.disableControls();
  EXPECT_TRUE(table.controlsDisabled());
  table.enableControls();
  EXPECT_FALSE(table.controlsDisabled());
}

}  // namespace

namespace {

TEST(Fields, FetchedBeforeOpenAndUnderEitherKind) {
  TempDir dir;
  createDiary(dir.path());
  TTable t;
  TApollo a(t);
  // ENTRY is fetched as a plain field first and then as a memo field in another case; both
  // references must reach the same column once the table is open.
  xbase::TField& any = t.fieldByName("ENTRY");
  xbase::TMemoField& memo = t.memoField("entry");
  xbase::TStringField& date = t.stringField("DATE");
  // A closed table is an error here, unlike an open one without a current record, which reads as
  // "".
  EXPECT_THROW(date.asString(), xbase::Error);  // not open yet
  openDiary(t, a, dir.path());
  saveDay(t, a, "20240101", "text");
  ASSERT_TRUE(a.seek("20240101"));
  EXPECT_EQ(date.asString(), "20240101");
  EXPECT_EQ(memo.asString(), "text");
  EXPECT_EQ(any.asString(), "text");
  EXPECT_EQ(&t.stringField("date"), &date);  // the same object every time
  EXPECT_THROW(t.fieldByName("NOSUCH").asString(), xbase::Error);
}

}  // namespace
