// Writes and reads tables for the interoperability checks run by ctest.
//   xbase_interop write <dir> <days>   a diary with <days> entries (every 7th deleted)
//   xbase_interop dump <dir> <table>   prints every record of a foreign table, field=value
#include "xbase/xbase.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

std::string key(int n) {
  // Days spread over many years, written out of calendar order.
  int y = 1900 + (n * 37) % 200, m = 1 + (n * 5) % 12, d = 1 + (n * 11) % 28;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

int write(const std::string& dir, int days) {
  xbase::TTable t;
  xbase::TApollo a(t);
  if (!a.createNew(dir + "DAYLEAF.DBF", 2, 2)) {
    std::cerr << a.lastError() << "\n";
    return 1;
  }
  a.createField("DATE", "C", 8, 0);
  a.createField("ENTRY", "M", 10, 0);
  if (!a.createExec()) {
    std::cerr << a.lastError() << "\n";
    return 1;
  }
  t.setTableName("DAYLEAF.DBF");
  t.setDatabaseName(dir);
  t.open();
  a.indexOn("", "DATE", "date", 0, false, "");
  xbase::TDBMemo memo(t, "ENTRY");
  for (int i = 0; i < days; ++i) {
    t.append();
    t.stringField("DATE").setAsString(key(i));
    // The first entries are long enough to span several memo blocks.
    std::string text =
        "{\\rtf1 entry " + std::to_string(i) + "}\n" + std::string(i < 3 ? 300 : 0, 'x');
    memo.loadText(text);
    t.post();
  }
  xbase::TApolloEnv().setDeleted(false);
  for (int i = 6; i < days; i += 7) {
    a.setOrder(0);
    t.first();
    for (int k = 0; k < i; ++k) t.next();
    t.deleteRecord();
  }
  t.close();
  // The expected content, for the checking script.
  for (int i = 0; i < days; ++i)
    std::cout << i + 1 << ' ' << key(i) << ' ' << ((i % 7 == 6) ? 1 : 0) << ' ' << "{\\rtf1 entry "
              << i << "}\r\n"
              << (i < 3 ? 300 : 0) << "\n";
  return 0;
}

int dump(const std::string& dir, const std::string& name) {
  xbase::TTable t;
  t.setTableName(name);
  t.setDatabaseName(dir);
  t.open();
  for (t.first(); !t.eof(); t.next()) {
    std::cout << "record " << t.recNo() << (t.isDeleted() ? " deleted" : "") << "\n";
    for (const char* f : {"NAME", "NOTES", "N", "D", "L"})
      std::cout << f << "=" << t.fieldByName(f).asString() << "\n";
  }
  t.close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "write" && argc == 4) return write(std::string(argv[2]) + "/", std::atoi(argv[3]));
    if (cmd == "dump" && argc == 4) return dump(std::string(argv[2]) + "/", argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: xbase_interop write <dir> <days> | dump <dir> <table>\n";
  return 2;
}
