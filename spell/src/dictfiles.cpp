/*
 * Packs dictionary data into two self-checking formats, unpacks it again and moves the bytes to
 * and from disk. Saving goes from an encode function to replaceFile; loading goes from readFile to
 * a decode function, which returns a result only when sizes or counts, checksum and text agree.
 * makeMainDictionary prepares the text for the main format, with the SET line first in the rules
 * and the count first in the word list. The length, word and case functions step through UTF-8
 * with nextCodePoint. The only state kept between calls is the CRC table.
 */
#include "spell/dictfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

namespace spell {

namespace {

// "DLDCT", CR LF and ^Z: a copy that went through a text-mode transfer no longer matches.
constexpr char kMainMagic[8] = {'D', 'L', 'D', 'C', 'T', '\r', '\n', '\x1a'};
constexpr std::uint32_t kMainVersion = 1;
// Eight magic bytes and four 32-bit fields: version at 8, affix length at 12, word length at 16,
// CRC at 20.
constexpr std::size_t kMainHeader = 24;
// decodeMainDictionary checks both limits before it adds the lengths, so the sum stays small
// whatever the header claims.
constexpr std::size_t kMaxAffixes = 1u << 20;
constexpr std::size_t kMaxWords = 32u << 20;

constexpr std::string_view kUserHeader = "Dayleaf user dictionary 1\n";
constexpr std::size_t kMaxUserWords = 32767;
constexpr int kMaxUserWordLength = 25;

// Low byte first on any host: 0x01020304 is stored as 04 03 02 01.
void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does no bounds check, so the caller must know that s holds at + 4 bytes; decodeMainDictionary
// tests for the whole header first.
std::uint32_t getU32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Decodes one code point at s[i]; -1 on a malformed, overlong or surrogate sequence.
long nextCodePoint(std::string_view s, std::size_t& i) {
  // The caller must ensure i < s.size(). i moves only on success; after -1 it still points at the
  // bad byte, and the caller decides how to go on. The cast keeps bytes from 0x80 up from turning
  // negative where char is signed.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra;
  long cp;
  // Smallest code point that needs this many bytes. C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  long min;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  // i + extra is the index of the sequence's last byte, so a character cut off at the end of the
  // text is refused before it is read.
  if (i + extra >= s.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 gives 0xE9, é.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += extra + 1;
  return cp;
}

void appendUtf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The pieces are views into text, which must outlive them. Blank lines are kept, but a final line
// break adds no extra one: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Nine digits at most, so that the largest value, 999999999, fits an int and the later from_chars
// calls cannot overflow.
bool isUnsigned(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Needed beside utf8Length, which accepts a zero byte as the valid code point U+0000.
bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

// The common reflected CRC-32, as in zlib and PNG; "123456789" gives cbf43926. The value is stored
// in both file formats, so changing the polynomial, start value or final inversion makes existing
// files unreadable.
std::uint32_t crc32(std::string_view data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Stops at the first code point over the limit, so a huge input costs no more than maxChars + 1
// steps. Empty text gives 0, not -1.
int utf8Length(std::string_view s, int maxChars) {
  int n = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (nextCodePoint(s, i) < 0 || ++n > maxChars) return -1;
  }
  return n;
}

bool isStorableWord(std::string_view w) {
  for (unsigned char c : w)
    if (c < 0x20 || c == 0x7F) return false;
  // One comparison refuses the empty word (0) as well as malformed or overlong ones (-1). Line
  // breaks were refused above, since the user file holds one word a line.
  return utf8Length(w, kMaxUserWordLength) >= 1;
}

namespace {

long upperOf(long cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  // é (0xE9) becomes É (0xC9). 0xF7 is the division sign, which sits among the letters but has no
  // case.
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
  if (cp == 0xFF) return 0x178;  // ÿ, whose capital lies outside Latin-1 proper
  if (cp == 0x161 || cp == 0x153 || cp == 0x17E) return cp - 1;  // š œ ž of the Windows set
  return cp;
}

long lowerOf(long cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  // Mirrors upperOf: 0xD7 is the multiplication sign, and ß (0xDF) lies just past the range, so
  // neither function changes it.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  if (cp == 0x178) return 0xFF;
  if (cp == 0x160 || cp == 0x152 || cp == 0x17D) return cp + 1;
  return cp;
}

// Each case pair used here takes the same number of UTF-8 bytes, so the result is as long as the
// input and the reservation is exact.
template <typename Map>
std::string mapLetters(std::string_view word, Map map) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size();) {
    const std::size_t start = i;
    const long cp = nextCodePoint(word, i);
    if (cp < 0) {  // not UTF-8: leave the byte alone
      out.push_back(word[start]);
      // Resuming one byte later lets valid characters after a bad byte still be mapped.
      i = start + 1;
      continue;
    }
    appendUtf8(out, map(cp));
  }
  return out;
}

}  // namespace

std::string foldCase(std::string_view word) { return mapLetters(word, upperOf); }

std::string lowerCase(std::string_view word) { return mapLetters(word, lowerOf); }

// ---------------------------------------------------------------------------------------

std::string encodeMainDictionary(const MainDictionary& dict) {
  // The checksum covers both texts in file order, but not the header. Affixes of 100 bytes and
  // words of 50 make a file of 24 + 150 = 174 bytes.
  std::string body = dict.affixes + dict.words;
  std::string out(kMainMagic, sizeof kMainMagic);
  putU32(out, kMainVersion);
  putU32(out, static_cast<std::uint32_t>(dict.affixes.size()));
  putU32(out, static_cast<std::uint32_t>(dict.words.size()));
  putU32(out, crc32(body));
  out += body;
  return out;
}

std::optional<MainDictionary> decodeMainDictionary(std::string_view data) {
  if (data.size() < kMainHeader || data.substr(0, 8) != std::string_view(kMainMagic, 8))
    return std::nullopt;
  if (getU32(data, 8) != kMainVersion) return std::nullopt;
  const std::size_t affLen = getU32(data, 12), dicLen = getU32(data, 16);
  if (affLen > kMaxAffixes || dicLen > kMaxWords) return std::nullopt;
  // Must match exactly: extra bytes at the end are refused just like a file cut short.
  if (data.size() != kMainHeader + affLen + dicLen) return std::nullopt;
  const std::string_view body = data.substr(kMainHeader);
  if (crc32(body) != getU32(data, 20)) return std::nullopt;

  MainDictionary d{std::string(body.substr(0, affLen)), std::string(body.substr(affLen))};
  // What Hunspell is handed must be what we build: UTF-8 text announcing itself as such,
  // and a word list that starts with its count.
  if (hasNul(d.affixes) || hasNul(d.words)) return std::nullopt;
  // The limit of 1 << 30 lies far above both size limits, so a negative result here can only mean
  // malformed UTF-8.
  if (utf8Length(d.affixes, 1 << 30) < 0 || utf8Length(d.words, 1 << 30) < 0) return std::nullopt;
  if (!d.affixes.starts_with("SET UTF-8\n")) return std::nullopt;
  const auto firstLine = d.words.substr(0, d.words.find('\n'));
  if (!isUnsigned(trim(firstLine))) return std::nullopt;
  return d;
}

std::optional<MainDictionary> makeMainDictionary(std::string_view aff, std::string_view dic,
                                                 std::string_view corrections) {
  if (hasNul(aff) || hasNul(dic) || utf8Length(aff, 1 << 30) < 0 || utf8Length(dic, 1 << 30) < 0)
    return std::nullopt;
  std::vector<std::string> reps;
  for (std::string_view line : lines(corrections)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto sp = line.find_first_of(" \t");
    if (sp == std::string_view::npos) return std::nullopt;
    const auto wrong = line.substr(0, sp), right = trim(line.substr(sp));
    if (right.empty() || right.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    // "teh the" becomes "REP ^teh$ the"; the anchors make Hunspell apply it to the whole word
    // only. A line without exactly two words fails the whole build.
    reps.push_back("REP ^" + std::string(wrong) + "$ " + std::string(right));
  }

  bool utf8 = false, repDone = false;
  // Written first because decodeMainDictionary wants the rules to begin with exactly this line.
  // The source's own SET line is dropped below, but it must be there and name UTF-8.
  std::string out = "SET UTF-8\n";
  // Hunspell's n-gram pass compares the word with the whole word list and costs tens of
  // milliseconds per word; the edit, replacement and mapping passes find the common slips
  // in a few.
  out += "MAXNGRAMSUGS 0\n";
  for (std::string_view line : lines(aff)) {
    const std::string_view t = trim(line);
    if (t.starts_with("SET ")) {
      if (trim(t.substr(4)) != "UTF-8") return std::nullopt;
      utf8 = true;
      continue;
    }
    if (t.starts_with("MAXNGRAMSUGS")) continue;
    if (t.starts_with("TRY ")) {
      // Each letter to try costs a dictionary look-up at every place in the word; the
      // capitals and accented letters, which no word of the English list needs in its
      // middle, tripled the time of a suggestion list.
      std::string tryLine = "TRY ";
      // Works byte by byte: the bytes of an accented letter are all 0x80 or above and fail each
      // test, so the letter goes as a whole. "TRY esiEé'" becomes "TRY esi'".
      for (char c : trim(t.substr(4)))
        if ((c >= 'a' && c <= 'z') || c == '\'' || c == '-') tryLine += c;
      out += tryLine + "\n";
      continue;
    }
    // A number after REP marks the table's count line; entries such as "REP a ei" are copied
    // further down. With 3 corrections "REP 90" becomes "REP 93", because Hunspell reads as many
    // entries as the count says, and the three follow at once to be ahead of the rest.
    if (t.starts_with("REP ") && isUnsigned(trim(t.substr(4))) && !repDone) {
      int n = 0;
      const auto num = trim(t.substr(4));
      std::from_chars(num.data(), num.data() + num.size(), n);
      out += "REP " + std::to_string(n + static_cast<int>(reps.size())) + "\n";
      for (const auto& r : reps) out += r + "\n";
      repDone = true;
      continue;
    }
    out.append(line);
    out += '\n';
  }
  if (!utf8) return std::nullopt;
  // The source had no replacement table, so the corrections form one of their own.
  if (!repDone && !reps.empty()) {
    out += "REP " + std::to_string(reps.size()) + "\n";
    for (const auto& r : reps) out += r + "\n";
  }
  MainDictionary d{out, std::string(dic)};
  if (!d.words.empty() && d.words.back() != '\n') d.words += '\n';
  // The same test as in decodeMainDictionary, so a word list without a leading count fails when
  // the dictionary is built. An empty list fails here too.
  if (!isUnsigned(trim(d.words.substr(0, d.words.find('\n'))))) return std::nullopt;
  return d;
}

// ---------------------------------------------------------------------------------------

std::string encodeUserDictionary(const std::vector<std::string>& words) {
  std::string body;
  for (const auto& w : words) body += w + "\n";
  char tail[40];
  // The checksum includes each word's line break. With no words the line is "end 0 00000000". Even
  // a 20-digit count needs only 35 bytes with the closing zero.
  std::snprintf(tail, sizeof tail, "end %zu %08x\n", words.size(), crc32(body));
  return std::string(kUserHeader) + body + tail;
}

std::optional<std::vector<std::string>> decodeUserDictionary(std::string_view data) {
  // The header alone is no dictionary: it lacks the closing line, and the header's own line
  // break must not count as the last line's.
  if (!data.starts_with(kUserHeader) || data.size() <= kUserHeader.size() || data.back() != '\n')
    return std::nullopt;
  data.remove_prefix(kUserHeader.size());
  // Dropping the last line break lets rfind find the one before the closing line. "cat\ndog\nend 2
  // ...\n" splits into the body "cat\ndog\n" and the tail "end 2 ..."; with no words there is no
  // break left and the body is empty.
  data.remove_suffix(1);
  const auto lastNl = data.rfind('\n');
  const std::string_view body =
      lastNl == std::string_view::npos ? std::string_view() : data.substr(0, lastNl + 1);
  const std::string_view tail = lastNl == std::string_view::npos ? data : data.substr(lastNl + 1);

  // "end <count> <crc>": a file cut short or changed by hand no longer adds up.
  if (!tail.starts_with("end ")) return std::nullopt;
  const auto rest = tail.substr(4);
  const auto sp = rest.find(' ');
  if (sp == std::string_view::npos) return std::nullopt;
  const auto countText = rest.substr(0, sp), crcText = rest.substr(sp + 1);
  if (!isUnsigned(countText) || crcText.size() != 8) return std::nullopt;
  std::size_t count = 0;
  std::uint32_t crc = 0;
  std::from_chars(countText.data(), countText.data() + countText.size(), count);
  const auto r = std::from_chars(crcText.data(), crcText.data() + 8, crc, 16);
  // The pointer test makes sure all eight characters were hex digits, since from_chars stops
  // quietly at the first that is not.
  if (r.ptr != crcText.data() + 8 || crc != crc32(body) || count > kMaxUserWords)
    return std::nullopt;

  std::vector<std::string> words;
  std::string_view left = body;
  while (!left.empty()) {
    const auto nl = left.find('\n');
    // The body is empty or ends in a line break, so nl is always found and the step past it stays
    // in range. A blank line fails as an empty word.
    const auto w = left.substr(0, nl);
    if (!isStorableWord(w)) return std::nullopt;
    words.emplace_back(w);
    left.remove_prefix(nl + 1);
  }
  if (words.size() != count) return std::nullopt;
  return words;
}

// ---------------------------------------------------------------------------------------

std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) {
  // Non-blocking, so that a named pipe in the dictionary's place cannot hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the file read even if the name
  // is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file before the expected size means the file shrank meanwhile; the size test after
    // the loop then returns nothing rather than part of it.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != data.size()) return std::nullopt;
  return data;
}

bool replaceFile(const std::string& path, std::string_view data) {
  // "user.dic" gives ".", "/user.dic" gives "/" and "/a/user.dic" gives "/a". The temporary goes
  // into the same folder because rename cannot cross file systems.
  const auto slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));

  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    tmp = path + suffix;
    // Never an existing file or a link planted under that name.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken is worth another random suffix; other errors would come back each
    // time.
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = true;
  for (std::size_t done = 0; ok && done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, or a crash could leave the new name on contents that never reached
  // the disk.
  ok = ok && ::fsync(fd) == 0;
  // close stands on the left so that it runs even after a failed write.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The new name must survive a crash too, or the old file could come back.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  // By now the new file is in place, so the outcome of the folder flush does not change the
  // result.
  return true;
}

}  // namespace spell
