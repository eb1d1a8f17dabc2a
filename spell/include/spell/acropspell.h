#pragma once
// The spelling component: a read-only main dictionary and user dictionaries that grow one
// word at a time, checked and searched for suggestions by Hunspell. Words are UTF-8.
#include <memory>
#include <string>
#include <vector>

class Hunspell;

class TAcropSpell {
 public:
  TAcropSpell();
  ~TAcropSpell();
  TAcropSpell(const TAcropSpell&) = delete;
  TAcropSpell& operator=(const TAcropSpell&) = delete;

  // The most words a user dictionary holds, and the longest word it takes.
  static constexpr int kMaxUserWords = 32767;
  static constexpr int kMaxWordLength = 25;

  // The main dictionary the component opens by itself when a check needs one and none is
  // open; a relative name is taken from the current folder.
  const std::string& DictionaryName() const { return dictionaryName_; }
  void SetDictionaryName(std::string name) { dictionaryName_ = std::move(name); }
  // The user dictionary last opened or created.
  const std::string& DictionaryUser() const { return dictionaryUser_; }
  void SetDictionaryUser(std::string name) { dictionaryUser_ = std::move(name); }
  int MaxSuggestions() const { return maxSuggestions_; }
  void SetMaxSuggestions(int n) { maxSuggestions_ = n < 0 ? 0 : n; }

  // False when a main dictionary is already open, or the file is missing, damaged or not a
  // dictionary of ours.
  bool OpenDictionary(const std::string& fileName);
  // The id of the opened user dictionary, -1 when the file is missing, damaged or not ours.
  int OpenUserDictionary(const std::string& fileName);
  // Writes a new user dictionary holding the words and opens it; -1 when the file cannot be
  // written or already exists (an existing file is never overwritten).
  int CreateUserDictionary(const std::string& fileName, const std::vector<std::string>& words);

  // In the main or any user dictionary, case ignored; words under two characters pass, and
  // so does a word ending in 's whose stem passes.
  bool CheckWord(const std::string& word);
  // At most MaxSuggestions spellings; the list stays valid until the next call.
  const std::vector<std::string>& Suggest(const std::string& word);
  // Adds the word to the user dictionary with that id and writes the file at once. False
  // for a bad id, a word that is empty, longer than kMaxWordLength or holds a control
  // character, a full dictionary, or a file that cannot be written (the word is then not
  // added).
  bool AddWord(const std::string& word, int id);

  void CloseDictionaries();

  bool HasMainDictionary() const { return main_ != nullptr; }

 private:
  struct UserDictionary;
  void EnsureMainDictionary();
  bool InUserDictionaries(const std::string& folded) const;

  std::string dictionaryName_;
  std::string dictionaryUser_;
  int maxSuggestions_ = 10;
  std::unique_ptr<Hunspell> main_;
  std::vector<std::unique_ptr<UserDictionary>> users_;
  std::vector<std::string> suggestions_;
  // The file a failed automatic open last looked at, so an unchanged bad file is not read
  // again for every word.
  std::string failedIdentity_;
};
