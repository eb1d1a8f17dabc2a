// Compact compound index files (.CDX).
//
// Layout: a 1024-byte file header that is itself the header of the tag
// directory (a compact index whose keys are the tag names and whose record
// numbers are the offsets of the tags' own 1024-byte headers); every tag is a
// B-tree of 512-byte pages.  Leaf pages hold compressed entries: a bit field of
// record number, duplicate count (bytes shared with the previous key) and
// trailing count (blanks dropped from the end), with the remaining key bytes
// packed from the end of the page downwards.  Interior pages hold the full last
// key of each child with its record number and page offset (big-endian).
// Unused pages are chained into a free list from the file header.
//
// The engine keeps each tag's entries in memory in sorted order and writes
// only the pages that a change touches.
#include "internal.h"

#include <algorithm>
#include <map>
#include <set>

namespace xbase::detail {

namespace {
// Every block is addressed by its byte offset in the file, and kNone in a page pointer means that
// there is no such page.
constexpr std::uint32_t kPage = 512;
constexpr std::uint32_t kNone = 0xffffffffu;
// A leaf has a 24-byte header, which leaves 488 bytes shared by the entries growing upwards and
// the key bytes growing downwards.
constexpr std::uint32_t kLeafArea = kPage - 24;
// Kept at offset 16 of the file header while the dirty flag is on; setDirty writes four zero bytes
// there to turn it off.
constexpr unsigned char kDirtyMark[4] = {'D', 'L', 'D', 'Y'};

[[noreturn]] void damaged(const std::string& path, const std::string& why) {
  throw Error(path + ": damaged index file (" + why + ")");
}

// Gives the number of bits needed to hold v, at least 1 and capped at 40. For v = 10 the shifts
// leave 5, 2, 1 and then 0, so the answer is 4.
int bitsFor(std::uint64_t v) {
  int b = 1;
  while (b < 40 && (v >> b) != 0) ++b;
  return b;
}

// Bit widths of the three fields of a leaf entry and the size of the entry in bytes. The widths
// together never exceed bytes * 8.
struct Layout {
  int recBits, dupBits, trailBits, bytes;
};

// Picks the smallest whole number of bytes, at least 3, that holds the largest record number and
// both counts. Spare bits go to the record number, up to 32. With keyLen 10 and maxRecno 1000, the
// counts take 4 bits each and the number needs 10; 18 bits round up to 3 bytes, so recBits becomes
// 24 - 8 = 16.
Layout layoutFor(std::uint32_t keyLen, std::uint32_t maxRecno) {
  int kb = bitsFor(keyLen);
  int need = bitsFor(maxRecno);
  int bytes = (need + 2 * kb + 7) / 8;
  if (bytes < 3) bytes = 3;
  int rec = std::min(32, bytes * 8 - 2 * kb);
  return {rec, kb, kb, bytes};
}

// A key of blanks alone returns its full length, so a leaf stores no key bytes for it.
std::size_t trailOf(const std::string& k) {
  std::size_t n = 0;
  while (n < k.size() && k[k.size() - 1 - n] == ' ') ++n;
  return n;
}

// The limit must not exceed k.size(), because k[n] is read without another check. Callers pass the
// length without trailing blanks, so no byte counts as both shared and trailing. "SMITHSON  "
// after "SMITH     " has limit 8 and 5 shared bytes, which leaves "SON" to store.
std::size_t dupOf(const std::string& prev, const std::string& k, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && n < prev.size() && prev[n] == k[n]) ++n;
  return n;
}

using Pages = std::map<std::uint32_t, std::string>;
}  // namespace

// Descending order flips only the key comparison. In less, equal keys still sort by ascending
// record number in either direction.
int Tree::cmpKey(const std::string& a, const std::string& b) const {
  int c = a.compare(b);
  c = c < 0 ? -1 : c > 0 ? 1 : 0;
  return descending ? -c : c;
}

bool Tree::less(const IndexEntry& a, const IndexEntry& b) const {
  int c = cmpKey(a.key, b.key);
  if (c != 0) return c < 0;
  return a.recno < b.recno;
}

