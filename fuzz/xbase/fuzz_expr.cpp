// Filter and key expressions.
#include "fuzz_common.h"

// Sets each input as the filter of one table, kept open between inputs, and walks the records
// under it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    const auto& b = fuzzxb::base();
    fuzzxb::put("DAYLEAF.DBF", b.dbf);
    fuzzxb::put("DAYLEAF.FPT", b.fpt);
    fuzzxb::put("DAYLEAF.CDX", b.cdx);
    return true;
  }();
  (void)ready;
  static xbase::TTable t;
  static xbase::TApollo a(t);
  if (!t.active()) {
    t.setTableName("DAYLEAF.DBF");
    t.setDatabaseName(fuzzxb::folder());
    t.open();
  }
  std::string expr(reinterpret_cast<const char*>(data), size);
  try {
    a.setFilter(expr);
    for (t.first(); !t.eof(); t.next()) {
    }
  } catch (const xbase::Error&) {
  }
  try {
    // Runs even when the filter or the walk threw, so the next input does not start under this
    // one's filter.
    a.setFilter("");
  } catch (const xbase::Error&) {
  }
  return 0;
}
