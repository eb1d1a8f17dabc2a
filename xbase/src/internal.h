// Engine internals shared by the xbase sources; not part of the public API.
#pragma once

#include "xbase/xbase.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xbase::detail {

// ---------------------------------------------------------------- byte order
inline std::uint16_t getLE16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t getLE32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
inline std::uint32_t getBE32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}
inline std::uint16_t getBE16(const unsigned char* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline void putLE16(unsigned char* p, std::uint16_t v) {
  p[0] = v & 0xff;
  p[1] = v >> 8;
}
inline void putLE32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xff;
}
inline void putBE32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (24 - 8 * i)) & 0xff;
}
inline void putBE16(unsigned char* p, std::uint16_t v) {
  p[0] = v >> 8;
  p[1] = v & 0xff;
}

// ---------------------------------------------------------------- files
class File {
 public:
  File() = default;
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  ~File();

  // Throws Error naming the file when it cannot be opened.
  static File open(const std::string& path, bool writable);
  // Creates a new file under one of the engine's own names (a new table, a
  // temporary file), removing a leftover of that name first; never follows a
  // link.  Errors name `shownAs`, the file the user knows.
  static File create(const std::string& path, const std::string& shownAs, unsigned mode = 0600);
  static File create(const std::string& path) { return create(path, path); }
  unsigned mode() const;  // permission bits

  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  std::uint64_t size() const;
  // Reads exactly n bytes or throws Error ("truncated").
  void readAt(std::uint64_t off, void* buf, std::size_t n) const;
  void writeAt(std::uint64_t off, const void* buf, std::size_t n);
  void truncate(std::uint64_t size);
  void sync();
  // Non-blocking advisory lock on the open file.
  bool lock(bool exclusive);
  void close();
  void renamed(const std::string& path) { path_ = path; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Lets the test hook fail this call (Error naming `path`).
void fault(FileOp op, const std::string& path);

bool fileExists(const std::string& path);  // a regular file, links followed
bool nameTaken(const std::string& path);   // any entry, a link to nothing included
// Throws Error saying what stands under the name when it is not a regular file.
void requireRegularFile(const std::string& path);
std::string dirOf(const std::string& path);
std::string baseOf(const std::string& path);
// The entry in `dir` whose name equals `name` without regard to letter case, of any
// kind; "" if none.  Two such entries: Error naming both.
std::string findIgnoringCase(const std::string& dir, const std::string& name);
// `path` with the spelling its file has in the folder; "" when there is none.
std::string resolveName(const std::string& path);
void syncDir(const std::string& dir);
void renameFile(const std::string& from, const std::string& to);
void removeFile(const std::string& path);  // missing file is no error
std::string upper(std::string s);
std::string rtrim(const std::string& s);
// The name of a companion file: same stem, the extension in the case of the table's.
std::string companionPath(const std::string& tablePath, const std::string& extUpper);

// ---------------------------------------------------------------- table file
struct FieldDef {
  std::string name;  // upper case
  char type = 'C';
  std::uint32_t offset = 0;  // within the record, after the deletion flag
  std::uint32_t width = 0;
  std::uint32_t decimals = 0;
};

class Dbf {
 public:
  void open(File file);
  // The complete file image of an empty table.
  static std::string emptyImage(std::uint8_t version, const std::vector<FieldDef>& fields);

  std::uint32_t count() const { return count_; }
  std::uint32_t recordLength() const { return recLen_; }
  std::uint32_t headerLength() const { return headerLen_; }
  bool encrypted() const { return header_.size() > 15 && header_[15] != 0; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  int fieldIndex(const std::string& name) const;
  const std::string& header() const { return header_; }
  bool hasMemo() const;
  // What open() left out of a damaged file ("" when nothing).
  const std::string& note() const { return note_; }
  // The file is complete as a rewrite writes it, the end mark included.
  bool whole() const;

  void read(std::uint32_t recno, std::string& out) const;
  // Records first .. first + n - 1 one after another into `out`, in one read.
  void readRun(std::uint32_t first, std::uint32_t n, std::string& out) const;
  void write(std::uint32_t recno, const std::string& rec);
  // Writes the record after the last one, then the new count into the header.
  void append(const std::string& rec);
  void setFlag(std::uint32_t recno, char flag);
  char flag(std::uint32_t recno) const;
  void sync() { file_.sync(); }
  File& file() { return file_; }
  void close() { file_.close(); }

 private:
  File file_;
  std::string header_;
  std::string note_;
  std::uint32_t count_ = 0, recLen_ = 0, headerLen_ = 0;
  std::vector<FieldDef> fields_;
  void writeCount();
};

// ---------------------------------------------------------------- memo file
struct KeyParams {
  std::array<unsigned char, 16> salt{};
  std::uint64_t ops = 0, mem = 0;
  std::array<unsigned char, 32> check{};
  // Each try of a password costs at most this much time and memory: settings
  // raised by hand in a memo header would otherwise make every try take seconds
  // and hundreds of megabytes.  New tables use 3 passes over 32 MiB.
  static constexpr std::uint64_t kMinOps = 1, kMaxOps = 8;
  static constexpr std::uint64_t kMinMem = 8u << 10, kMaxMem = 64u << 20;
  static bool withinBounds(std::uint64_t ops, std::uint64_t mem) {
    return ops >= kMinOps && ops <= kMaxOps && mem >= kMinMem && mem <= kMaxMem;
  }
};

class Memo {
 public:
  static constexpr std::uint32_t kHeader = 512;
  void open(File file);
  static std::string emptyImage(std::uint32_t blockSize, const std::optional<KeyParams>& key);
  // The file reaches as far as its header's free pointer says.
  bool whole() const { return whole_; }

  std::string read(std::uint32_t block) const;
  // Appends a block after the last one and moves the header's free pointer;
  // the caller syncs before anything refers to the block.
  std::uint32_t write(const std::string& data);

  // A whole-table pass reads every memo of a file nobody writes meanwhile: the
  // reads are served from a large window of the file instead of two system calls
  // each.  Ends with endScan() (or the Memo's end).
  void beginScan();
  void endScan();
  // Filling a fresh file front to back: the blocks are gathered and written in
  // large runs, the header's free pointer once at the end by finishAppends().
  // The file must not be used before that and a sync.
  std::uint32_t append(const std::string& data);
  void finishAppends();
  void sync() { file_.sync(); }
  const std::optional<KeyParams>& keyParams() const { return key_; }
  std::uint32_t blockSize() const { return blockSize_; }
  File& file() { return file_; }
  void close() { file_.close(); }

 private:
  void flushAppends();
  // Checks that `data` fits, adds its block image to `into` and answers its block count.
  std::uint64_t putBlock(const std::string& data, std::string& into) const;

  File file_;
  std::uint32_t nextFree_ = 0, blockSize_ = 0;
  bool whole_ = false;
  std::optional<KeyParams> key_;
  struct Scan {
    std::uint64_t size = 0;   // of the file, read once
    std::uint64_t start = 0;  // offset of window[0]
    std::string window;
  };
  mutable std::optional<Scan> scan_;
  std::string appends_;          // blocks not yet written
  std::uint64_t appendsAt_ = 0;  // where they go
};

// ---------------------------------------------------------------- expressions
struct RecordView {
  const std::string& rec;  // plain record, deletion flag first
  const std::vector<FieldDef>& fields;
};

class Expr {
 public:
  enum class Type { String, Bool, Number };
  // Throws Error for anything outside the supported subset.
  static Expr parse(const std::string& text, const std::vector<FieldDef>& fields);
  Type type() const;
  // Fixed length of a string result, -1 when it depends on the data.
  int fixedLength(const std::vector<FieldDef>& fields) const;
  bool usesOnlyCharFields(const std::vector<FieldDef>& fields) const;
  // The field the expression consists of alone, -1 when it is anything else.
  int soleField() const;
  std::string evalString(const RecordView& r) const;
  bool evalBool(const RecordView& r) const;
  bool empty() const { return nodes_.empty(); }

  struct Node {
    int kind = 0;
    std::string text;
    double num = 0;
    int field = -1;
    std::vector<int> kids;
  };

 private:
  std::vector<Node> nodes_;
  int root_ = -1;
  friend class ExprParser;
  friend struct ExprEval;
};

// ---------------------------------------------------------------- encryption
class Cipher {
 public:
  static KeyParams newParams();
  // Derives the keys; false when the password does not pass the key check.
  bool derive(const std::string& password, const KeyParams& params);
  // Derives the keys for fresh params and fills in their key check.
  void init(const std::string& password, KeyParams& params);
  bool ready() const { return ready_; }
  void clear();
  ~Cipher() { clear(); }

  void encryptRecord(std::uint32_t recno, std::string& rec) const;
  void decryptRecord(std::uint32_t recno, std::string& rec) const;
  std::string sealMemo(std::uint32_t recno, int field, const std::string& plain) const;
  // Throws Error when the block does not authenticate.
  std::string openMemo(std::uint32_t recno, int field, const std::string& sealed,
                       const std::string& fileName) const;

 private:
  std::array<unsigned char, 32> streamKey_{}, hashKey_{}, memoKey_{};
  bool ready_ = false;
  void feistel(std::uint32_t recno, std::string& rec, bool forward) const;
  static void master(const std::string& password, const KeyParams& p, unsigned char out[32]);
};

// ---------------------------------------------------------------- index
struct IndexEntry {
  std::string key;
  std::uint32_t recno;
};

struct Tree {
  std::uint32_t keyLen = 0;
  bool descending = false;
  // A deque: keys join and leave mostly at the ends (new days, blank new records).
  std::deque<IndexEntry> entries;
  struct Leaf {
    std::uint32_t page;
    std::uint32_t count;
  };
  std::vector<Leaf> leaves;
  std::vector<std::uint32_t> interior;
  std::uint32_t root = 0;
  std::uint32_t headerOff = 0;  // where its root pointer is kept
  bool less(const IndexEntry& a, const IndexEntry& b) const;
  int cmpKey(const std::string& a, const std::string& b) const;
};

struct Tag {
  std::string name;
  std::uint32_t header = 0;  // file offset of its 1024-byte header
  std::string keyExpr, forExpr;
  bool unique = false;
  Tree tree;
  Expr key, cond;
};

class Cdx {
 public:
  using Progress = std::function<void(int)>;
  // Reads and checks the whole file; throws Error when it is damaged.
  void open(File file);
  // Writes an index without tags under `path`, a name of the engine's own.
  static void createEmpty(const std::string& path, const std::string& shownAs,
                          unsigned mode = 0600);

  const std::string& path() const { return file_.path(); }
  void renamed(const std::string& path) { file_.renamed(path); }
  std::vector<Tag>& tags() { return tags_; }
  const std::vector<Tag>& tags() const { return tags_; }
  int findTag(const std::string& name) const;  // -1 when missing
  bool dirty() const { return dirty_; }
  // Marks the file as possibly out of step with its table (durably) or clears it.
  void setDirty(bool dirty);

  // Builds (or rebuilds) a tag from sorted entries.
  void putTag(Tag tag, std::vector<IndexEntry> sorted, const Progress& progress);
  void insert(Tag& tag, const IndexEntry& e);
  void erase(Tag& tag, const IndexEntry& e);
  void sync() { file_.sync(); }
  void close();

 private:
  File file_;
  std::vector<Tag> tags_;
  std::uint32_t freeHead_ = 0xffffffffu;
  bool dirty_ = false;
  Tree dir_;  // the tag directory: key = tag name, recno = header offset

  std::uint64_t end_ = 0;
  bool eofOnly_ = false;  // while a tag is replaced, new pages come from the end only
  std::uint32_t allocPage();
  void freePage(std::uint32_t page);
  void writeFileHeader();
  void writeTagHeader(const Tag& t);
  void writeRoot(const Tree& t);
  void readTree(Tree& t, std::uint32_t root, std::uint64_t fileSize);
  bool encodeLeaf(const Tree& t, std::size_t leaf, std::map<std::uint32_t, std::string>& pages);
  void buildInterior(Tree& t, std::map<std::uint32_t, std::string>& pages);
  void flush(std::map<std::uint32_t, std::string>& pages);
  void settle(Tree& t, std::size_t leaf, bool structural);
  bool leafTooBig(const Tree& t, std::size_t leaf) const;
  void bulkWrite(Tree& t, const Progress& progress);
  void releaseTree(Tree& t);
  std::size_t leafStart(const Tree& t, std::size_t leaf) const;
};

std::string encodeLeafPage(const Tree& t, std::size_t first, std::size_t count, bool root,
                           std::uint32_t left, std::uint32_t right, bool* fits);

// ---------------------------------------------------------------- the open table
struct TableCore {
  std::string dbfPath, memoPath;
  bool exclusive = true;
  Dbf dbf;
  std::unique_ptr<Memo> memo;
  std::vector<std::unique_ptr<Cdx>> indexes;  // the structural one first when open

  int order = 0;
  std::uint32_t recno = 0;  // current record, 0: none
  std::size_t pos = 0;      // position in the current tag when order > 0
  bool eof = true, bof = true;
  TTable::State state = TTable::State::Inactive;
  mutable std::optional<std::string> plain;  // current record, decrypted
  mutable std::vector<std::optional<std::string>> memoCache;
  std::string editBuf;
  std::vector<std::optional<std::string>> pendingMemo;

  std::string password;
  mutable Cipher cipher;
  mutable std::string failedPassword;
  bool offTag = false;       // the current record is not in the current tag
  bool indexBroken = false;  // an index update failed: leave the dirty mark
  std::string openError;
  std::string filterText;
  Expr filter;
  std::function<void(std::uint16_t)> gauge;
  bool rebuildPending = false;

  // --- helpers implemented in core.cpp
  void open(const std::string& path, bool exclusive);
  void openFiles(const std::string& path, bool exclusive);
  void close();
  bool encrypted() const { return dbf.encrypted(); }
  void requireOpen() const;
  void requireWritable() const;
  void needKey() const;  // throws when the records cannot be read
  std::string readPlain(std::uint32_t r) const;
  bool visible(std::uint32_t r) const;
  const std::string& current() const;
  std::string memoValue(int field) const;
  std::string memoOf(const std::string& plainRec, std::uint32_t r, int field) const;
  std::string keyOf(const Tag& t, const std::string& plainRec) const;
  bool inTag(const Tag& t, const std::string& plainRec) const;

  struct OrderRef {
    Cdx* cdx;
    std::size_t tag;
  };
  std::vector<OrderRef> orders() const;
  Tag* currentTag() const;
  std::size_t length() const;  // positions in the current order
  std::uint32_t recAt(std::size_t p) const;
  void setCurrent(std::size_t p);
  void clearCurrent();
  void relocate();  // find pos of recno in the current order
  void dropEdits();

  void first();
  void last();
  void next();
  void prior();
  bool seek(const std::string& key);
  // visible(r), reading record r (decrypted) into `rec` on the way.
  bool readVisible(std::uint32_t r, std::string& rec) const;
  // The record is in tag `t` under `key` (a key over one field is compared in place).
  bool carriesKey(const Tag& t, const std::string& rec, const std::string& key) const;
  std::string indexPathOf(const Tag& t) const;
  void append();
  void edit();
  void post();
  void cancel();
  void remove();
  void refresh();

  void report(int percent, int& last);
  void buildTag(Cdx& cdx, const std::string& tag, const std::string& expr, int option,
                bool descending, const std::string& condition, bool withProgress);
  void rebuildAll(bool withProgress);
  void tryPendingRebuild();
  // Throws Error naming `shownAs` when the tag cannot be built over this table.
  void checkTag(const std::string& name, const std::string& expr, const std::string& condition,
                const std::string& shownAs) const;
  // `structural`: the table's own index, which is rebuilt when it is damaged.
  void openIndex(const std::string& path, bool structural = false);
  // Writes the table anew into fresh files and swaps them in.
  // Reencrypt: from the current password's key to a fresh one of `newPassword`.
  enum class Crypt { Keep, Encrypt, Decrypt, Reencrypt };
  void rewrite(bool dropDeleted, Crypt crypt, const std::string& progressName,
               const std::string& newPassword = {});
  // Finishes or drops an interrupted rewrite; true when the table file was replaced.
  bool recover(const std::string& memoPath);
  std::vector<std::string> notes;  // what the open found amiss and mended
  std::string stopped;             // set: every write fails with this text
  std::string damagedIndex;        // the structural index could not be read
  bool reseeking = false;
};

void ensureSodium();

}  // namespace xbase::detail
