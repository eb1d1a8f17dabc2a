// The table file reader.
#include "fuzz_common.h"

// Reads the input as the table, beside a valid memo file and with no index, and appends or edits
// nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& b = fuzzxb::base();
  fuzzxb::put("DAYLEAF.DBF", std::string(reinterpret_cast<const char*>(data), size));
  fuzzxb::put("DAYLEAF.FPT", b.fpt);
  std::filesystem::remove(fuzzxb::folder() + "DAYLEAF.CDX");
  fuzzxb::exercise(false);
  return 0;
}
