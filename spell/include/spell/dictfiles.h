#pragma once
// The two dictionary file formats (described in the README) and the Latin-1 case folding
// the component compares words by. Nothing here throws on bad data: a file that is damaged
// or not ours reads as nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spell {

// --- main dictionary: Hunspell affix rules and word list in one checked container ---
struct MainDictionary {
  std::string affixes;  // Hunspell .aff text, UTF-8
  std::string words;    // Hunspell .dic text, UTF-8, first line the word count
};

std::string encodeMainDictionary(const MainDictionary& dict);
std::optional<MainDictionary> decodeMainDictionary(std::string_view data);

// Turns Debian's Hunspell files into our main dictionary: keeps the word list, switches off
// the slow n-gram search for suggestions and puts the given whole-word corrections
// ("wrong right" lines) ahead of the replacement table. Empty when the files are not UTF-8
// Hunspell files.
std::optional<MainDictionary> makeMainDictionary(std::string_view aff, std::string_view dic,
                                                 std::string_view corrections);

// --- user dictionary: a text file, one word a line, closed by a count and checksum ---
std::string encodeUserDictionary(const std::vector<std::string>& words);
std::optional<std::vector<std::string>> decodeUserDictionary(std::string_view data);

// --- files ---
// The whole file, or nothing when it cannot be read or is larger than maxBytes.
std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes);
// Replaces the file all at once: a fresh private temporary beside it, flushed, renamed over
// the old one and the folder flushed. On any failure the old file stays as it was.
bool replaceFile(const std::string& path, std::string_view data);

// --- words ---
std::uint32_t crc32(std::string_view data);
// Valid UTF-8 of at most maxChars code points; returns the number of code points, or -1.
int utf8Length(std::string_view s, int maxChars = 1 << 20);
// A word a user dictionary can hold: 1 to 25 characters of UTF-8, no control character.
bool isStorableWord(std::string_view word);
// Capitals for the letters of the Windows Latin-1 set; every other character as it is.
std::string foldCase(std::string_view word);
// Small letters for the capitals of the Windows Latin-1 set.
std::string lowerCase(std::string_view word);

}  // namespace spell
