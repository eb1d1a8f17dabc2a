// The compound index reader, and index upkeep on whatever it accepted.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& b = fuzzxb::base();
  fuzzxb::put("DAYLEAF.DBF", b.dbf);
  fuzzxb::put("DAYLEAF.FPT", b.fpt);
  fuzzxb::put("DAYLEAF.CDX", std::string(reinterpret_cast<const char*>(data), size));
  fuzzxb::exercise(true);
  return 0;
}