// Builds the image of one leaf from entries [first, first + count). The first pass measures and
// the second writes. When the entries need more than 488 bytes, *fits is false and the result is
// an empty string, which must not be written. A count of 0 gives a valid empty leaf.
std::string encodeLeafPage(const Tree& t, std::size_t first, std::size_t count, bool root,
                           std::uint32_t left, std::uint32_t right, bool* fits) {
  std::uint32_t maxRec = 0;
  std::size_t keyBytes = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    const auto& k = t.entries[i].key;
    maxRec = std::max(maxRec, t.entries[i].recno);
    std::size_t tr = trailOf(k);
    // The first key of a page shares nothing with the page before it, so each leaf can be decoded
    // alone. readTree relies on this when it clears prev for each page.
    std::size_t du = i == first ? 0 : dupOf(t.entries[i - 1].key, k, k.size() - tr);
    keyBytes += k.size() - tr - du;
  }
  // One entry size serves the whole page, so a single large record number widens all of its
  // entries. With keyLen 10, a maximum of 65535 needs 3 bytes per entry and 65536 needs 4.
  Layout lay = layoutFor(t.keyLen, maxRec);
  std::size_t total = count * std::size_t(lay.bytes) + keyBytes;
  *fits = total <= kLeafArea;
  if (!*fits) return {};
  std::string page(kPage, '\0');
  auto* p = reinterpret_cast<unsigned char*>(page.data());
  // In the attribute word, 2 marks a leaf and 1 marks the root; an interior page that is not the
  // root has 0.
  putLE16(p, std::uint16_t(2 | (root ? 1 : 0)));
  putLE16(p + 2, std::uint16_t(count));
  putLE32(p + 4, left);
  putLE32(p + 8, right);
  putLE16(p + 12, std::uint16_t(kLeafArea - total));
  // Shifting a 32-bit value by 32 is undefined in C++, so the full mask is chosen separately.
  putLE32(p + 14, lay.recBits >= 32 ? kNone : ((1u << lay.recBits) - 1));
  p[18] = std::uint8_t((1u << lay.dupBits) - 1);
  p[19] = std::uint8_t((1u << lay.trailBits) - 1);
  p[20] = std::uint8_t(lay.recBits);
  p[21] = std::uint8_t(lay.dupBits);
  p[22] = std::uint8_t(lay.trailBits);
  p[23] = std::uint8_t(lay.bytes);
  std::size_t keyEnd = kPage;
  for (std::size_t i = first; i < first + count; ++i) {
    const auto& k = t.entries[i].key;
    std::size_t tr = trailOf(k);
    std::size_t du = i == first ? 0 : dupOf(t.entries[i - 1].key, k, k.size() - tr);
    // The record number takes the low bits, then the shared count, then the trailing count. With
    // recBits 16 and dupBits 4, record 5 with 5 shared and 2 trailing bytes gives 0x250005, stored
    // low byte first as 05 00 25.
    std::uint64_t v = std::uint64_t(t.entries[i].recno) | (std::uint64_t(du) << lay.recBits) |
                      (std::uint64_t(tr) << (lay.recBits + lay.dupBits));
    unsigned char* e = p + 24 + (i - first) * std::size_t(lay.bytes);
    for (int b = 0; b < lay.bytes; ++b) e[b] = std::uint8_t(v >> (8 * b));
    std::size_t len = k.size() - tr - du;
    // Keys are laid down from the page end in entry order, so the first key lies highest. The
    // reader finds each key by subtracting lengths in the same order; no key offsets are stored.
    keyEnd -= len;
    std::memcpy(p + keyEnd, k.data() + du, len);
  }
  return page;
}

namespace {
// Writes kids [from, from + n) as one interior page. The caller must keep n * (keyLen + 8) within
// the 500 bytes after the 12-byte header, since nothing is checked here.
std::string encodeInterior(const Tree& t,
                           const std::vector<std::pair<std::uint32_t, IndexEntry>>& kids,
                           std::size_t from, std::size_t n, bool root, std::uint32_t left,
                           std::uint32_t right) {
  std::string page(kPage, '\0');
  auto* p = reinterpret_cast<unsigned char*>(page.data());
  putLE16(p, std::uint16_t(root ? 1 : 0));
  putLE16(p + 2, std::uint16_t(n));
  putLE32(p + 4, left);
  putLE32(p + 8, right);
  std::size_t at = 12;
  for (std::size_t i = from; i < from + n; ++i) {
    std::string k = kids[i].second.key;
    // Padding to the full key length keeps the copy below from reading past the string.
    k.resize(t.keyLen, ' ');
    std::memcpy(p + at, k.data(), t.keyLen);
    putBE32(p + at + t.keyLen, kids[i].second.recno);
    putBE32(p + at + t.keyLen + 4, kids[i].first);
    at += t.keyLen + 8;
  }
  return page;
}
}  // namespace

