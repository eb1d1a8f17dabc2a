// Builds the diary's main dictionary from Hunspell's affix and word files.
// Usage: makedict <aff> <dic> <corrections> <output>
#include <cstdio>
#include <string>

#include "spell/dictfiles.h"

// Reads the three inputs, has makeMainDictionary combine them and writes the encoded result
// through replaceFile, so a failed run leaves an existing output file as it was.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <aff> <dic> <corrections> <output>\n", argv[0]);
    return 2;
  }
  // An input over its limit counts as unreadable: 1 MiB for rules and for corrections, 32 MiB for
  // words.
  const auto aff = spell::readFile(argv[1], 1u << 20);
  const auto dic = spell::readFile(argv[2], 32u << 20);
  const auto fixes = spell::readFile(argv[3], 1u << 20);
  if (!aff || !dic || !fixes) {
    std::fprintf(stderr, "makedict: cannot read the input files\n");
    return 1;
  }
  const auto dict = spell::makeMainDictionary(*aff, *dic, *fixes);
  if (!dict) {
    std::fprintf(stderr, "makedict: %s and %s are not UTF-8 Hunspell files\n", argv[1], argv[2]);
    return 1;
  }
  if (!spell::replaceFile(argv[4], spell::encodeMainDictionary(*dict))) {
    std::fprintf(stderr, "makedict: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
