// The two dictionary formats: what we write reads back, and whatever else is in the file's
// place reads as nothing.
#include <gtest/gtest.h>

#include <cstdio>

#include "spell/dictfiles.h"
#include "support.h"

using spell::MainDictionary;

namespace {

// Checks the encoders against their decoders: valid data must come back unchanged, and data
// damaged in one way at a time must decode to an empty optional. The encoders accept content that
// the decoders refuse, so tests use them to wrap bad content in a correct checksum. Further tests
// cover building the main dictionary from Hunspell texts, the case and length rules for words, and
// the replacement of a file on disk. This sample also serves the user format's test as a foreign
// file.
std::string mainFile() {
  return spell::encodeMainDictionary({"SET UTF-8\nTRY abc\n", "2\ncafé\nŒuvre/S\n"});
}

std::string flip(std::string s, std::size_t at) {
  // Exactly one bit changes, so the length stays the same.
  s[at] = static_cast<char>(s[at] ^ 0x20);
  return s;
}

}  // namespace

TEST(MainDictionaryFormat, ReadsBackWhatItWrites) {
  const auto d = spell::decodeMainDictionary(mainFile());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->affixes, "SET UTF-8\nTRY abc\n");
  EXPECT_EQ(d->words, "2\ncafé\nŒuvre/S\n");
}

TEST(MainDictionaryFormat, DamagedOrForeignDataReadsAsNothing) {
  const std::string good = mainFile();
  std::string crlf = good;
  // Offset 6 is the line feed inside the 8-byte magic. A text-mode copy would put a carriage
  // return before it, which spoils the magic at once.
  crlf.insert(6, "\r");  // a text-mode copy
  // A header whose checksum is right but whose content is not what we build.
  const auto recheck = [](const std::string& aff, const std::string& dic) {
    return spell::encodeMainDictionary({aff, dic});
  };
  // The header takes 24 bytes: the magic, the version from byte 8, then the lengths and the
  // checksum. The strings holding NUL bytes are given an explicit size, since a plain literal
  // would end at the first one.
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"magic only", good.substr(0, 8)},
      {"header only", good.substr(0, 24)},
      {"cut short", good.substr(0, good.size() - 3)},
      {"one more byte", good + "x"},
      {"a flipped word byte", flip(good, good.size() - 4)},
      {"a flipped length", flip(good, 13)},
      {"another version", flip(good, 8)},
      {"a text-mode copy", crlf},
      {"a Hunspell affix file", "SET UTF-8\nTRY abc\n"},
      {"a user dictionary", spell::encodeUserDictionary({"word"})},
      {"not UTF-8 inside", recheck("SET UTF-8\n", "1\ncaf\xE9\n")},
      {"another encoding", recheck("SET ISO8859-1\n", "1\ncafe\n")},
      {"NUL inside", recheck(std::string("SET UTF-8\n\0", 11), "1\na\n")},
      {"no word count", recheck("SET UTF-8\n", "cafe\n")},
      {"huge lengths", std::string("DLDCT\r\n\x1a\x01\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff"
                                   "\0\0\0\0",
                                   24)},
  };
  for (const auto& c : cases) EXPECT_FALSE(spell::decodeMainDictionary(c.data)) << c.what;
}

TEST(MainDictionaryFormat, BuiltFromHunspellFilesWithCorrectionsFirst) {
  const auto d = spell::makeMainDictionary(
      "# comment\nSET UTF-8\nMAXNGRAMSUGS 4\nREP 2\nREP ch te\nREP te ch\nTRY aébC'-.c\n",
      "1\nwhich", "# a comment\nwich which\n\nteh the\n");
  ASSERT_TRUE(d);
  // SET comes first and the suggestion setting is forced to 0. The two corrections go before the
  // existing REP lines, anchored with ^ and $ to match whole words only, and the count grows from
  // 2 to 4. TRY loses é, the capital C and the full stop.
  EXPECT_EQ(d->affixes,
            "SET UTF-8\nMAXNGRAMSUGS 0\n# comment\nREP 4\nREP ^wich$ which\nREP ^teh$ the\n"
            "REP ch te\nREP te ch\nTRY ab'-c\n");
  // The missing final line end is added.
  EXPECT_EQ(d->words, "1\nwhich\n");
  // With no REP table in the source, one is created with a count of 1.
  EXPECT_TRUE(spell::makeMainDictionary("SET UTF-8\n", "1\na\n", "x y\n")
                  ->affixes.ends_with("REP 1\nREP ^x$ y\n"));

  // Refused in turn: another encoding, no encoding at all, a word list without its count, and a
  // correction line with only one word.
  EXPECT_FALSE(spell::makeMainDictionary("SET ISO8859-1\n", "1\na\n", ""));
  EXPECT_FALSE(spell::makeMainDictionary("TRY abc\n", "1\na\n", ""));
  EXPECT_FALSE(spell::makeMainDictionary("SET UTF-8\n", "a\n", ""));
  EXPECT_FALSE(spell::makeMainDictionary("SET UTF-8\n", "1\na\n", "lonely\n"));
}

