// Shared helpers of the engine tests.
#pragma once

#include "xbase/xbase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace xbtest {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "xbase-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string path() const { return path_.string() + "/"; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Creates the diary's table (DATE C 8, ENTRY M) in `dir`.
inline void createDiary(const std::string& dir, const std::string& name = "DAYLEAF.DBF") {
  xbase::TTable t;
  xbase::TApollo a(t);
  ASSERT_TRUE(a.createNew(dir + name, 2, 2)) << a.lastError();
  a.createField("DATE", "C", 8, 0);
  a.createField("ENTRY", "M", 10, 0);
  ASSERT_TRUE(a.createExec()) << a.lastError();
}

// The diary's way of opening: table, structural index built when missing, order 1.
inline void openDiary(xbase::TTable& t, xbase::TApollo& a, const std::string& dir) {
  t.setTableName("DAYLEAF.DBF");
  t.setDatabaseName(dir);
  t.setExclusive(true);
  t.open();
  if (!fs::exists(dir + "DAYLEAF.CDX")) a.indexOn("", "DATE", "date", 0, false, "");
  a.setOrder(1);
}

// Stores `entry` for `key` the way the diary saves a day.
inline void saveDay(xbase::TTable& t, xbase::TApollo& a, const std::string& key,
                    const std::string& entry) {
  a.setOrder(1);
  xbase::TDBMemo memo(t, "ENTRY");
  if (a.seek(key)) {
    t.edit();
  } else {
    t.append();
    t.post();
    t.edit();
  }
  t.stringField("DATE").setAsString(key);
  memo.loadText(entry);
  t.post();
}

inline std::string dayKey(int n) {
  // n days from 2000-01-01, as yyyymmdd, without a calendar library.
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int y = 2000, m = 0, d = n;
  for (;;) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int yd = leap ? 366 : 365;
    if (d < yd) break;
    d -= yd;
    ++y;
  }
  for (;;) {
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int md = mdays[m] + (m == 1 && leap ? 1 : 0);
    if (d < md) break;
    d -= md;
    ++m;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m + 1, d + 1);
  return buf;
}

// Opening the diary table in `dir` must fail with an error whose text holds `fragment`.
inline void expectOpenFails(xbase::TTable& t, const std::string& dir, const std::string& fragment) {
  t.setTableName("DAYLEAF.DBF");
  t.setDatabaseName(dir);
  try {
    t.open();
    ADD_FAILURE() << "the open succeeded";
  } catch (const xbase::Error& e) {
    EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
  }
}

// An open diary table in a fresh folder, deleted records hidden, as the diary keeps it.
class OpenDiaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xbase::TApolloEnv().setDeleted(false);
    createDiary(dir.path());
    openDiary(table, apollo, dir.path());
    xbase::TApolloEnv().setDeleted(true);
  }
  void TearDown() override { xbase::TApolloEnv().setDeleted(false); }
  void reopen() {
    table.close();
    openDiary(table, apollo, dir.path());
  }

  TempDir dir;
  xbase::TTable table;
  xbase::TApollo apollo{table};
};

}  // namespace xbtest
