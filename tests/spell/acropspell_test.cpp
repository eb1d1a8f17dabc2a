// The spelling component on the dictionary the build makes and on small hand-made ones.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "spell/acropspell.h"
#include "support.h"

namespace {

// Runs TAcropSpell against real files in a scratch folder: a test opens or creates dictionaries,
// checks, suggests or adds words, and often decodes the file on disk to compare it with what the
// object reports. Tests that need the English dictionary call openBuilt first; others open a tiny
// one or build their own speller. User dictionaries are addressed by the id that creating or
// opening returns, 0 for the first and -1 for a failure. The later tests damage files, block
// writes and kill a process in the middle of adding.
class Speller : public spelltest::ScratchFolder {
 protected:
  // The main dictionary as the build makes it, and an empty user dictionary.
  void openBuilt() {
    // A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(spell_.OpenDictionary(DAYLEAF_MAIN_DICTIONARY));
    user_ = spell_.CreateUserDictionary(path("dayleafu.dct"), {});
    ASSERT_EQ(user_, 0);
  }
  TAcropSpell spell_;
  int user_ = -1;
};

}  // namespace

TEST_F(Speller, ChecksTheBuiltEnglishDictionaryWhateverTheCase) {
  openBuilt();
  for (const char* w : {"the", "The", "THE", "receive", "paris", "Paris", "PARIS", "don't", "DON'T",
                        "it's", "Peter's", "o'clock"})
    EXPECT_TRUE(spell_.CheckWord(w)) << w;
  // A misspelling fails in either case, and a doubled apostrophe is not taken for a single one.
  for (const char* w : {"recieve", "teh", "Teh", "xyzzyqw", "dayleafs", "don''t"})
    EXPECT_FALSE(spell_.CheckWord(w)) << w;
}

