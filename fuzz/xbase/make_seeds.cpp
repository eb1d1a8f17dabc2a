// Writes seed inputs for the fuzz targets: the files of a valid small diary.
#include "fuzz_common.h"

#include <iostream>

// Writes the three files of the valid diary as one seed each, in subfolders dbf, fpt and cdx, then
// sample filter expressions as numbered seeds in expr.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds <corpus folder>\n";
    return 2;
  }
  std::string out = argv[1];
  const auto& b = fuzzxb::base();
  for (auto [name, bytes] : {std::pair{"dbf", &b.dbf}, {"fpt", &b.fpt}, {"cdx", &b.cdx}}) {
    std::filesystem::create_directories(out + "/" + name);
    std::ofstream(out + "/" + name + "/seed", std::ios::binary) << *bytes;
  }
  std::filesystem::create_directories(out + "/expr");
  int i = 0;
  for (const char* e : {"DATE = \"2024\"", "LEFT(DATE,4) == \"2024\" .AND. !DELETED()",
                        "\"05\" $ DATE", "UPPER(TRIM(DATE)) >= SUBSTR(DATE, 2, 3) .OR. .F."})
    std::ofstream(out + "/expr/seed" + std::to_string(i++)) << e;
  // The diary was built in this process's own temporary folder; its bytes are held in memory and
  // already written out.
  std::filesystem::remove_all(fuzzxb::folder());
  return 0;
}