// ---------------------------------------------------------------- reading
void Cdx::readTree(Tree& t, std::uint32_t root, std::uint64_t fileSize) {
  // Goes down through first children to the leftmost leaf, noting the first page of each interior
  // level, then follows the right links of each level. The leaves are decoded into t.entries, and
  // the page lists are kept so that later changes can reuse or free them. keyLen and descending
  // must be set before the call.
  const std::string& path = file_.path();
  // Limits the page reads spent on one tree, so a chain of right links that loops ends in an error
  // instead of running forever.
  std::size_t budget = std::size_t(fileSize / kPage) + 1;
  auto readPage = [&](std::uint32_t at, std::string& page) {
    // Offsets below 1024 belong to the file header. The sum is done in 64 bits so that an offset
    // near the 32-bit limit cannot wrap around and pass.
    if (at % kPage != 0 || at < 1024 || std::uint64_t(at) + kPage > fileSize)
      damaged(path, "page pointer out of range");
    if (budget-- == 0) damaged(path, "page chain loops");
    page.resize(kPage);
    file_.readAt(at, page.data(), kPage);
  };
  t.entries.clear();
  t.leaves.clear();
  t.interior.clear();
  t.root = root;
  std::string page;
  std::vector<std::uint32_t> leftmost;
  std::uint32_t at = root;
  std::set<std::uint32_t> seen;
  for (;;) {
    if (!seen.insert(at).second) damaged(path, "tree loops");
    readPage(at, page);
    auto* p = reinterpret_cast<const unsigned char*>(page.data());
    std::uint16_t attr = getLE16(p);
    if (attr & 2) break;
    std::uint16_t n = getLE16(p + 2);
    // Ensures that at least one entry exists and lies within the page before its child pointer is
    // read below.
    if (n == 0 || std::size_t(n) * (t.keyLen + 8) > kPage - 12) damaged(path, "bad interior node");
    leftmost.push_back(at);
    // The child offset follows the key and the 4-byte record number. With keyLen 10 it is read
    // from bytes 26 to 29.
    at = getBE32(p + 12 + t.keyLen + 4);
  }
  std::uint32_t leaf0 = at;
  for (std::uint32_t start : leftmost) {
    for (std::uint32_t q = start; q != kNone;) {
      readPage(q, page);
      auto* p = reinterpret_cast<const unsigned char*>(page.data());
      if (getLE16(p) & 2) damaged(path, "leaf among interior nodes");
      t.interior.push_back(q);
      q = getLE32(p + 8);
    }
  }
  std::string prev;
  for (std::uint32_t q = leaf0; q != kNone;) {
    readPage(q, page);
    auto* p = reinterpret_cast<const unsigned char*>(page.data());
    if (!(getLE16(p) & 2)) damaged(path, "interior node among leaves");
    std::uint32_t n = getLE16(p + 2);
    int rb = p[20], db = p[21], tb = p[22], bytes = p[23];
    // Field widths come from the page itself rather than from layoutFor, so other packings can be
    // read too. These limits keep an entry within 64 bits and the shifts below in range.
    if (bytes < 1 || bytes > 8 || rb < 1 || rb > 32 || db > 8 || tb > 8 || rb + db + tb > bytes * 8)
      damaged(path, "bad leaf layout");
    if (24 + std::size_t(n) * std::size_t(bytes) > kPage) damaged(path, "too many leaf entries");
    std::size_t keyEnd = kPage;
    std::size_t entryEnd = 24 + std::size_t(n) * std::size_t(bytes);
    prev.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
      const unsigned char* e = p + 24 + std::size_t(i) * std::size_t(bytes);
      std::uint64_t v = 0;
      for (int b = 0; b < bytes; ++b) v |= std::uint64_t(e[b]) << (8 * b);
      std::uint32_t rec = std::uint32_t(v & ((std::uint64_t(1) << rb) - 1));
      std::size_t du = std::size_t((v >> rb) & ((1u << db) - 1));
      std::size_t tr = std::size_t((v >> (rb + db)) & ((1u << tb) - 1));
      // Keeps the subtraction for len from wrapping. As prev is empty at the start of a page, a
      // first key that claims shared bytes is refused here.
      if (du + tr > t.keyLen || du > prev.size()) damaged(path, "bad key compression");
      std::size_t len = t.keyLen - du - tr;
      // Tested before keyEnd is lowered, so the unsigned value cannot wrap and key bytes cannot
      // reach into the entry area.
      if (keyEnd < entryEnd + len) damaged(path, "keys overlap entries");
      keyEnd -= len;
      std::string key = prev.substr(0, du);
      key.append(reinterpret_cast<const char*>(p + keyEnd), len);
      key.append(tr, ' ');
      t.entries.push_back({key, rec});
      prev = std::move(key);
    }
    t.leaves.push_back({q, n});
    q = getLE32(p + 8);
  }
  // The binary searches in insert and erase depend on this order. Exact duplicates of key and
  // record number pass.
  for (std::size_t i = 1; i < t.entries.size(); ++i)
    if (t.less(t.entries[i], t.entries[i - 1])) damaged(path, "keys out of order");
}

