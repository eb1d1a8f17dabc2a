// Any bytes in a dictionary's place: the readers of both formats answer "not ours" or a
// well-formed dictionary, and never crash; short inputs also go through the checker as
// a word.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "spell/acropspell.h"
#include "spell/dictfiles.h"

namespace {

TAcropSpell& Speller() {
  static TAcropSpell* s = [] {
    auto* t = new TAcropSpell;
    const char* dict = std::getenv("SPELL_FUZZ_DICTIONARY");
    if (dict) t->OpenDictionary(dict);
    return t;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto main = spell::decodeMainDictionary(bytes)) {
    // What decodes must encode to the very same bytes.
    if (spell::encodeMainDictionary(*main) != bytes) __builtin_trap();
  }
  if (const auto words = spell::decodeUserDictionary(bytes)) {
    if (spell::encodeUserDictionary(*words) != bytes) __builtin_trap();
    for (const auto& w : *words)
      if (!spell::isStorableWord(w)) __builtin_trap();
  }

  const std::string folded = spell::foldCase(bytes);
  if (spell::utf8Length(bytes) >= 0 && spell::utf8Length(folded) != spell::utf8Length(bytes))
    __builtin_trap();
  spell::lowerCase(bytes);

  if (size <= 48) {
    const std::string word(bytes);
    Speller().CheckWord(word);
    Speller().Suggest(word);
  }
  return 0;
}