TEST(UserDictionaryFormat, ReadsBackWhatItWrites) {
  const std::vector<std::string> words = {"Dayleaf", "naïve", "rock'n'roll", "two words"};
  EXPECT_EQ(spell::decodeUserDictionary(spell::encodeUserDictionary(words)), words);
  // An empty dictionary is valid and reads as an empty list, unlike damaged data, which gives no
  // list at all.
  EXPECT_EQ(spell::decodeUserDictionary(spell::encodeUserDictionary({})),
            std::vector<std::string>{});
  EXPECT_EQ(
      spell::encodeUserDictionary({"ab"}), "Dayleaf user dictionary 1\nab\nend 1 " + [] {
        char b[9];
        // The closing line holds the number of words and a checksum over the word lines alone,
        // without the header. It is padded to 8 hex digits, and the ninth byte takes the
        // terminator.
        std::snprintf(b, sizeof b, "%08x", spell::crc32("ab\n"));
        return std::string(b);
      }() + "\n");
}

TEST(UserDictionaryFormat, DamagedOrForeignDataReadsAsNothing) {
  const std::string good = spell::encodeUserDictionary({"alpha", "beta"});
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string edited = good;
  // The replacement has the same length and leaves the word count right, so only the checksum can
  // reveal it.
  edited.replace(edited.find("beta"), 4, "bet4");
  // Entries made by the encoder have a matching count and checksum, so the tab, the 26 letters,
  // the bad UTF-8 and the empty line must be caught by the rules for words.
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"header only", "Dayleaf user dictionary 1\n"},
      {"cut in the last word", good.substr(0, good.find("beta") + 2)},
      {"no line end at the close", good.substr(0, good.size() - 1)},
      {"a word changed", edited},
      {"a text-mode copy", crlf},
      {"a plain word list", "alpha\nbeta\n"},
      {"another version", "Dayleaf user dictionary 2\nend 0 00000000\n"},
      {"count too high", "Dayleaf user dictionary 1\nend 1 00000000\n"},
      {"control character", spell::encodeUserDictionary({"a\tb"})},
      {"26 characters", spell::encodeUserDictionary({std::string(26, 'a')})},
      {"not UTF-8", spell::encodeUserDictionary({"caf\xE9"})},
      {"an empty line", spell::encodeUserDictionary({""})},
      {"a main dictionary", mainFile()},
  };
  for (const auto& c : cases) EXPECT_FALSE(spell::decodeUserDictionary(c.data)) << c.what;
}

TEST(Words, FoldToWindowsLatin1Capitals) {
  // ß has no capital here and stays. ÷ lies among the small letters, where the usual offset would
  // turn it into ×, so it must be left out.
  EXPECT_EQ(spell::foldCase("café Œuvre šœžÿ àþ ß ÷ 7'x"), "CAFÉ ŒUVRE ŠŒŽŸ ÀÞ ß ÷ 7'X");
  EXPECT_EQ(spell::foldCase("ä\xFFz"), "Ä\xFFZ");  // a stray byte stays as it is
  EXPECT_EQ(spell::utf8Length("naïve"), 5);
  // A lead byte with nothing after it, an overlong form, an encoded surrogate and a five-byte
  // sequence: none is valid UTF-8, and -1 sets them apart from a real length.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80"})
    EXPECT_EQ(spell::utf8Length(bad), -1) << bad;
  EXPECT_TRUE(spell::isStorableWord(std::string(25, 'a')));
  std::string accents;  // characters count, not bytes
  for (int i = 0; i < 25; ++i) accents += "é";
  // 25 times é is 50 bytes but still 25 characters, right at the limit.
  EXPECT_TRUE(spell::isStorableWord(accents));
  EXPECT_FALSE(spell::isStorableWord(accents + "é"));
  EXPECT_FALSE(spell::isStorableWord(std::string(26, 'a')));
  EXPECT_FALSE(spell::isStorableWord(""));
  EXPECT_FALSE(spell::isStorableWord("a\nb"));
}

class ReplaceFile : public spelltest::ScratchFolder {};

TEST_F(ReplaceFile, ReplacesAllAtOnceAndLeavesNoTemporary) {
  const std::string f = path("d.dct");
  ASSERT_TRUE(spell::replaceFile(f, "one"));
  // The first call creates the file, the second replaces an existing one.
  ASSERT_TRUE(spell::replaceFile(f, "two"));
  EXPECT_EQ(read(f), "two");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  // Only the owner may read or write the result; the mask removes the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One entry in the folder means no temporary file was left beside the result.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(ReplaceFile, AFolderThatCannotBeWrittenKeepsTheOldFile) {
  // A folder that is gone, or a file where the folder should be: refused even to root.
  std::filesystem::create_directory(path("sub"));
  const std::string f = path("sub/d.dct");
  write(f, "old");
  std::filesystem::rename(path("sub"), path("away"));
  write(path("sub"), "a file in the folder's place");
  EXPECT_FALSE(spell::replaceFile(f, "new"));
  // With the blocking file gone, the folder is simply missing, which is the second way to fail. It
  // also clears the name for renaming the real folder back.
  std::filesystem::remove(path("sub"));
  EXPECT_FALSE(spell::replaceFile(f, "new"));
  std::filesystem::rename(path("away"), path("sub"));
  EXPECT_EQ(read(f), "old");
  // The old file is still alone in its folder, so neither failed attempt left anything behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("sub")), {}), 1);
}