// Takes over the file, checks its header, loads the tag directory and then loads the tree of each
// tag that the directory names. Damage found on the way is reported by an exception.
void Cdx::open(File file) {
  file_ = std::move(file);
  const std::string& path = file_.path();
  std::uint64_t size = file_.size();
  if (size < 1024 || size % kPage != 0) damaged(path, "bad size");
  unsigned char h[1024];
  file_.readAt(0, h, sizeof h);
  if (!(h[14] & 0x40) || getLE16(h + 12) != 10) damaged(path, "not a compound index");
  dirty_ = std::memcmp(h + 16, kDirtyMark, 4) == 0;
  freeHead_ = getLE32(h + 4);
  // Only the head of the free list is checked here. allocPage checks each further link when it
  // takes a page.
  if (freeHead_ != kNone && (freeHead_ % kPage != 0 || freeHead_ >= size))
    damaged(path, "bad free list");
  end_ = size;
  dir_ = Tree{};
  dir_.keyLen = 10;
  dir_.headerOff = 0;
  readTree(dir_, getLE32(h), size);
  tags_.clear();
  for (const auto& e : dir_.entries) {
    Tag tag;
    tag.name = rtrim(e.key);
    // A directory entry holds the offset of the tag's header where other trees hold a record
    // number.
    tag.header = e.recno;
    if (tag.header % kPage != 0 || tag.header < 1024 || std::uint64_t(tag.header) + 1024 > size)
      damaged(path, "bad tag header pointer");
    unsigned char th[1024];
    file_.readAt(tag.header, th, sizeof th);
    std::uint32_t keyLen = getLE16(th + 12);
    if (keyLen < 1 || keyLen > 240) damaged(path, "bad key length of tag " + tag.name);
    tag.unique = (th[14] & 1) != 0;
    std::uint16_t forLen = getLE16(th + 506), keyExprLen = getLE16(th + 510);
    const char* pool = reinterpret_cast<const char*>(th + 512);
    // The key expression and the condition follow each other in the upper half of the header, each
    // ended by a zero byte. The terminators decide where they end; the stored lengths are only
    // checked against 512. For "NAME" without a condition, keyEnd is 4 and forEnd is 5, so forExpr
    // is empty.
    std::size_t keyEnd = 0;
    while (keyEnd < 512 && pool[keyEnd]) ++keyEnd;
    if (keyEnd == 512 || keyEnd == 0 || keyExprLen > 512 || forLen > 512)
      damaged(path, "bad key expression of tag " + tag.name);
    tag.keyExpr = std::string(pool, keyEnd);
    std::size_t forEnd = keyEnd + 1;
    while (forEnd < 512 && pool[forEnd]) ++forEnd;
    if (forEnd == 512) damaged(path, "bad condition of tag " + tag.name);
    tag.forExpr = std::string(pool + keyEnd + 1, forEnd - keyEnd - 1);
    tag.tree.keyLen = keyLen;
    // Must be set before readTree, whose order check would otherwise reject a descending tag.
    tag.tree.descending = getLE16(th + 502) != 0;
    tag.tree.headerOff = tag.header;
    readTree(tag.tree, getLE32(th), size);
    tags_.push_back(std::move(tag));
  }
  // The directory yields tags in name order; this puts them in file order. putTag keeps that order
  // by appending a tag whose header lies at the end of the file.
  std::sort(tags_.begin(), tags_.end(),
            [](const Tag& a, const Tag& b) { return a.header < b.header; });
}

// Writes a file of 1536 bytes: the header and one empty leaf at offset 1024, which is the root of
// a directory without tags.
void Cdx::createEmpty(const std::string& path, const std::string& shownAs, unsigned mode) {
  std::string img(1024 + kPage, '\0');
  auto* h = reinterpret_cast<unsigned char*>(img.data());
  putLE32(h, 1024);
  putLE32(h + 4, kNone);
  putLE16(h + 12, 10);
  h[14] = 0xE0;
  h[15] = 1;
  putLE16(h + 504, 1);
  putLE16(h + 506, 1);
  putLE16(h + 510, 1);
  Tree empty;
  empty.keyLen = 10;
  bool fits = false;
  // The fits result can be ignored, because a leaf without entries always fits.
  std::string root = encodeLeafPage(empty, 0, 0, true, kNone, kNone, &fits);
  std::memcpy(img.data() + 1024, root.data(), kPage);
  File f = File::create(path, shownAs, mode);
  f.writeAt(0, img.data(), img.size());
  f.sync();
}

// Only the argument is put in upper case, so a tag is found only if its stored name is already in
// upper case. The result is a position in tags_, or -1, and goes stale when putTag changes the
// list.
int Cdx::findTag(const std::string& name) const {
  std::string u = upper(name);
  for (std::size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].name == u) return int(i);
  return -1;
}

// ---------------------------------------------------------------- writing
void Cdx::setDirty(bool dirty) {
  if (dirty == dirty_) return;
  // Page changes must reach the disk before the mark is cleared, or a crash could leave a
  // half-written index that looks complete.
  if (!dirty) file_.sync();
  unsigned char m[4] = {0, 0, 0, 0};
  if (dirty) std::memcpy(m, kDirtyMark, 4);
  file_.writeAt(16, m, 4);
  // When the mark is being set, this sync makes it durable before the caller goes on to change
  // pages.
  file_.sync();
  dirty_ = dirty;
}

// Writes the directory root and the free list head together in one 8-byte write. putTag uses this
// as the switch to its new directory.
void Cdx::writeFileHeader() {
  unsigned char h[8];
  putLE32(h, dir_.root);
  putLE32(h + 4, freeHead_);
  file_.writeAt(0, h, 8);
}

