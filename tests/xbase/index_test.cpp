// Index upkeep, rebuild, pack, filter and progress reports.
#include "support.h"

#include <algorithm>
#include <map>
#include <random>

using namespace xbtest;
using xbase::TApollo;
using xbase::TApolloEnv;
using xbase::TDBMemo;
using xbase::TTable;

namespace {

// What the rebuild window adds up: the rises of the reported percentage.
int riseTotal(const std::vector<std::uint16_t>& codes) {
  // A report is 65536 minus the percentage, so 65436 reads as 100 and 0 as 0. A fall adds nothing
  // but moves the base line down: 50, 100, 10, 100 gives 50 + 50 + 0 + 90 = 190. The first value
  // after a fall is therefore not counted, only what rises above it.
  int last = 0, total = 0;
  for (auto c : codes) {
    int p = (65536 - c) % 65536;
    if (p > last) total += p - last;
    last = p;
  }
  return total;
}

class Index : public OpenDiaryTest {
 protected:
  // Follows whatever order and filter are in force, so the same table can give different lists. It
  // leaves the table at its end; seek or move before reading a field afterwards.
  std::vector<std::string> walk() {
    std::vector<std::string> keys;
    for (table.first(); !table.eof(); table.next())
      keys.push_back(table.stringField("DATE").asString());
    return keys;
  }
  // The record is emptied and posted before it is deleted, so its key leaves the index's list of
  // days and its text leaves the memo field. A failed seek returns from this helper only; the
  // calling test goes on.
  void blankAndDelete(const std::string& key) {
    ASSERT_TRUE(apollo.seek(key)) << key;
    table.edit();
    table.stringField("DATE").setAsString("");
    TDBMemo(table, "ENTRY").loadText("");
    table.post();
    table.deleteRecord();
  }
  // The rebuild the diary runs from its utilities menu.
  void rebuildLikeTheDiary(std::vector<std::uint16_t>* codes = nullptr) {
    table.disableControls();
    TApolloEnv().setDeleted(false);
    // The filter is taken off so that the rebuild works on the whole table, and is put back only
    // once the new order is set.
    std::string kept = apollo.filter();
    apollo.setFilter("");
    // The name has to be asked for while the index is still open. An empty name means there is no
    // file to remove.
    std::string name = apollo.indexName(1);
    if (!name.empty()) {
      apollo.closeIndexes();
      fs::remove(name);
    }
    if (codes) apollo.setGaugeHook([codes](std::uint16_t c) { codes->push_back(c); });
    apollo.pack();
    apollo.setGaugeHook({});
    // Reports of 1 to 100 percent lie between 65535 and 65436, so a 0 cannot be mistaken for one.
    // The hook is the same for both halves; this entry is what separates them.
    if (codes) codes->push_back(0);  // marks the end of the pack's reports
    if (codes) apollo.setGaugeHook([codes](std::uint16_t c) { codes->push_back(c); });
    apollo.indexOn("", "DATE", "date", 0, false, "");
    apollo.setOrder(apollo.tagArea("DATE"));
    TApolloEnv().setDeleted(true);
    apollo.setGaugeHook({});
    apollo.setFilter(kept);
    table.enableControls();
  }
};

TEST_F(Index, StaysInStepWithTheTableThroughManyChanges) {
  // Enough keys for several leaf splits and interior levels, changed at random
  // the way the diary changes them: adds, rewrites, and blank-and-delete.
  std::mt19937 rng(42);
  // Holds what the table should contain. Keys are year, month, day as text, so the map's sorted
  // order is also the order of the date index.
  std::map<std::string, std::string> model;
  for (int step = 0; step < 2500; ++step) {
    std::string key = dayKey(int(rng() % 3000));
    int what = int(rng() % 10);
    // Seven steps in ten save a day, which may be new or a rewrite. The others delete the day if
    // it exists and otherwise do nothing; an empty model forces a save.
    if (what < 7 || model.empty()) {
      // The step number makes each version of a day's text different, so a memo left over from an
      // earlier save would show up in the comparison below.
      std::string text = "entry " + key + " v" + std::to_string(step);
      saveDay(table, apollo, key, text);
      model[key] = text;
    } else if (model.count(key)) {
      blankAndDelete(key);
      model.erase(key);
    }
  }
  std::vector<std::string> want;
  for (auto& [k, v] : model) want.push_back(k);
  EXPECT_EQ(walk(), want);
  reopen();  // re-reads and checks every page of the file
  EXPECT_EQ(walk(), want);
  for (auto& [k, v] : model) {
    ASSERT_TRUE(apollo.seek(k)) << k;
    EXPECT_EQ(TDBMemo(table, "ENTRY").text(), v);
  }
  EXPECT_FALSE(apollo.seek("19000101"));
  table.last();
  EXPECT_EQ(table.stringField("DATE").asString(), want.back());
}

TEST_F(Index, BuiltOverExistingRecordsWhenTheFileIsMissing) {
  // 7919 and 1000 share no factor, so the 400 keys are all different yet arrive scattered: 0, 919,
  // 838, 757 and so on.
  for (int i = 0; i < 400; ++i)
    saveDay(table, apollo, dayKey((i * 7919) % 1000), "e" + std::to_string(i));
  auto before = walk();
  table.close();
  fs::remove(dir.file("DAYLEAF.CDX"));
  std::vector<std::uint16_t> codes;
  table.open();
  // Set after the open, so that only the reports of indexOn are collected.
  apollo.setGaugeHook([&](std::uint16_t c) { codes.push_back(c); });
  apollo.indexOn("", "DATE", "date", 0, false, "");
  apollo.setGaugeHook({});
  apollo.setOrder(1);
  EXPECT_EQ(walk(), before);
  ASSERT_FALSE(codes.empty());
  for (auto c : codes) {
    EXPECT_NE(c & 0x7000, 0) << c;  // every report is recognisable as one
    // The second modulo turns code 0 into 0 percent rather than 65536.
    int p = (65536 - c) % 65536;
    EXPECT_GE(p, 1);
    EXPECT_LE(p, 100);
  }
  EXPECT_EQ(riseTotal(codes), 400);
}

TEST_F(Index, PackThenReindexKeepsTheLiveEntriesAndShrinksTheMemo) {
  std::map<std::string, std::string> model;
  for (int i = 0; i < 300; ++i) {
    std::string k = dayKey(i * 3);
    std::string text(2000, char('a' + i % 26));
    saveDay(table, apollo, k, text);
    model[k] = text;
  }
  // Deletes the even-numbered half and leaves 150 days. Day 3 belongs to i = 1, so it survives and
  // its rewrite below does not change the count.
  for (int i = 0; i < 300; i += 2) {
    blankAndDelete(dayKey(i * 3));
    model.erase(dayKey(i * 3));
  }
  // Rewrites leave old memo blocks behind; the pack drops them too.
  saveDay(table, apollo, dayKey(3), "short");
  model[dayKey(3)] = "short";
  auto fptBefore = fs::file_size(dir.file("DAYLEAF.FPT"));
  // The walk after the rebuild runs under this filter, so the days used here have to pass it.
  apollo.setFilter("DATE >= \"2000\"");
  std::vector<std::uint16_t> codes;
  rebuildLikeTheDiary(&codes);
  EXPECT_EQ(table.recordCount(), model.size());
  // Half of the entries are gone, so about half of the memo file should be too; the 4096 bytes
  // leave room for what does not shrink in proportion.
  EXPECT_LT(fs::file_size(dir.file("DAYLEAF.FPT")), fptBefore / 2 + 4096);
  EXPECT_EQ(apollo.filter(), "DATE >= \"2000\"");  // the filter survives the rebuild
  std::vector<std::string> want;
  for (auto& [k, v] : model) want.push_back(k);
  EXPECT_EQ(walk(), want);
  reopen();
  for (auto& [k, v] : model) {
    ASSERT_TRUE(apollo.seek(k));
    EXPECT_EQ(TDBMemo(table, "ENTRY").text(), v);
  }
  // Both the pack and the index build reported, pack first, ending at 100 %.
  auto split = std::find(codes.begin(), codes.end(), 0);
  // These checks also guard the iterators: the marker must exist and have a report before it, or
  // reading split - 1 would be invalid.
  ASSERT_NE(split, codes.end());
  ASSERT_NE(split, codes.begin());
  EXPECT_EQ(*(split - 1), std::uint16_t(65536 - 100));
  ASSERT_NE(split + 1, codes.end());
  EXPECT_EQ(riseTotal({split + 1, codes.end()}), 400);
}

TEST_F(Index, IndexBuildReportsPassesThatFillTheRebuildGauge) {
  // Empty, tiny and several-page tables, each report recognisable; the rises add up
  // to exactly the 400 at which the rebuild window's gauge is full, whatever the size.
  int saved = 0;
  // The count of saved days carries over between rounds, so the last round adds 599 to the one
  // already there. An empty table must also report the full 400.
  for (int size : {0, 1, 600}) {
    for (; saved < size; ++saved) saveDay(table, apollo, dayKey(saved), "x");
    std::vector<std::uint16_t> codes;
    apollo.setGaugeHook([&](std::uint16_t c) { codes.push_back(c); });
    apollo.indexOn("", "DATE", "date", 0, false, "");
    apollo.setGaugeHook({});
    for (auto c : codes) EXPECT_NE(c & 0x7000, 0) << c;
    EXPECT_EQ(riseTotal(codes), 400) << size << " records";
    EXPECT_EQ(walk().size(), std::size_t(size));
  }
}

TEST_F(Index, FilterHidesRecordsAndBadFiltersAreRefused) {
  for (const char* k : {"20230101", "20240101", "20240202", "20250101"})
    saveDay(table, apollo, k, k);
  apollo.setFilter("LEFT(DATE,4) = \"2024\"");
  EXPECT_EQ(walk(), (std::vector<std::string>{"20240101", "20240202"}));
  EXPECT_FALSE(apollo.seek("20230101"));
  EXPECT_TRUE(apollo.seek("20240202"));
  // In order: no right-hand side, an unknown field, a memo field, a result that is not logical, an
  // unknown function, mixed types, an open parenthesis and an open string. Each refusal must leave
  // the previous filter working.
  for (const char* bad : {"DATE = ", "NOSUCH = \"x\"", "ENTRY = \"x\"", "DATE", "FOO(DATE)",
                          "DATE = 1", "(DATE = \"1\"", "DATE = \"unterminated"}) {
    EXPECT_THROW(apollo.setFilter(bad), xbase::Error) << bad;
    EXPECT_EQ(apollo.filter(), "LEFT(DATE,4) = \"2024\"");
  }
  // A single = compares only as far as the right-hand text goes, so 20240101 = "2024" holds, while
  // == wants the whole text. .NOT. binds tighter than .AND., and SUBSTR counts from 1: position 5,
  // length 2 of 20240202 is "02".
  struct Case {
    const char* expr;
    std::vector<std::string> keys;
  } cases[] = {
      {"DATE == \"20240101\"", {"20240101"}},
      {"DATE <> \"2024\"", {"20230101", "20250101"}},
      {".NOT. DATE = \"2024\" .AND. DATE > \"2024\"", {"20250101"}},
      {"DATE < \"2024\" .OR. DATE >= \"2025\"", {"20230101", "20250101"}},
      {"\"0202\" $ DATE", {"20240202"}},
      {"!DELETED() .AND. SUBSTR(DATE,5,2) = \"02\"", {"20240202"}},
      {"UPPER(TRIM(DATE)) = \"2023\"", {"20230101"}},
      {".T.", {"20230101", "20240101", "20240202", "20250101"}},
      // Absurd counts are held at the text's length.
      {"SUBSTR(DATE, 5, 88888888888888888888888888888) = \"0101\"",
       {"20230101", "20240101", "20250101"}},
      {"LEFT(DATE, 100000000000000000000000000000000000) == DATE .AND. SUBSTR(DATE, "
       "99999999999999999999) == \"\"",
       {"20230101", "20240101", "20240202", "20250101"}},
  };
  for (const auto& c : cases) {
    apollo.setFilter(c.expr);
    EXPECT_EQ(walk(), c.keys) << c.expr;
  }
  apollo.setFilter("");
  EXPECT_EQ(apollo.filter(), "");
  EXPECT_EQ(walk().size(), 4u);
}

TEST_F(Index, MoreTagsOptionsAndConditions) {
  // Records are appended directly because saveDay replaces a day that exists, and the unique tag
  // below needs 20240101 twice.
  for (const char* k : {"20240303", "20240101", "20240202", "20240101"}) {
    table.append();
    table.stringField("DATE").setAsString(k);
    table.post();
  }
  // A newly built tag becomes the current order, which is why each walk follows without a
  // setOrder.
  apollo.indexOn("", "DESC", "date", 0, true, "");
  EXPECT_EQ(apollo.order(), 2);
  EXPECT_EQ(walk(), (std::vector<std::string>{"20240303", "20240202", "20240101", "20240101"}));
  EXPECT_TRUE(apollo.seek("20240202"));
  // Option 1 keeps one entry per key: four records, three keys.
  apollo.indexOn("", "UNIQ", "date", 1, false, "");
  EXPECT_EQ(walk(), (std::vector<std::string>{"20240101", "20240202", "20240303"}));
  // The key is the last four characters, so seeks on this tag take "0202" and not a full date. The
  // January records fail the condition and cannot be found through it.
  apollo.indexOn("", "FEB", "SUBSTR(date,5,4)", 0, false, "SUBSTR(DATE,5,2) = \"02\"");
  EXPECT_EQ(walk(), (std::vector<std::string>{"20240202"}));
  EXPECT_TRUE(apollo.seek("0202"));
  EXPECT_FALSE(apollo.seek("0101"));
  EXPECT_EQ(apollo.tagArea("FEB"), 4);
  EXPECT_EQ(apollo.tagArea("NONE"), 0);
  // A second index file holds its own tags after the structural ones.
  apollo.indexOn("OTHER.CDX", "UP", "UPPER(date)", 0, false, "");
  EXPECT_EQ(apollo.order(), 5);
  EXPECT_EQ(apollo.indexName(5), dir.path() + "OTHER.CDX");
  reopen();  // only the structural index opens with the table
  EXPECT_EQ(apollo.tagArea("UP"), 0);
  EXPECT_EQ(apollo.tagArea("FEB"), 4);
  EXPECT_EQ(apollo.indexOpen("OTHER.CDX"), 5);
  EXPECT_EQ(walk().size(), 4u);
  // Refused are a memo field in the key, a key whose length varies with the data, an unknown
  // field, an option other than 0 or 1, and a key that is logical.
  for (auto [expr, opt] : {std::pair{"date + ENTRY", 0},
                           {"TRIM(date)", 0},
                           {"nosuch", 0},
                           {"date", 2},
                           {"date = \"x\"", 0}}) {
    EXPECT_THROW(apollo.indexOn("", "BAD", expr, opt, false, ""), xbase::Error) << expr;
  }
  EXPECT_THROW(apollo.indexOn("X.IDX", "BAD", "date", 0, false, ""), xbase::Error);
}

TEST_F(Index, AnIndexLeftMarkedByACrashIsRebuiltOnOpen) {
  for (int i = 0; i < 50; ++i) saveDay(table, apollo, dayKey(i), "e");
  auto want = walk();
  table.close();
  // Simulate a crash between the record write and the index write: the index
  // lacks a key and still carries the in-progress mark.
  {
    TTable t;
    TApollo a(t);
    t.setTableName("DAYLEAF.DBF");
    t.setDatabaseName(dir.path());
    t.open();
    a.closeIndexes();  // the index does not see the next post
    t.append();
    t.stringField("DATE").setAsString("29991231");
    t.post();
  }
  // The added day sorts after the others, so appending it keeps the expected list in order.
  want.push_back("29991231");
  std::string cdx = readFile(dir.file("DAYLEAF.CDX"));
  // Overwrites four bytes in place; the length and the rest of the index stay as they were, still
  // without the new key.
  cdx.replace(16, 4, "DLDY");
  writeFile(dir.file("DAYLEAF.CDX"), cdx);
  openDiary(table, apollo, dir.path());
  EXPECT_EQ(walk(), want);
  EXPECT_TRUE(apollo.seek("29991231"));
}

TEST_F(Index, AnIndexThatDoesNotMatchItsTableIsRebuiltFromIt) {
  for (int i = 0; i < 20; ++i) saveDay(table, apollo, dayKey(i), "e");
  table.close();
  std::string cdx = readFile(dir.file("DAYLEAF.CDX"));
  // Another table of fewer records, the same days' keys among them.
  TempDir other;
  createDiary(other.path());
  writeFile(other.file("DAYLEAF.CDX"), cdx);
  // Kept to show that the repair changes the index alone and leaves the table byte for byte the
  // same.
  const std::string dbf = readFile(other.file("DAYLEAF.DBF"));
  TTable t;
  TApollo a(t);
  openDiary(t, a, other.path());
  // The foreign index lists this day, so finding it would mean that its keys were believed.
  EXPECT_FALSE(a.seek(dayKey(0)));
  EXPECT_EQ(readFile(other.file("DAYLEAF.DBF")), dbf);
  EXPECT_NE(readFile(other.file("DAYLEAF.CDX")), cdx);
}

TEST_F(Index, ASharedOpenRefusesAnIndexThatDoesNotFit) {
  for (int i = 0; i < 5; ++i) saveDay(table, apollo, dayKey(i), "e");
  table.close();
  std::string cdx = readFile(dir.file("DAYLEAF.CDX"));
  TTable t;
  TApollo a(t);
  openDiary(t, a, dir.path());
  saveDay(t, a, dayKey(7), "e");
  t.close();
  writeFile(dir.file("DAYLEAF.CDX"), cdx);  // one day short
  // Set while the table is closed, so that it applies to the next open. Unlike the exclusive opens
  // above, this one must report the mismatch and leave the index file as it is.
  t.setExclusive(false);
  expectOpenFails(t, dir.path(), "does not fit its table");
  EXPECT_EQ(readFile(dir.file("DAYLEAF.CDX")), cdx);
}

}  // namespace
