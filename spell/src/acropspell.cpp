#include "spell/acropspell.h"

#include <hunspell.hxx>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <unordered_set>

#include "spell/dictfiles.h"

namespace {

constexpr std::size_t kMaxMainFile = 64u << 20;
constexpr std::size_t kMaxUserFile = 4u << 20;
// Longer "words" (a pasted line of letters) get no suggestions: Hunspell's edit passes grow
// with the length and nothing useful comes back.
constexpr int kMaxSuggestLength = 35;

bool writeNew(const std::string& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == data.size();
}

// Hunspell reads its rules and words only from files, so the two parts of our dictionary are
// handed to it through a private folder that is gone again once it has read them.
std::unique_ptr<Hunspell> loadHunspell(const spell::MainDictionary& dict) {
  const char* tmpRoot = std::getenv("TMPDIR");
  std::string dir = std::string(tmpRoot && *tmpRoot ? tmpRoot : "/tmp") + "/dayleaf-dict-XXXXXX";
  if (!::mkdtemp(dir.data())) return nullptr;
  const std::string aff = dir + "/main.aff", dic = dir + "/main.dic";
  std::unique_ptr<Hunspell> h;
  if (writeNew(aff, dict.affixes) && writeNew(dic, dict.words))
    h = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
  ::unlink(aff.c_str());
  ::unlink(dic.c_str());
  ::rmdir(dir.c_str());
  if (h && h->get_dict_encoding() != "UTF-8") h.reset();
  return h;
}

bool endsWithApostropheS(const std::string& w) {
  return w.size() >= 2 && w[w.size() - 2] == '\'' && (w.back() == 's' || w.back() == 'S');
}

std::size_t firstCharacterLength(const std::string& w) {
  std::size_t n = w.empty() ? 0 : 1;
  while (n < w.size() && (static_cast<unsigned char>(w[n]) & 0xC0) == 0x80) ++n;
  return n;
}

}  // namespace

struct TAcropSpell::UserDictionary {
  std::string path;
  std::vector<std::string> words;
  std::unordered_set<std::string> folded;
};

TAcropSpell::TAcropSpell() = default;
TAcropSpell::~TAcropSpell() = default;

bool TAcropSpell::OpenDictionary(const std::string& fileName) {
  if (main_) return false;
  const auto data = spell::readFile(fileName, kMaxMainFile);
  if (!data) return false;
  const auto dict = spell::decodeMainDictionary(*data);
  if (!dict) return false;
  auto h = loadHunspell(*dict);
  if (!h) return false;
  // Words the user added count in the suggestions too.
  for (const auto& u : users_)
    for (const auto& w : u->words) h->add(w);
  main_ = std::move(h);
  dictionaryName_ = fileName;
  failedIdentity_.clear();
  return true;
}

int TAcropSpell::OpenUserDictionary(const std::string& fileName) {
  if (users_.size() >= 0x7FFF) return -1;  // ids are 16-bit
  const auto data = spell::readFile(fileName, kMaxUserFile);
  if (!data) return -1;
  auto words = spell::decodeUserDictionary(*data);
  if (!words) return -1;
  auto u = std::make_unique<UserDictionary>();
  u->path = fileName;
  for (const auto& w : *words) {
    u->folded.insert(spell::foldCase(w));
    if (main_) main_->add(w);
  }
  u->words = std::move(*words);
  users_.push_back(std::move(u));
  dictionaryUser_ = fileName;
  return static_cast<int>(users_.size()) - 1;
}

int TAcropSpell::CreateUserDictionary(const std::string& fileName,
                                      const std::vector<std::string>& words) {
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) == 0 || errno != ENOENT) return -1;
  if (words.size() > static_cast<std::size_t>(kMaxUserWords)) return -1;
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& w : words) {
    if (!spell::isStorableWord(w)) return -1;
    if (seen.insert(spell::foldCase(w)).second) kept.push_back(w);
  }
  if (!spell::replaceFile(fileName, spell::encodeUserDictionary(kept))) return -1;
  return OpenUserDictionary(fileName);
}