void Cdx::writeRoot(const Tree& t) {
  // Offset 0 denotes the directory, whose root is in the file header; any other tree has its root
  // in the first 4 bytes of its own header.
  if (t.headerOff == 0) {
    writeFileHeader();
    return;
  }
  unsigned char r[4];
  putLE32(r, t.root);
  file_.writeAt(t.headerOff, r, 4);
}

// Takes the head of the free list, or extends the file when the list is empty or eofOnly_ is set.
// Extending only moves end_; the file itself grows when the page is written.
std::uint32_t Cdx::allocPage() {
  if (freeHead_ != kNone && !eofOnly_) {
    std::uint32_t p = freeHead_;
    unsigned char nx[4];
    file_.readAt(p, nx, 4);
    std::uint32_t next = getLE32(nx);
    // A free page keeps the offset of the next one in its first 4 bytes. A link that is misaligned
    // or past the end cuts the list off, which gives up the remaining free pages rather than
    // handing out a bad one.
    freeHead_ = (next != kNone && (next % kPage != 0 || next >= end_)) ? kNone : next;
    writeFileHeader();
    return p;
  }
  // Page pointers have 32 bits, so the file may not grow past that range.
  if (end_ + kPage > 0xffffffffu) throw Error(file_.path() + ": index file is full");
  std::uint32_t p = std::uint32_t(end_);
  end_ += kPage;
  return p;
}

void Cdx::freePage(std::uint32_t page) {
  std::string img(kPage, '\0');
  // The link is written into the page before the header names the page as the new head. This write
  // bypasses any map of pending pages, so an image of the page still waiting there would overwrite
  // the link at the next flush.
  putLE32(reinterpret_cast<unsigned char*>(img.data()), freeHead_);
  file_.writeAt(page, img.data(), kPage);
  freeHead_ = page;
  writeFileHeader();
}

void Cdx::flush(std::map<std::uint32_t, std::string>& pages) {
  // Coalesce runs of adjacent pages into single writes.
  auto it = pages.begin();
  while (it != pages.end()) {
    // The map is ordered by offset, so neighbours in the file are neighbours here. Pages at 2048,
    // 2560 and 4096 become one write of 1024 bytes and one of 512.
    std::uint32_t start = it->first;
    std::string run = std::move(it->second);
    auto nx = std::next(it);
    while (nx != pages.end() && nx->first == start + run.size()) {
      run += nx->second;
      ++nx;
    }
    file_.writeAt(start, run.data(), run.size());
    it = nx;
  }
  pages.clear();
}

// Leaves store only counts, so a position is the sum of the counts before it: with counts 30, 28
// and 31, leaf 2 starts at entry 58. The counts must therefore change together with t.entries.
std::size_t Cdx::leafStart(const Tree& t, std::size_t leaf) const {
  std::size_t s = 0;
  for (std::size_t i = 0; i < leaf; ++i) s += t.leaves[i].count;
  return s;
}

// Queues the image of one leaf; if it does not fit, pages stays unchanged. The root flag and both
// links come from the current leaf list, so neighbours must be encoded again after a leaf is added
// or removed.
bool Cdx::encodeLeaf(const Tree& t, std::size_t leaf, std::map<std::uint32_t, std::string>& pages) {
  bool fits = false;
  std::string img =
      encodeLeafPage(t, leafStart(t, leaf), t.leaves[leaf].count, t.leaves.size() == 1,
                     leaf > 0 ? t.leaves[leaf - 1].page : kNone,
                     leaf + 1 < t.leaves.size() ? t.leaves[leaf + 1].page : kNone, &fits);
  if (fits) pages[t.leaves[leaf].page] = std::move(img);
  return fits;
}

