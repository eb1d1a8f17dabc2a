// The memo file reader.
#include "fuzz_common.h"

// Pairs the input as memo file with a valid table and index, rewritten each time because
// exercise(true) changes records.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& b = fuzzxb::base();
  fuzzxb::put("DAYLEAF.DBF", b.dbf);
  fuzzxb::put("DAYLEAF.FPT", std::string(reinterpret_cast<const char*>(data), size));
  fuzzxb::put("DAYLEAF.CDX", b.cdx);
  fuzzxb::exercise(true);
  return 0;
}
