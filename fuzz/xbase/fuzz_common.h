// Shared set-up of the engine's fuzz targets: each input becomes one of the
// three files of a small diary in a private folder, which is then opened and read.
#pragma once

#include "xbase/xbase.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fuzzxb {

inline const std::string& folder() {
  static std::string dir = [] {
    // tmpfs when there is one: the engine flushes on every save.
    std::string base = std::filesystem::is_directory("/dev/shm")
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path().string();
    std::string tmpl = base + "/xbase-fuzz-XXXXXX";
    return std::string(::mkdtemp(tmpl.data())) + "/";
  }();
  return dir;
}

inline void put(const std::string& name, const std::string& bytes) {
  std::ofstream out(folder() + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A valid diary of a few days, kept as bytes to restore before each input.
struct Base {
  std::string dbf, fpt, cdx;
};

inline const Base& base() {
  static Base b = [] {
    std::string d = folder() + "base/";
    std::filesystem::create_directories(d);
    xbase::TTable t;
    xbase::TApollo a(t);
    a.createNew(d + "DAYLEAF.DBF", 2, 2);
    a.createField("DATE", "C", 8, 0);
    a.createField("ENTRY", "M", 10, 0);
    a.createExec();
    t.setTableName("DAYLEAF.DBF");
    t.setDatabaseName(d);
    t.open();
    a.indexOn("", "DATE", "date", 0, false, "");
    xbase::TDBMemo memo(t, "ENTRY");
    for (int i = 0; i < 120; ++i) {
      t.append();
      t.stringField("DATE").setAsString(std::to_string(20240000 + (i * 37) % 1000));
      memo.loadText("entry " + std::to_string(i) + std::string(i % 3 ? 10 : 200, 'x'));
      t.post();
    }
    t.close();
    return Base{get(d + "DAYLEAF.DBF"), get(d + "DAYLEAF.FPT"), get(d + "DAYLEAF.CDX")};
  }();
  return b;
}

// Opens the folder's diary and reads it every way the diary does; engine errors
// are the expected outcome for most inputs.
inline void exercise(bool write) {
  xbase::TApolloEnv().setDeleted(true);
  xbase::TTable t;
  xbase::TApollo a(t);
  t.setTableName("DAYLEAF.DBF");
  t.setDatabaseName(folder());
  try {
    t.open();
    a.setOrder(1);
    xbase::TDBMemo memo(t, "ENTRY");
    int n = 0;
    for (t.first(); !t.eof() && n < 300; t.next(), ++n) {
      try {
        (void)t.stringField("DATE").asString();
        (void)memo.text();
      } catch (const xbase::Error&) {
      }
    }
    a.seek("20240037");
    a.seek("zzzz");
    t.last();
    t.prior();
    if (write) {
      a.seek("20240500");
      t.append();
      t.stringField("DATE").setAsString("20240500");
      t.post();
      t.edit();
      t.stringField("DATE").setAsString("20230101");
      t.post();
      t.deleteRecord();
    }
  } catch (const xbase::Error&) {
  }
}

}  // namespace fuzzxb