// Rebuilds every interior level from the leaf list upwards, using the old interior pages first and
// freeing those left over. It sets t.root only in memory; the caller has to write it to the file.
void Cdx::buildInterior(Tree& t, std::map<std::uint32_t, std::string>& pages) {
  std::vector<std::uint32_t> pool = std::move(t.interior);
  t.interior.clear();
  std::size_t poolAt = 0;
  auto take = [&]() {
    std::uint32_t p = poolAt < pool.size() ? pool[poolAt++] : allocPage();
    t.interior.push_back(p);
    return p;
  };
  // A single leaf is its own root and needs no interior page.
  if (t.leaves.size() <= 1) {
    t.root = t.leaves.empty() ? kNone : t.leaves[0].page;
  } else {
    std::vector<std::pair<std::uint32_t, IndexEntry>> kids;
    std::size_t at = 0;
    // An empty leaf repeats the last key before it; blanks stand in when there is none before it.
    IndexEntry last{std::string(t.keyLen, ' '), 0};
    for (const auto& l : t.leaves) {
      at += l.count;
      if (l.count) last = t.entries[at - 1];
      kids.push_back({l.page, last});
    }
    // With keyLen 10 a node holds 500 / 18 = 27 children. Keys of up to 240 bytes still allow 2,
    // which the loop below needs in order to shrink each level.
    std::size_t cap = (kPage - 12) / (t.keyLen + 8);
    while (kids.size() > 1) {
      std::size_t groups = (kids.size() + cap - 1) / cap;
      // Spreads children evenly instead of filling nodes in turn: 60 children with a capacity of
      // 27 make 3 groups of 20, not 27, 27 and 6. As per never exceeds cap, the last group always
      // has at least one child.
      std::size_t per = (kids.size() + groups - 1) / groups;
      std::vector<std::uint32_t> nodePages;
      // All pages of a level are taken first, because each node stores the offset of its right
      // neighbour.
      for (std::size_t g = 0; g < groups; ++g) nodePages.push_back(take());
      std::vector<std::pair<std::uint32_t, IndexEntry>> up;
      for (std::size_t g = 0; g < groups; ++g) {
        std::size_t from = g * per, n = std::min(per, kids.size() - from);
        pages[nodePages[g]] =
            encodeInterior(t, kids, from, n, groups == 1, g ? nodePages[g - 1] : kNone,
                           g + 1 < groups ? nodePages[g + 1] : kNone);
        up.push_back({nodePages[g], kids[from + n - 1].second});
      }
      kids = std::move(up);
    }
    t.root = kids[0].first;
  }
  for (; poolAt < pool.size(); ++poolAt) {
    // A pending image of this page must go first, or the later flush would overwrite the free list
    // link that freePage writes.
    pages.erase(pool[poolAt]);
    freePage(pool[poolAt]);
  }
}

// Lays out a whole tree anew from t.entries, which must already be sorted. Old page lists are
// dropped without freeing, so the caller must have saved or released them. The new root is not
// written to any header, which lets putTag build beside the live index.
void Cdx::bulkWrite(Tree& t, const Progress& progress) {
  std::map<std::uint32_t, std::string> pages;
  t.leaves.clear();
  t.interior.clear();
  // Greedy packing: each leaf takes as many entries as fit.
  std::size_t n = t.entries.size(), s = 0;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  // The second condition gives a tree without entries one empty leaf, so that it still has a root.
  while (s < n || ranges.empty()) {
    std::size_t i = s, keyBytes = 0;
    std::uint32_t maxRec = 0;
    while (i < n) {
      const auto& k = t.entries[i].key;
      std::size_t tr = trailOf(k);
      std::size_t du = i == s ? 0 : dupOf(t.entries[i - 1].key, k, k.size() - tr);
      std::uint32_t mr = std::max(maxRec, t.entries[i].recno);
      Layout lay = layoutFor(t.keyLen, mr);
      std::size_t kb = keyBytes + k.size() - tr - du;
      // The size is recomputed for all entries so far, since a larger record number can widen each
      // of them. With 3-byte entries and 7 new key bytes each, 48 entries take 480 bytes and the
      // 49th would need 490 of 488. The first entry is always accepted so that the loop advances;
      // if it is too big alone, encodeLeaf fails below.
      if ((i - s + 1) * std::size_t(lay.bytes) + kb > kLeafArea && i > s) break;
      keyBytes = kb;
      maxRec = mr;
      ++i;
    }
    ranges.push_back({s, i - s});
    s = i;
    if (n == 0) break;
  }
  // Pages are allocated before encoding because each leaf names its right neighbour.
  for (auto& r : ranges) t.leaves.push_back({allocPage(), std::uint32_t(r.second)});
  for (std::size_t l = 0; l < t.leaves.size(); ++l) {
    if (!encodeLeaf(t, l, pages)) throw Error(file_.path() + ": index key does not fit a page");
    if (progress && (l % 64 == 0)) progress(int(l * 100 / t.leaves.size()));
  }
  if (progress) progress(100);
  buildInterior(t, pages);
  flush(pages);
}

// Frees the pages but leaves the entries, the root and the tag header alone.
void Cdx::releaseTree(Tree& t) {
  for (auto& l : t.leaves) freePage(l.page);
  for (auto p : t.interior) freePage(p);
  t.leaves.clear();
  t.interior.clear();
}

// The root must be final by now, so this follows bulkWrite. The zero-filled image supplies both
// terminators: "NAME" and "AGE>5" get lengths 5 and 6, and 11 in total.
void Cdx::writeTagHeader(const Tag& tag) {
  std::string img(1024, '\0');
  auto* h = reinterpret_cast<unsigned char*>(img.data());
  putLE32(h, tag.tree.root);
  putLE32(h + 4, kNone);
  putLE16(h + 12, std::uint16_t(tag.tree.keyLen));
  h[14] = std::uint8_t(0x60 | (tag.unique ? 1 : 0) | (tag.forExpr.empty() ? 0 : 8));
  h[15] = 1;
  putLE16(h + 502, tag.tree.descending ? 1 : 0);
  putLE16(h + 504, std::uint16_t(tag.keyExpr.size() + tag.forExpr.size() + 2));
  putLE16(h + 506, std::uint16_t(tag.forExpr.size() + 1));
  putLE16(h + 510, std::uint16_t(tag.keyExpr.size() + 1));
  std::memcpy(h + 512, tag.keyExpr.data(), tag.keyExpr.size());
  std::memcpy(h + 512 + tag.keyExpr.size() + 1, tag.forExpr.data(), tag.forExpr.size());
  file_.writeAt(tag.header, img.data(), img.size());
}