TEST_F(Speller, ShortWordsAndApostropheSPass) {
  ASSERT_TRUE(spelltest::tinyDictionary("zorblat\n").size());
  // The S flag lets kwim take a plural: "kwims" passes below, while "zorblats", whose entry has no
  // flag, fails.
  write(path("tiny.dct"), spelltest::tinyDictionary("zorblat\nkwim/S\n"));
  ASSERT_TRUE(spell_.OpenDictionary(path("tiny.dct")));
  const struct {
    const char* word;
    bool passes;
  } cases[] = {
      {"q", true},           {"é", true},         {"'", true},
      {"zorblat", true},     {"ZORBLAT's", true}, {"zorblat'S", true},
      {"zorblat's's", true}, {"kwims", true},     {"x's", true},
      {"zorblax's", false},  {"zorblat'", false}, {"zorblats", false},
      {"qq", false},         {"caf\xE9", false},  {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(spell_.CheckWord(c.word), c.passes) << c.word;
  std::string chain = "zorblat";
  for (int i = 0; i < 1000; ++i) chain += "'s";
  EXPECT_TRUE(spell_.CheckWord(chain));
  // Dropping the first 7 characters removes "zorblat" and keeps the thousand endings, so the long
  // chain passes for its stem and not for its length.
  EXPECT_FALSE(spell_.CheckWord("zorblax" + chain.substr(7)));
}

TEST_F(Speller, FoldsTheWindowsLatin1Letters) {
  // Œ, Š and Ÿ lie outside the block where capitals and small letters differ by a fixed offset, so
  // they need folding of their own. Accents stay significant, which is why plain "cafe" is
  // rejected.
  write(path("tiny.dct"), spelltest::tinyDictionary("Œuvre\ncafé\nšaš\nÿes\n"));
  ASSERT_TRUE(spell_.OpenDictionary(path("tiny.dct")));
  for (const char* w : {"œuvre", "ŒUVRE", "CAFÉ", "Café", "ŠAŠ", "šAš", "ŸES"})
    EXPECT_TRUE(spell_.CheckWord(w)) << w;
  EXPECT_FALSE(spell_.CheckWord("cafe"));
}

TEST_F(Speller, SuggestsTheLikelyWordFirst) {
  openBuilt();
  const struct {
    const char* word;
    const char* first;
  } cases[] = {
      {"recieve", "receive"},
      {"teh", "the"},
      {"definately", "definitely"},
      {"wich", "which"},
      {"Teh", "The"},
      {"beleive", "believe"},
      {"accomodate", "accommodate"},
      {"TEH", "THE"},
      {"Wich", "Which"},
  };
  // The suggestion takes over the capitals of the input: teh gives the, Teh gives The and TEH
  // gives THE.
  for (const auto& c : cases) {
    const auto& s = spell_.Suggest(c.word);
    ASSERT_FALSE(s.empty()) << c.word;
    EXPECT_EQ(s.front(), c.first) << c.word;
    EXPECT_LE(s.size(), 10u);
  }
  const auto& s = spell_.Suggest("speling");
  EXPECT_NE(std::find(s.begin(), s.end(), "spelling"), s.end());
  spell_.SetMaxSuggestions(3);
  // Exactly three, so the limit cuts a longer list.
  EXPECT_EQ(spell_.Suggest("teh").size(), 3u);
  EXPECT_TRUE(spell_.Suggest("xyzzyqw").empty());
  // An overlong word and broken UTF-8 give an empty list, just as a word with no near match does.
  EXPECT_TRUE(spell_.Suggest(std::string(5000, 'z')).empty());
  EXPECT_TRUE(spell_.Suggest("caf\xE9").empty());
}

TEST_F(Speller, MainDictionaryOpensOnceAndNamesItself) {
  EXPECT_FALSE(spell_.OpenDictionary(path("missing.dct")));
  // A failed open leaves no name behind and does not block the next attempt.
  EXPECT_EQ(spell_.DictionaryName(), "");
  ASSERT_TRUE(spell_.OpenDictionary(DAYLEAF_MAIN_DICTIONARY));
  EXPECT_EQ(spell_.DictionaryName(), DAYLEAF_MAIN_DICTIONARY);
  EXPECT_FALSE(spell_.OpenDictionary(DAYLEAF_MAIN_DICTIONARY));  // one is open already
  // Closing is what makes another open possible; until then even the same file is refused.
  spell_.CloseDictionaries();
  EXPECT_FALSE(spell_.HasMainDictionary());
  EXPECT_TRUE(spell_.OpenDictionary(DAYLEAF_MAIN_DICTIONARY));
}

TEST_F(Speller, ChecksOpenTheNamedDictionaryFromTheCurrentFolder) {
  // The current folder belongs to the whole process, so it is saved here and put back at the end.
  // The checks between are EXPECTs, which let the test reach that line after a failure.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  spell_.SetDictionaryName("acrop.dct");
  // The named dictionary is opened by the check itself. A failed attempt is not remembered: the
  // name is tried with no file, then with a useless one, and succeeds once a good file is there.
  EXPECT_FALSE(spell_.CheckWord("zorblat"));  // nothing there yet
  write(path("acrop.dct"), "not a dictionary");
  EXPECT_FALSE(spell_.CheckWord("zorblat"));
  EXPECT_FALSE(spell_.HasMainDictionary());
  write(path("acrop.dct"), spelltest::tinyDictionary("zorblat\n"));
  EXPECT_TRUE(spell_.CheckWord("zorblat"));
  EXPECT_TRUE(spell_.HasMainDictionary());
  std::filesystem::current_path(here);
}

TEST_F(Speller, UserDictionaryIsCreatedEmptyAndGrowsOnDisk) {
  openBuilt();
  const std::string f = path("dayleafu.dct");
  EXPECT_EQ(spell_.DictionaryUser(), f);
  EXPECT_EQ(spell::decodeUserDictionary(read(f)), std::vector<std::string>{});

  EXPECT_FALSE(spell_.CheckWord("Dayleaf"));
  EXPECT_TRUE(spell_.AddWord("Dayleaf", user_));
  EXPECT_TRUE(spell_.CheckWord("DAYLEAF"));
  EXPECT_TRUE(spell_.CheckWord("dayleaf's"));
  // Adding a word that differs only in case reports success but writes nothing, so the file keeps
  // the first spelling, "Dayleaf".
  EXPECT_TRUE(spell_.AddWord("dayLEAF", user_));  // already there: not twice
  EXPECT_TRUE(spell_.AddWord("Grüße", user_));
  EXPECT_EQ(spell::decodeUserDictionary(read(f)), (std::vector<std::string>{"Dayleaf", "Grüße"}));
  // Added words are offered as suggestions too.
  EXPECT_EQ(spell_.Suggest("Dayleef").front(), "Dayleaf");

  // A second object reads the file while the first still has it open, which shows that AddWord had
  // already written it.
  TAcropSpell again;
  EXPECT_EQ(again.OpenUserDictionary(f), 0);
  // Folding leaves ß as it is, so GRÜßE matches the stored Grüße.
  EXPECT_TRUE(again.CheckWord("grüsse") || again.CheckWord("GRÜßE"));
  EXPECT_TRUE(again.CheckWord("dayleaf"));
  EXPECT_FALSE(again.CheckWord("receive"));  // no main dictionary: only the user's words
}

TEST_F(Speller, AddRefusesWhatItCannotKeep) {
  openBuilt();
  const std::string f = path("dayleafu.dct");
  // Only id 0 is open here, so the other ids are refused. The words fail for their length of 26,
  // for being empty, for a line break that would split an entry of the line-based file, and for
  // invalid UTF-8.
  const struct {
    std::string word;
    int id;
  } refused[] = {
      {"fine", -1}, {"fine", 1},        {"fine", 32767}, {std::string(26, 'a'), 0},
      {"", 0},      {"line\nbreak", 0}, {"caf\xE9", 0},
  };
  for (const auto& r : refused) EXPECT_FALSE(spell_.AddWord(r.word, r.id)) << r.word << r.id;
  EXPECT_TRUE(spell_.AddWord(std::string(25, 'a'), 0));
  // The single entry is the 25-letter word; none of the refused ones reached the disk.
  EXPECT_EQ(spell::decodeUserDictionary(read(f))->size(), 1u);
}

TEST_F(Speller, AFullDictionaryTakesNoMoreWords) {
  std::vector<std::string> words;
  // The numbers make all words distinct, so the list fills the dictionary exactly to its limit.
  for (int i = 0; i < TAcropSpell::kMaxUserWords; ++i) words.push_back("w" + std::to_string(i));
  const int id = spell_.CreateUserDictionary(path("full.dct"), words);
  ASSERT_EQ(id, 0);
  EXPECT_FALSE(spell_.AddWord("onemore", id));
  // A word already present needs no room, so it succeeds even when the dictionary is full.
  EXPECT_TRUE(spell_.AddWord("w17", id));  // present already
  EXPECT_FALSE(spell_.CheckWord("onemore"));
  words.push_back("onemore");
  EXPECT_EQ(spell_.CreateUserDictionary(path("over.dct"), words), -1);
}

TEST_F(Speller, CreateNeverOverwritesAndAFailedWriteKeepsTheWordOut) {
  const std::string f = path("dayleafu.dct");
  write(f, "someone else's file");
  EXPECT_EQ(spell_.CreateUserDictionary(f, {"x"}), -1);
  EXPECT_EQ(read(f), "someone else's file");
  EXPECT_EQ(spell_.CreateUserDictionary(path("no/such/folder/u.dct"), {}), -1);
  // One unusable word, here with a tab, rejects the whole list.
  EXPECT_EQ(spell_.CreateUserDictionary(path("bad.dct"), {"ok", "bad\tword"}), -1);

  std::filesystem::create_directory(path("sub"));
  const std::string g = path("sub/mine.dct");
  const int id = spell_.CreateUserDictionary(g, {"first"});
  // Still 0: the failed attempts above used up no id.
  ASSERT_EQ(id, 0);
  // The folder becomes unwritable (here: a file takes its place, which stops root too).
  std::filesystem::rename(path("sub"), path("away"));
  write(path("sub"), "");
  EXPECT_FALSE(spell_.AddWord("second", id));
  // The blocking file has to go first, because a folder cannot be renamed over it.
  std::filesystem::remove(path("sub"));
  std::filesystem::rename(path("away"), path("sub"));
  // The word is missing from memory as well as from the file, so the two still agree after the
  // failed write.
  EXPECT_FALSE(spell_.CheckWord("second"));
  EXPECT_EQ(spell::decodeUserDictionary(read(g)), std::vector<std::string>{"first"});
}

TEST_F(Speller, DamagedDictionaryFilesCountAsMissingAndStayAsTheyAre) {
  const std::string main = read(DAYLEAF_MAIN_DICTIONARY);
  const std::string user = spell::encodeUserDictionary({"alpha"});
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"main cut short", main.substr(0, main.size() / 2)},
      {"main with a flipped byte",
       [&] {
         std::string m = main;
         // One changed bit leaves the size as it was, so only the content can give the damage
         // away.
         m[m.size() / 2] ^= 1;
         return m;
       }()},
      {"user cut short", user.substr(0, user.size() - 5)},
      {"a Hunspell word list", "2\nalpha\nbeta\n"},
      {"binary noise", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
  };
  for (const auto& c : cases) {
    write(path("d.dct"), c.data);
    TAcropSpell s;
    // Each file is offered as a main dictionary, as a user dictionary and by name. "alpha" stands
    // in the user file and in the word list, so it would pass if either had been loaded in part.
    EXPECT_FALSE(s.OpenDictionary(path("d.dct"))) << c.what;
    EXPECT_EQ(s.OpenUserDictionary(path("d.dct")), -1) << c.what;
    s.SetDictionaryName(path("d.dct"));
    EXPECT_FALSE(s.CheckWord("alpha")) << c.what;
    EXPECT_TRUE(s.Suggest("alpah").empty()) << c.what;
    EXPECT_EQ(read(path("d.dct")), c.data) << c.what;
  }
  // A folder or a named pipe in a dictionary's place.
  std::filesystem::create_directory(path("dir.dct"));
  // Opening a pipe for reading normally waits for a writer, and none exists here, so a speller
  // that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(path("pipe.dct").c_str(), 0600), 0);
  TAcropSpell s;
  for (const char* name : {"dir.dct", "pipe.dct"}) {
    EXPECT_FALSE(s.OpenDictionary(path(name))) << name;
    EXPECT_EQ(s.OpenUserDictionary(path(name)), -1) << name;
  }
}

// A process killed while it adds words leaves the user dictionary whole: every word it
// finished adding, the one in progress perhaps, and nothing damaged.
TEST_F(Speller, AKillDuringAddNeverDamagesTheUserDictionary) {
  const std::string f = path("dayleafu.dct");
  {
    TAcropSpell s;
    ASSERT_EQ(s.CreateUserDictionary(f, {"seed"}), 0);
  }
  for (int round = 0; round < 6; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TAcropSpell s;
      const int id = s.OpenUserDictionary(f);
      // The child never leaves this loop; only the kill ends it. Round and counter make every word
      // new, so each call has something to write.
      for (int i = 0;; ++i) s.AddWord("r" + std::to_string(round) + "w" + std::to_string(i), id);
    }
    // The delays run from 5 to 40 ms in steps of 7, so the kills fall at different points of the
    // work.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure nobody is still writing when the file is read.
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto words = spell::decodeUserDictionary(read(f));
    ASSERT_TRUE(words) << "round " << round;
    ASSERT_FALSE(words->empty());
    EXPECT_EQ(words->front(), "seed");
  }
}
