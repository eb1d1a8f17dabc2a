// The components: table, fields, memo control and engine operations.
#include "internal.h"

#include <algorithm>
#include <type_traits>

namespace xbase {

using detail::TableCore;

// ---------------------------------------------------------------- TTable
TTable::TTable() : core_(std::make_unique<TableCore>()) {}
// Closing can throw, and an exception that leaves a destructor ends the program, so it is
// swallowed here. Callers who want to hear of a failure call close() themselves first. Edits not
// yet posted are dropped.
TTable::~TTable() {
  try {
    close();
  } catch (...) {
  }
}

TableCore& TTable::core() { return *core_; }
const TableCore& TTable::core() const { return *core_; }

// The open core keeps the path it resolved at open, while tablePath() is composed anew on each
// call. Changing a part of the name on an open table would make the two disagree, so the setters
// refuse it.
void TTable::setTableName(std::string name) {
  if (active()) throw Error("the table name cannot change while the table is open");
  tableName_ = std::move(name);
}
void TTable::setDatabaseName(std::string folder) {
  if (active()) throw Error("the folder cannot change while the table is open");
  databaseName_ = std::move(folder);
}
void TTable::setExclusive(bool exclusive) {
  if (active()) throw Error("the sharing mode cannot change while the table is open");
  exclusive_ = exclusive;
}

// Folder "diary" and folder "diary/" both give "diary/a.dbf" for the table a.dbf; without a folder
// the table name is used as it stands.
std::string TTable::tablePath() const {
  if (databaseName_.empty()) return tableName_;
  return databaseName_ + (databaseName_.ends_with('/') ? "" : "/") + tableName_;
}

// Opening an open table does nothing, so its position and unposted edits survive. When the core
// fails to open, it releases what it had taken, goes back to inactive and passes the error on.
void TTable::open() {
  if (active()) return;
  if (tableName_.empty()) throw Error("no table name is set");
  core_->open(tablePath(), exclusive_);
}
void TTable::close() { core_->close(); }
bool TTable::exists() const {
  try {
    return !detail::resolveName(tablePath()).empty();
  } catch (const Error&) {
    return true;  // two spellings: open() says so
  }
}
const std::vector<std::string>& TTable::openNotes() const { return core_->notes; }
// The list is a copy, so it stays usable after the table is closed.
std::vector<TTable::FieldInfo> TTable::fieldList() const {
  core_->requireOpen();
  std::vector<FieldInfo> out;
  for (const auto& f : core_->dbf.fields())
    out.push_back({f.name, f.type, int(f.width), int(f.decimals)});
  return out;
}
bool TTable::active() const { return core_->state != State::Inactive; }
void TTable::first() { core_->first(); }
void TTable::last() { core_->last(); }
void TTable::next() { core_->next(); }
void TTable::prior() { core_->prior(); }
// A closed table counts as both eof and bof, so a loop that runs until eof() ends at once instead
// of throwing.
bool TTable::eof() const { return !active() || core_->eof; }
bool TTable::bof() const { return !active() || core_->bof; }
void TTable::append() { core_->append(); }
void TTable::edit() { core_->edit(); }
void TTable::post() { core_->post(); }
void TTable::cancel() { core_->cancel(); }
void TTable::deleteRecord() { core_->remove(); }
void TTable::refresh() { core_->refresh(); }
TTable::State TTable::state() const { return core_->state; }
// 0 means there is no current record. During an insert this is still the record that was current
// before append(), because the new number is set only by post().
std::uint32_t TTable::recNo() const { return active() ? core_->recno : 0; }
std::uint32_t TTable::recordCount() const { return active() ? core_->dbf.count() : 0; }
// The flag is read from the table file, not from the edit buffer or the cached record.
bool TTable::isDeleted() const {
  if (!active() || core_->recno == 0) return false;
  return core_->dbf.flag(core_->recno) == '*';
}
// Calls nest: after two calls to disableControls the count is 2 and takes two calls to
// enableControls to reach 0. A surplus enable is ignored, so the count cannot go negative.
void TTable::disableControls() { ++controlsDisabled_; }
void TTable::enableControls() {
  if (controlsDisabled_ > 0) --controlsDisabled_;
}

// Objects are made on first request and owned by fields_ through pointers, so a returned reference
// stays good when the map grows. The key for a memo field "Note" is "M:NOTE"; the prefix ties each
// entry to the class it was created as, which is what makes the static_cast valid. Whether the
// table has such a field is checked on access, in boundField.
template <class F>
F& TTable::field(const std::string& name) {
  // One field object per name and kind: the text access of both kinds works on
  // either field type, so asking for both never fails.
  std::string key = std::string(std::is_same_v<F, TMemoField> ? "M:" : "S:") + detail::upper(name);
  auto it = fields_.find(key);
  if (it == fields_.end())
    it = fields_.emplace(key, std::unique_ptr<TField>(new F(*this, detail::upper(name)))).first;
  return static_cast<F&>(*it->second);
}

// With the table open, the column's type decides which kind is returned. An unknown name still
// gets a string field here and raises its error when it is read or written.
TField& TTable::fieldByName(const std::string& name) {
  std::string u = detail::upper(name);
  if (active()) {
    int i = core_->dbf.fieldIndex(u);
    if (i >= 0 && core_->dbf.fields()[std::size_t(i)].type == 'M') return field<TMemoField>(u);
    return field<TStringField>(u);
  }
  // A closed table has no column types to ask, so an earlier request decides: the memo object is
  // reused if it is the sole one under this name, otherwise the string object is used or made.
  auto memo = fields_.find("M:" + u);
  if (memo != fields_.end() && fields_.find("S:" + u) == fields_.end()) return *memo->second;
  return field<TStringField>(u);
}
TStringField& TTable::stringField(const std::string& name) { return field<TStringField>(name); }
TMemoField& TTable::memoField(const std::string& name) { return field<TMemoField>(name); }

// ---------------------------------------------------------------- TField
namespace {
// The position is looked up on each access and not stored in the field object, because the objects
// outlive a close and the table may be reopened with other columns. The result also indexes
// pendingMemo and memoCache, which run parallel to the field list.
int boundField(const TableCore& c, const std::string& name) {
  c.requireOpen();
  int i = c.dbf.fieldIndex(name);
  if (i < 0) throw Error(c.dbfPath + ": the table has no field " + name);
  return i;
}
}  // namespace

// While a record is edited the value comes from the edit buffer, so a value just set reads back
// before it is posted. Otherwise it comes from the current record, already decrypted, and is empty
// when there is none.
std::string TField::asString() const {
  const TableCore& c = table_.core();
  int i = boundField(c, name_);
  const detail::FieldDef& f = c.dbf.fields()[std::size_t(i)];
  // The column of these types holds only a block pointer. memoValue follows it and chooses between
  // a pending text and the stored one.
  if (f.type == 'M' || f.type == 'G' || f.type == 'P') return c.memoValue(i);
  std::string raw;
  if (c.state == TTable::State::Edit || c.state == TTable::State::Insert)
    raw = c.editBuf.substr(f.offset, f.width);
  else if (c.recno == 0)
    return {};
  else
    raw = c.current().substr(f.offset, f.width);
  switch (f.type) {
    case 'C':
      return detail::rtrim(raw);
    case 'N':
    case 'F':
    case 'D':
    case 'L': {
      // Numbers are stored right-aligned, so blanks go from both ends: "    12.5" gives "12.5". An
      // all-blank field gives an empty string; the npos test is needed because substr(npos) would
      // throw.
      std::string t = detail::rtrim(raw);
      auto b = t.find_first_not_of(' ');
      return b == std::string::npos ? std::string() : t.substr(b);
    }
    default:
      throw Error(c.dbfPath + ": field " + name_ + " of type " + std::string(1, f.type) +
                  " cannot be read as text");
  }
}

// This changes the edit buffers only; the files are written by post(), and cancel() discards the
// value.
void TField::setAsString(const std::string& value) {
  TableCore& c = table_.core();
  int i = boundField(c, name_);
  if (c.state != TTable::State::Edit && c.state != TTable::State::Insert)
    throw Error(c.dbfPath + ": the table is not in edit or insert state");
  const detail::FieldDef& f = c.dbf.fields()[std::size_t(i)];
  std::string v;
  switch (f.type) {
    case 'M':
    case 'G':
    case 'P':
      // The text waits outside the record until post() writes it to a block and puts the pointer
      // into the record. An empty text is a value too and sets the pointer to no block, while an
      // unset slot means the memo was not touched.
      c.pendingMemo[std::size_t(i)] = value;
      return;
    case 'C':
      // Text too long is cut without an error and short text is padded: in a width of 5, "abcdefg"
      // becomes "abcde" and "ab" gets three blanks.
      v = value.substr(0, std::min<std::size_t>(value.size(), f.width));
      v.resize(f.width, ' ');
      break;
    case 'N':
    case 'F':
    case 'D':
    case 'L':
      // These types are refused and not cut, since losing digits would change the value. The test
      // also keeps the unsigned subtraction below from wrapping around. In a width of 8, the
      // number "12.5" gets four blanks in front, while dates and logicals are padded behind.
      if (value.size() > f.width) throw Error(c.dbfPath + ": value too wide for field " + name_);
      v = f.type == 'D' || f.type == 'L' ? value + std::string(f.width - value.size(), ' ')
                                         : std::string(f.width - value.size(), ' ') + value;
      break;
    default:
      throw Error(c.dbfPath + ": field " + name_ + " of type " + std::string(1, f.type) +
                  " cannot be written as text");
  }
  // v is exactly as wide as the field here, so the buffer keeps its length and the offsets of the
  // later fields stay right.
  c.editBuf.replace(f.offset, f.width, v);
}

// ---------------------------------------------------------------- TDBMemo
TDBMemo::TDBMemo(TTable& table, std::string fieldName)
    : table_(table), fieldName_(std::move(fieldName)) {}

// A closed table shows as empty text, but an open table without this field still throws.
std::string TDBMemo::text() const {
  if (!table_.active()) return {};
  return table_.memoField(fieldName_).asString();
}

// A lone CR, a lone LF and a CR LF pair each become one CR LF: "a\rb\nc\r\n" gives
// "a\r\nb\r\nc\r\n". Text already in this form comes out unchanged.
std::string TDBMemo::normalizeLineBreaks(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r') {
      out += "\r\n";
      // The LF of a pair is skipped, or the pair would turn into two line breaks. The bound covers
      // a CR as the last byte.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

void TDBMemo::loadText(std::string bytes) {
  auto s = table_.state();
  if (s != TTable::State::Edit && s != TTable::State::Insert)
    throw Error(table_.tablePath() + ": the memo can only be loaded while the table is edited");
  std::string text = normalizeLineBreaks(bytes);
  TMemoField& f = table_.memoField(fieldName_);
  // An equal text leaves the memo without a pending value, so post() does not write a new block
  // for it. The comparison is with the normalized text, so a stored memo with other line breaks
  // counts as changed.
  if (f.asString() == text) return;
  f.setAsString(text);
}

// ---------------------------------------------------------------- TApollo
TApollo::TApollo(TTable& table) : table_(table) {}

// The order of calls is createNew, then createField once for each announced field, then
// createExec, which is the first to touch the disk. A new call discards an unfinished definition,
// and a refused one leaves none active, so createField then throws.
bool TApollo::createNew(const std::string& path, int tableType, int fieldCount) {
  pending_ = Pending{};
  lastError_.clear();
  if (tableType != 2) {
    lastError_ =
        path + ": table type " + std::to_string(tableType) + " is not supported (only type 2)";
    return false;
  }
  if (fieldCount < 1 || fieldCount > 255) {
    lastError_ = path + ": a table needs 1 to 255 fields";
    return false;
  }
  if (path.empty()) {
    lastError_ = "no table file name given";
    return false;
  }
  pending_.path = path;
  pending_.tableType = tableType;
  pending_.fields.reserve(std::size_t(fieldCount));
  pending_.active = true;
  pending_.fields.clear();
  // The announced count is kept outside pending_, because createExec clears pending_ before it
  // compares the two.
  pendingCount_ = fieldCount;
  return true;
}

// Errors are thrown here, unlike in createNew and createExec, which return false and keep the
// message in lastError_. A refused field is not added, and the definition stays active.
void TApollo::createField(const std::string& name, const std::string& type, int width,
                          int decimals) {
  if (!pending_.active) throw Error("createField needs a createNew first");
  std::string n = detail::upper(name);
  bool ok = !n.empty() && n.size() <= 10 && std::isalpha(static_cast<unsigned char>(n[0]));
  for (char c : n) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!ok) throw Error("field name \"" + name + "\" is not a valid field name");
  for (auto& f : pending_.fields)
    if (f.name == n) throw Error("field " + n + " is defined twice");
  if (type.size() != 1) throw Error("field " + n + ": unknown type \"" + type + "\"");
  char t = char(std::toupper(static_cast<unsigned char>(type[0])));
  switch (t) {
    case 'C':
      if (width < 1 || width > 254)
        throw Error("field " + n + ": character width must be 1 to 254");
      decimals = 0;
      break;
    case 'M':
      // The caller's width is ignored: the column holds a block number as decimal text, and the
      // largest 32-bit number, 4294967295, has just 10 digits.
      width = 10, decimals = 0;
      break;
    case 'N':
      // Decimals need room for the point and one digit before it: width 5 allows up to 3, as in
      // "1.234", and width 2 allows none.
      if (width < 1 || width > 20 || decimals < 0 || decimals > 15 ||
          (decimals > 0 && decimals > width - 2))
        throw Error("field " + n + ": numeric width must be 1 to 20 with room for its decimals");
      break;
    case 'D':
      width = 8, decimals = 0;
      break;
    case 'L':
      width = 1, decimals = 0;
      break;
    default:
      throw Error("field " + n + ": field type " + std::string(1, t) + " is not supported");
  }
  if (int(pending_.fields.size()) >= pendingCount_)
    throw Error("more fields defined than announced");
  pending_.fields.push_back({n, t, width, decimals});
}

bool TApollo::createExec() {
  lastError_.clear();
  if (!pending_.active) {
    lastError_ = "createExec needs a createNew first";
    return false;
  }
  // The definition is used up before anything can fail, so a second attempt has to start at
  // createNew again.
  Pending p = pending_;
  pending_ = Pending{};
  try {
    if (int(p.fields.size()) != pendingCount_)
      throw Error(p.path + ": " + std::to_string(pendingCount_) + " fields announced, " +
                  std::to_string(p.fields.size()) + " defined");
    // Creation never replaces or removes a file of the diary: a memo file or an
    // index without its table still holds the entries (or their days).
    const std::string table = detail::resolveName(p.path);
    if (!table.empty()) {
      detail::requireRegularFile(table);
      throw Error(table + ": the table file already exists");
    }
    for (const char* ext : {"FPT", "CDX"}) {
      const std::string other = detail::resolveName(detail::companionPath(p.path, ext));
      if (!other.empty())
        throw Error(other + ": this " +
                    (ext[0] == 'F' ? "memo file, which holds the entries," : "index file") +
                    " has no table " + detail::baseOf(p.path) +
                    " beside it; no new table is made over it. Restore " + detail::baseOf(p.path) +
                    " (for instance from a backup), or move " + detail::baseOf(other) +
                    " out of the folder to start a new table");
    }
    std::vector<detail::FieldDef> defs;
    bool hasMemo = false;
    // The count starts at 1 for the deletion flag in front of the fields: a C field of 20 and a
    // memo field make 1 + 20 + 10 = 31 bytes.
    std::uint32_t recLen = 1;
    for (auto& f : p.fields) {
      detail::FieldDef d;
      d.name = f.name;
      d.type = f.type;
      d.width = std::uint32_t(f.width);
      d.decimals = std::uint32_t(f.decimals);
      recLen += d.width;
      hasMemo = hasMemo || f.type == 'M';
      defs.push_back(d);
    }
    if (recLen > 65500) throw Error(p.path + ": the record would be too long");
    std::string dir = detail::dirOf(p.path);
    // The memo file first, the table file last: a table file only appears whole.
    if (hasMemo) {
      std::string memoPath = detail::companionPath(p.path, "FPT");
      // No key parameters go in: a new table starts unencrypted, and opening refuses a memo file
      // with key data beside a table not marked encrypted.
      std::string img = detail::Memo::emptyImage(64, std::nullopt);
      detail::File f = detail::File::create(memoPath + ".new", memoPath);
      f.writeAt(0, img.data(), img.size());
      // The contents must be on disk before the rename, or a crash could leave the final name on
      // an incomplete file.
      f.sync();
      f.close();
      detail::renameFile(memoPath + ".new", memoPath);
    }
    std::string img = detail::Dbf::emptyImage(hasMemo ? 0xF5 : 0x03, defs);
    detail::File f = detail::File::create(p.path + ".new", p.path);
    f.writeAt(0, img.data(), img.size());
    f.sync();
    f.close();
    detail::renameFile(p.path + ".new", p.path);
    detail::syncDir(dir);
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

void TApollo::indexOn(const std::string& indexFile, const std::string& tag, const std::string& expr,
                      int option, bool descending, const std::string& condition) {
  TableCore& c = table_.core();
  c.requireWritable();
  // Keys are built from the stored records, so unposted changes could not take part in them.
  c.dropEdits();
  if (c.rebuildPending) c.tryPendingRebuild();
  std::string path;
  if (indexFile.empty()) {
    path = detail::resolveName(detail::companionPath(c.dbfPath, "CDX"));
    if (path.empty()) path = detail::companionPath(c.dbfPath, "CDX");
  } else {
    // A bare file name means the table's own folder; a name with a slash is taken as given.
    path = indexFile.find('/') == std::string::npos ? detail::dirOf(c.dbfPath) + "/" + indexFile
                                                    : indexFile;
    if (path.size() < 4 || detail::upper(path.substr(path.size() - 4)) != ".CDX")
      throw Error(path + ": only compound index files (.CDX) are supported");
  }
  detail::Cdx* cdx = nullptr;
  for (auto& x : c.indexes)
    if (x->path() == path) cdx = x.get();
  // A new index file is built under a temporary name and takes its own only when
  // complete: a crash leaves either no index (built again) or a whole one.
  // A damaged structural index is replaced the same way, once the new one is whole.
  const bool replacing = !cdx && !c.damagedIndex.empty() && path == c.damagedIndex;
  // An index that is already open, or whose file exists undamaged, gets the tag added in place. A
  // missing or damaged one is built fresh beside its final name.
  const bool fresh = !cdx && (replacing || !detail::nameTaken(path));
  const std::string buildPath = fresh ? path + ".new" : path;
  // A wrong expression is found before any file is made, and its message carries the final name.
  if (fresh) c.checkTag(tag, expr, condition, path);
  try {
    if (!cdx) {
      if (fresh) {
        // A new file is for its owner alone, while a replacement takes over the permissions of the
        // damaged file.
        unsigned mode = 0600;
        if (replacing) mode = detail::File::open(path, false).mode();
        detail::Cdx::createEmpty(buildPath, path, mode);
      }
      c.openIndex(buildPath);
      for (auto& x : c.indexes)
        if (x->path() == buildPath) cdx = x.get();
      // The structural index leads the order list.
      if (indexFile.empty() && c.indexes.size() > 1) {
        // The new index moves to the front and the others keep their sequence: A, B, new becomes
        // new, A, B. Order numbers count tags along this list, so they shift with it.
        auto it =
            std::find_if(c.indexes.begin(), c.indexes.end(),
                         [&](const std::unique_ptr<detail::Cdx>& x) { return x.get() == cdx; });
        std::rotate(c.indexes.begin(), it, it + 1);
      }
    }
    c.buildTag(*cdx, tag, expr, option, descending, condition, true);
    if (fresh) {
      detail::renameFile(buildPath, path);
      // The open object must learn its new name, since indexes are looked up and compared by path.
      cdx->renamed(path);
      if (replacing) c.damagedIndex.clear();
      detail::syncDir(detail::dirOf(path));
    }
  } catch (const Error& e) {
    // Only an index still under its temporary name is undone, by taking it off the list and
    // deleting its file. One that existed before, or has already taken its name, is left in place.
    if (!fresh || (cdx && cdx->path() == path)) throw;
    for (auto it = c.indexes.begin(); it != c.indexes.end(); ++it)
      if (it->get() == cdx) {
        c.indexes.erase(it);
        break;
      }
    detail::removeFile(buildPath);
    // The user knows the index by its own name, not by the one it is built under.
    std::string why = e.what();
    if (why.starts_with(buildPath + ":")) why = path + why.substr(buildPath.size());
    throw Error(why);
  }
  // The number is counted afresh because the list may have been rearranged. The tag just built
  // becomes the current order.
  int n = 0;
  for (auto& o : c.orders()) {
    ++n;
    if (o.cdx == cdx && o.cdx->tags()[o.tag].name == detail::upper(tag)) c.order = n;
  }
  if (c.rebuildPending)
    c.relocate();  // the keys come with the password; so do moves in this order
  else
    c.first();
}

// Returns the previous order, so a caller can restore it later. 0 selects record number order, and
// a number out of range changes nothing.
int TApollo::setOrder(int n) {
  TableCore& c = table_.core();
  c.requireOpen();
  int prev = c.order;
  if (n == 0) {
    c.order = 0;
  } else if (n > 0 && std::size_t(n) <= c.orders().size()) {
    c.order = n;
  } else {
    return prev;
  }
  if (c.order != prev) {
    c.dropEdits();
    // The current record stays current; only its position within the new order is found again.
    c.relocate();
  }
  return prev;
}

int TApollo::order() const { return table_.core().order; }

// A key shorter than the tag's matches on its leading characters, and the first visible match
// becomes current. Without a match or a selected order the result is false, and the table stands
// on its last visible record with eof set.
bool TApollo::seek(const std::string& key) { return table_.core().seek(key); }

std::string TApollo::indexName(int n) const {
  const TableCore& c = table_.core();
  if (n < 1) return {};
  auto os = c.orders();
  if (std::size_t(n) > os.size()) return {};
  return os[std::size_t(n) - 1].cdx->path();
}

// Order numbers start at 1 and run through all open indexes; the first tag of this name wins. 0
// means not found, which setOrder would take as record number order.
int TApollo::tagArea(const std::string& tag) const {
  const TableCore& c = table_.core();
  int n = 0;
  for (auto& o : c.orders()) {
    ++n;
    if (o.cdx->tags()[o.tag].name == detail::upper(tag)) return n;
  }
  return 0;
}

void TApollo::closeIndexes() {
  TableCore& c = table_.core();
  c.requireOpen();
  c.dropEdits();
  for (auto& x : c.indexes) {
    // The mark is cleared only where the index agrees with the table and may be written. Otherwise
    // it stays, and the next open sees that a rebuild is due.
    if (!c.indexBroken && !c.rebuildPending && c.exclusive) x->setDirty(false);
    x->close();
  }
  c.indexes.clear();
  c.rebuildPending = false;
  c.order = 0;
  c.relocate();
}

int TApollo::indexOpen(const std::string& file) {
  TableCore& c = table_.core();
  c.requireOpen();
  c.dropEdits();
  std::string path =
      file.find('/') == std::string::npos ? detail::dirOf(c.dbfPath) + "/" + file : file;
  std::string found = detail::resolveName(path);
  if (found.empty()) throw Error(path + ": index file not found");
  // The spelling found on disk is used from here on, so the comparison with the open indexes also
  // catches a file asked for in another case.
  path = found;
  for (std::size_t i = 0; i < c.indexes.size(); ++i)
    if (c.indexes[i]->path() == path) return 0;
  // New indexes go to the end of the list, so with 2 orders before, the first new one is number 3.
  // An index without tags gives 0 and leaves the order alone.
  std::size_t before = c.orders().size();
  c.openIndex(path);
  int first = c.orders().size() > before ? int(before) + 1 : 0;
  if (first) c.order = first;
  c.relocate();
  c.plain.reset();
  return first;
}

// Records flagged as deleted are left out and the rest are renumbered, so record numbers noted
// earlier no longer hold. The indexes are rebuilt, the first visible record becomes current, and
// an encrypted table stays encrypted.
void TApollo::pack() {
  TableCore& c = table_.core();
  c.rewrite(true, TableCore::Crypt::Keep, "pack");
}

std::string TApollo::filter() const { return table_.core().filterText; }

void TApollo::setFilter(const std::string& expr) {
  TableCore& c = table_.core();
  c.requireOpen();
  c.dropEdits();
  std::string t = detail::rtrim(expr);
  if (t.find_first_not_of(' ') == std::string::npos) {
    c.filterText.clear();
    c.filter = detail::Expr{};
  } else {
    // The expression is parsed and checked before anything is assigned, so a wrong one leaves the
    // old filter in force.
    detail::Expr e = detail::Expr::parse(expr, c.dbf.fields());
    if (e.type() != detail::Expr::Type::Bool)
      throw Error("filter \"" + expr + "\" is not a logical expression");
    c.filter = std::move(e);
    c.filterText = expr;
  }
  // The current record may not pass the new filter, so the position starts again at the first one
  // that does.
  c.first();
}

// The password is not judged here: a wrong one shows when a record is read or passwordFits() is
// asked. Setting the same one again returns early and keeps the key already derived.
void TApollo::setPassword(const std::string& password) {
  TableCore& c = table_.core();
  if (c.password == password) return;
  c.password = password;
  c.cipher.clear();
  c.failedPassword.clear();
  c.plain.reset();
  if (c.state != TTable::State::Inactive) {
    // The cached memos were read under the old password and must not be shown under the new one.
    std::fill(c.memoCache.begin(), c.memoCache.end(), std::nullopt);
    // An index that could not be rebuilt for want of the key gets its chance now; with a wrong
    // password it goes on waiting.
    c.tryPendingRebuild();
  }
}

// False means there was nothing to do or no password is set; a rewrite that fails throws.
bool TApollo::dbfEncrypt() {
  TableCore& c = table_.core();
  c.requireWritable();
  if (c.encrypted() || c.password.empty()) return false;
  c.rewrite(false, TableCore::Crypt::Encrypt, "encrypt");
  return true;
}

bool TApollo::dbfDecrypt() {
  TableCore& c = table_.core();
  c.requireWritable();
  if (!c.encrypted()) return false;
  c.rewrite(false, TableCore::Crypt::Decrypt, "decrypt");
  return true;
}

bool TApollo::dbfReencrypt(const std::string& newPassword) {
  TableCore& c = table_.core();
  c.requireWritable();
  if (!c.encrypted()) return false;
  if (newPassword.empty()) throw Error(c.dbfPath + ": the new password is empty");
  // The old password must still be set and right, because the records are decrypted with it on the
  // way. The new one becomes the table's password once the rewrite is through.
  c.rewrite(false, TableCore::Crypt::Reencrypt, "reencrypt", newPassword);
  return true;
}

bool TApollo::isEncrypted() const {
  const TableCore& c = table_.core();
  return c.state != TTable::State::Inactive && c.encrypted();
}

// Answers without throwing where reading a record would. An unencrypted table accepts whatever
// password is set.
bool TApollo::passwordFits() const {
  const TableCore& c = table_.core();
  c.requireOpen();
  if (!c.encrypted() || c.cipher.ready()) return true;
  if (c.password.empty() || c.password == c.failedPassword) return false;
  // Key parameters are present for certain, as opening refuses an encrypted table without them. A
  // refused password is remembered, so asking again does not derive the key a second time.
  if (!c.cipher.derive(c.password, *c.memo->keyParams())) {
    c.failedPassword = c.password;
    return false;
  }
  return true;
}

// The hook receives 65536 minus the percentage: 1 % arrives as 65535 and 100 % as 65436.
void TApollo::setGaugeHook(std::function<void(std::uint16_t)> hook) {
  table_.core().gauge = std::move(hook);
}

}  // namespace xbase