// Adds a tag or replaces the one with the same name. The entries must come sorted in the order of
// tag.tree, as they are not sorted here. Until the new directory is installed, tags_ and dir_
// still describe the old index, even if an exception ends the work early.
void Cdx::putTag(Tag tag, std::vector<IndexEntry> sorted, const Progress& progress) {
  if (tag.keyExpr.size() + tag.forExpr.size() + 2 > 512)
    throw Error(file_.path() + ": index expression too long");
  if (tag.name.empty() || tag.name.size() > 10)
    throw Error(file_.path() + ": tag name must have 1 to 10 characters");
  // Copy on write: the new tag and a new directory go into fresh pages at the
  // end of the file, one write of the file header switches to them, and only
  // then are the old pages freed.  A crash at any point leaves a whole index.
  struct EofOnly {
    // Makes allocPage leave the free list alone while the new pages are built. The destructor
    // clears the flag when an exception leaves the function.
    bool& flag;
    explicit EofOnly(bool& f) : flag(f) { flag = true; }
    ~EofOnly() { flag = false; }
  } guard(eofOnly_);
  // Old pages are only noted here, because the index on disk still refers to them.
  std::vector<std::uint32_t> garbage;
  auto collect = [&garbage](const Tree& t) {
    for (auto& l : t.leaves) garbage.push_back(l.page);
    for (auto p : t.interior) garbage.push_back(p);
  };
  std::vector<Tag> next = tags_;
  int old = findTag(tag.name);
  if (old >= 0) {
    collect(next[std::size_t(old)].tree);
    garbage.push_back(next[std::size_t(old)].header);
    // A tag header covers two pages, and each goes into the free list separately.
    garbage.push_back(next[std::size_t(old)].header + kPage);
    next.erase(next.begin() + old);
  }
  // Reserved directly at the end of the file, since allocPage gives single pages and the header
  // needs 1024 bytes in a row.
  tag.header = std::uint32_t(end_);
  end_ += 1024;
  tag.tree.headerOff = tag.header;
  tag.tree.entries.assign(std::make_move_iterator(sorted.begin()),
                          std::make_move_iterator(sorted.end()));
  sorted.clear();
  sorted.shrink_to_fit();
  tag.tree.leaves.clear();
  tag.tree.interior.clear();
  bulkWrite(tag.tree, progress);
  writeTagHeader(tag);
  next.push_back(std::move(tag));

  Tree dir;
  dir.keyLen = 10;
  dir.headerOff = 0;
  for (const auto& t : next) {
    std::string k = t.name;
    k.resize(10, ' ');
    dir.entries.push_back({k, t.header});
  }
  std::sort(dir.entries.begin(), dir.entries.end(),
            [&dir](const IndexEntry& a, const IndexEntry& b) { return dir.less(a, b); });
  bulkWrite(dir, {});
  // The new pages must be on disk before the file header points to them.
  file_.sync();
  collect(dir_);
  dir_ = std::move(dir);
  tags_ = std::move(next);
  writeFileHeader();
  // freePage overwrites the old pages, so the switch has to be on disk before any of them is
  // freed.
  file_.sync();
  guard.flag = false;
  for (auto p : garbage) freePage(p);
}

// Puts the entry into the sorted list, raises the count of the leaf it falls in and lets settle
// write the changed pages.
void Cdx::insert(Tag& tag, const IndexEntry& e) {
  Tree& t = tag.tree;
  auto it =
      std::upper_bound(t.entries.begin(), t.entries.end(), e,
                       [&t](const IndexEntry& a, const IndexEntry& b) { return t.less(a, b); });
  if (tag.unique) {
    // Record number 0 sorts before any other for the same key, so this finds the first entry with
    // that key, whichever record it belongs to.
    auto lo =
        std::lower_bound(t.entries.begin(), t.entries.end(), IndexEntry{e.key, 0},
                         [&t](const IndexEntry& a, const IndexEntry& b) { return t.less(a, b); });
    if (lo != t.entries.end() && lo->key == e.key) return;  // a unique tag keeps the first record
  }
  // Taken before the insertion, which may invalidate the iterator.
  std::size_t p = std::size_t(it - t.entries.begin());
  t.entries.insert(it, e);
  if (t.leaves.empty()) t.leaves.push_back({allocPage(), 0});
  // The counts are still the old ones here. A position on a boundary goes to the front of the next
  // leaf, and one past the end goes to the last leaf: with counts 3 and 2, position 3 falls in
  // leaf 1 and so does 5.
  std::size_t leaf = t.leaves.size() - 1, start = 0;
  for (std::size_t i = 0, s = 0; i < t.leaves.size(); s += t.leaves[i].count, ++i) {
    if (p < s + t.leaves[i].count) {
      leaf = i, start = s;
      break;
    }
    start = s;
  }
  if (leaf == t.leaves.size() - 1) start = leafStart(t, leaf);
  ++t.leaves[leaf].count;
  // Parents store the last key of each child, so a new last key means that the interior pages must
  // be rebuilt as well.
  bool lastChanged = p == start + t.leaves[leaf].count - 1;
  settle(t, leaf, lastChanged);
}