void TAcropSpell::EnsureMainDictionary() {
  if (main_ || dictionaryName_.empty()) return;
  struct stat st {};
  if (::stat(dictionaryName_.c_str(), &st) != 0) return;  // missing: nothing to read
  const std::string identity = dictionaryName_ + '\n' + std::to_string(st.st_dev) + ':' +
                               std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':' +
                               std::to_string(st.st_mtim.tv_sec) + '.' +
                               std::to_string(st.st_mtim.tv_nsec);
  if (identity == failedIdentity_) return;
  if (!OpenDictionary(dictionaryName_)) failedIdentity_ = identity;
}

bool TAcropSpell::InUserDictionaries(const std::string& folded) const {
  for (const auto& u : users_)
    if (u->folded.contains(folded)) return true;
  return false;
}

bool TAcropSpell::CheckWord(const std::string& word) {
  EnsureMainDictionary();
  // A word ending in 's passes when its stem does; stems are tried one after the other.
  for (std::string w = word;; w.resize(w.size() - 2)) {
    const int length = spell::utf8Length(w);
    if (length < 0) return false;
    if (length < 2) return true;
    const std::string folded = spell::foldCase(w);
    if (InUserDictionaries(folded)) return true;
    // Hunspell lets a capitalised or all-capital word match a word listed in small letters;
    // asking again in capitals lets every listed spelling match whatever the case.
    if (main_ && (main_->spell(w) || main_->spell(folded))) return true;
    if (!endsWithApostropheS(w)) return false;
  }
}

const std::vector<std::string>& TAcropSpell::Suggest(const std::string& word) {
  suggestions_.clear();
  EnsureMainDictionary();
  if (!main_ || maxSuggestions_ == 0 || spell::utf8Length(word, kMaxSuggestLength) < 1)
    return suggestions_;
  std::vector<std::string> found;
  // Hunspell ranks the capitalised words of the list first for a capitalised word ("Teh"
  // gives "Te" before "The"). A word capitalised at the start of a sentence or typed in
  // capitals is corrected as its small-letter form first, in its own case.
  const std::string lower = spell::lowerCase(word);
  const std::size_t firstLength = firstCharacterLength(word);
  const std::string rest = word.substr(firstLength);
  const bool allCapitals = spell::foldCase(word) == word;
  const bool capitalised = spell::lowerCase(rest) == rest;
  if (lower != word && (allCapitals || capitalised)) {
    for (const auto& s : main_->suggest(lower))
      found.push_back(allCapitals ? spell::foldCase(s)
                                  : spell::foldCase(s.substr(0, firstCharacterLength(s))) +
                                        s.substr(firstCharacterLength(s)));
  }
  for (auto& s : main_->suggest(word)) found.push_back(std::move(s));

  std::unordered_set<std::string> seen;
  for (auto& s : found) {
    if (static_cast<int>(suggestions_.size()) >= maxSuggestions_) break;
    if (seen.insert(s).second) suggestions_.push_back(std::move(s));
  }
  return suggestions_;
}

bool TAcropSpell::AddWord(const std::string& word, int id) {
  EnsureMainDictionary();
  if (id < 0 || id >= static_cast<int>(users_.size()) || !spell::isStorableWord(word)) return false;
  UserDictionary& u = *users_[static_cast<std::size_t>(id)];
  std::string folded = spell::foldCase(word);
  if (u.folded.contains(folded)) return true;
  if (u.words.size() >= static_cast<std::size_t>(kMaxUserWords)) return false;
  std::vector<std::string> words = u.words;
  words.push_back(word);
  if (!spell::replaceFile(u.path, spell::encodeUserDictionary(words))) return false;
  u.words = std::move(words);
  u.folded.insert(std::move(folded));
  if (main_) main_->add(word);
  return true;
}

void TAcropSpell::CloseDictionaries() {
  main_.reset();
  users_.clear();
  suggestions_.clear();
  failedIdentity_.clear();
}
