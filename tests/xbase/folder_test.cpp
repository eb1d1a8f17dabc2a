// The damaged-folder table through the engine, opened as the diary opens its folder.
#include "damaged_folders.h"

using namespace dfolder;
using xbase::TApollo;
using xbase::TApolloEnv;
using xbase::TTable;

namespace {

// The diary's start: create the table only when no file of its name exists, open
// it, build the date order when the table has none.
void openAsDiary(TTable& t, TApollo& a, const std::string& dir) {
  t.setTableName("DAYLEAF.DBF");
  t.setDatabaseName(dir);
  if (!t.exists()) {
    if (!a.createNew(dir + "DAYLEAF.DBF", 2, 2)) throw xbase::Error(a.lastError());
    a.createField("DATE", "C", 8, 0);
    a.createField("ENTRY", "M", 10, 0);
    if (!a.createExec()) throw xbase::Error(a.lastError());
  }
  t.open();
  if (a.tagArea("DATE") == 0) a.indexOn("", "DATE", "date", 0, false, "");
  a.setOrder(1);
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

TEST(DamagedFolder, IsRefusedUntouchedOrOpensWithEveryEntryItHolds) {
  for (const FolderCase& c : folderCases()) {
    if (c.diaryOnly) continue;
    SCOPED_TRACE(c.what);
    xbtest::TempDir dir;
    writeDays(dir.path(), 0, kDays);
    c.damage(dir.path());
    const Snapshot before = snapshot(dir.path());
    TApolloEnv().setDeleted(false);
    TTable t;
    TApollo a(t);
    try {
      openAsDiary(t, a, dir.path());
      TApolloEnv().setDeleted(true);
      if (c.refused) {
        ADD_FAILURE() << "opened";
        continue;
      }
    } catch (const xbase::Error& e) {
      EXPECT_TRUE(c.refused) << e.what();
      EXPECT_TRUE(holdsAll(e.what(), c.says)) << e.what();
      EXPECT_FALSE(t.active());
      EXPECT_EQ(snapshot(dir.path()), before);
      continue;
    }
    EXPECT_TRUE(holdsAll(joined(t.openNotes()), c.says)) << joined(t.openNotes());
    if (c.says.empty()) {
      EXPECT_TRUE(t.openNotes().empty()) << joined(t.openNotes());
    }
    EXPECT_EQ(daysFound(t, a), c.daysKept);
    // Opening wrote nothing into the table and its memo, and created no file.
    const Snapshot opened = snapshot(dir.path());
    EXPECT_EQ(dataOf(opened), dataOf(before));
    std::set<std::string> names = namesOf(before);
    for (const auto& n : c.dropped) names.erase(n);
    EXPECT_EQ(namesOf(opened), names);
    // A new day joins the others and overwrites none of them.
    xbtest::saveDay(t, a, "20240301", "march");
    t.close();
    openAsDiary(t, a, dir.path());
    EXPECT_EQ(daysFound(t, a), c.daysKept);
    ASSERT_TRUE(a.seek("20240301"));
    EXPECT_EQ(xbase::TDBMemo(t, "ENTRY").text(), "march");
    t.close();
    TApolloEnv().setDeleted(false);
  }
}

}  // namespace