void Cdx::erase(Tag& tag, const IndexEntry& e) {
  Tree& t = tag.tree;
  auto it =
      std::lower_bound(t.entries.begin(), t.entries.end(), e,
                       [&t](const IndexEntry& a, const IndexEntry& b) { return t.less(a, b); });
  // Both key and record number must match; an entry that is not in the tree is ignored.
  if (it == t.entries.end() || it->recno != e.recno || it->key != e.key) return;
  std::size_t p = std::size_t(it - t.entries.begin());
  std::size_t leaf = 0, start = 0;
  for (std::size_t s = 0; leaf < t.leaves.size(); s += t.leaves[leaf].count, ++leaf)
    if (p < s + t.leaves[leaf].count) {
      start = s;
      break;
    }
  if (leaf == t.leaves.size()) damaged(file_.path(), "entry outside every leaf");
  t.entries.erase(it);
  --t.leaves[leaf].count;
  // The count is already lowered, so equality means that the removed entry was the last of its
  // leaf.
  bool lastChanged = p == start + t.leaves[leaf].count;
  // An emptied leaf is taken out of the chain, but the only leaf of a tree stays as an empty root.
  if (t.leaves[leaf].count == 0 && t.leaves.size() > 1) {
    std::map<std::uint32_t, std::string> pages;
    freePage(t.leaves[leaf].page);
    t.leaves.erase(t.leaves.begin() + std::ptrdiff_t(leaf));
    // The index now means the former right neighbour. Both neighbours are encoded again because
    // their links named the freed page.
    if (leaf > 0) encodeLeaf(t, leaf - 1, pages);
    if (leaf < t.leaves.size()) encodeLeaf(t, leaf, pages);
    std::uint32_t oldRoot = t.root;
    buildInterior(t, pages);
    flush(pages);
    if (t.root != oldRoot) writeRoot(t);
    // A neighbour may have grown past its page when keys lost their shared prefix.
    for (std::size_t l = 0; l < t.leaves.size(); ++l)
      if (leafTooBig(t, l)) {
        settle(t, l, true);
        break;
      }
    return;
  }
  settle(t, leaf, lastChanged);
}

// Encodes the leaf just to learn whether it fits; the image is dropped, so the root flag and links
// passed do not matter.
bool Cdx::leafTooBig(const Tree& t, std::size_t leaf) const {
  bool fits = false;
  encodeLeafPage(t, leafStart(t, leaf), t.leaves[leaf].count, false, 0, 0, &fits);
  return !fits;
}

// Writes a changed leaf, splitting it while it does not fit. The caller passes structural when the
// last key of the leaf or the list of leaves has changed; a split sets it here too.
void Cdx::settle(Tree& t, std::size_t leaf, bool structural) {
  std::map<std::uint32_t, std::string> pages;
  std::size_t l = leaf;
  while (!encodeLeaf(t, l, pages)) {
    // Split the leaf in two halves; the right half goes to a new page.
    std::uint32_t n = t.leaves[l].count;
    // A leaf of 31 entries keeps 15 and passes 16 to the new page. Only the counts change, as the
    // entries stay in place in t.entries.
    std::uint32_t half = n / 2;
    Tree::Leaf right{allocPage(), n - half};
    t.leaves[l].count = half;
    t.leaves.insert(t.leaves.begin() + std::ptrdiff_t(l) + 1, right);
    structural = true;
    // If the left half is still too big, it is split again before the right half is looked at.
    if (!encodeLeaf(t, l, pages)) continue;
    if (l > 0) encodeLeaf(t, l - 1, pages);
    ++l;
    // The leaf after the new one must name the new page as its left neighbour.
    if (l + 1 < t.leaves.size()) encodeLeaf(t, l + 1, pages);
  }
  if (structural) {
    if (l > 0) encodeLeaf(t, l - 1, pages);
    std::uint32_t oldRoot = t.root;
    buildInterior(t, pages);
    flush(pages);
    // Written after the pages, and only if the root moved, so the header does not name a root that
    // has not been written yet.
    if (t.root != oldRoot) writeRoot(t);
  } else {
    // Without a split or a new last key, the map holds one leaf, and a single page write completes
    // the change.
    flush(pages);
  }
}

// Leaves the dirty mark as it stands in the file; setDirty(false) has to come earlier if the mark
// is to be cleared.
void Cdx::close() { file_.close(); }

}  // namespace xbase::detail
