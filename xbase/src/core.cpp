// The open table: positioning, editing, index upkeep and whole-table rewrites.
#include "internal.h"

#include <algorithm>

namespace xbase::detail {

namespace {
bool isMemoType(char t) { return t == 'M' || t == 'G' || t == 'P'; }

std::string memoPointer(std::uint32_t block, std::uint32_t width) {
  if (width == 4) {
    std::string p(4, '\0');
    putLE32(reinterpret_cast<unsigned char*>(p.data()), block);
    return p;
  }
  if (block == 0) return std::string(width, ' ');
  std::string digits = std::to_string(block);
  if (digits.size() > width) throw Error("memo block number too large for its field");
  return std::string(width - digits.size(), ' ') + digits;
}
}  // namespace

// ---------------------------------------------------------------- open and close
namespace {
// Why the new files of an interrupted rewrite are not as the rewrite leaves them
// before it writes its marker ("" when they are): complete, and of the same table.
std::string unsoundRewrite(const std::string& dbfPath, const std::string& newDbf, bool dbfLeft,
                           const std::string& newMemo, bool memoLeft) {
  try {
    if (dbfLeft) {
      Dbf fresh, old;
      fresh.open(File::open(newDbf, false));
      if (!fresh.whole()) return newDbf + ": the new table file is incomplete";
      old.open(File::open(dbfPath, false));
      std::string a = fresh.header(), b = old.header();
      if (a.size() != b.size() || a.compare(8, 7, b, 8, 7) != 0 ||
          a.compare(16, a.npos, b, 16, b.npos) != 0)
        return newDbf + ": the new table file has another structure than the table";
    } else {
      return newDbf + ": the new table file is missing";
    }
    if (memoLeft) {
      Memo m;
      m.open(File::open(newMemo, false));
      if (!m.whole()) return newMemo + ": the new memo file is incomplete";
    }
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}
}  // namespace

bool TableCore::recover(const std::string& memoP) {
  // A whole-table rewrite writes complete new files and a marker, then renames
  // them over the old ones, the memo file first.  With the marker present and the
  // new files whole, finish the renames.  Without the marker they may be partial:
  // drop them.  New files that are not whole beside a marker (a disk that lost
  // writes, files copied or cut by hand) are dropped as long as nothing has been
  // renamed yet; after the memo file's rename the old table no longer fits its
  // memo, and the folder is left as it is.
  const std::string marker = dbfPath + ".commit";
  const std::string newDbf = dbfPath + ".new";
  const std::string newMemo = memoP + ".new";
  const std::string dir = dirOf(dbfPath);
  if (!fileExists(marker)) {
    if (exclusive) {
      removeFile(newDbf);
      removeFile(newMemo);
    }
    return false;
  }
  if (!exclusive)
    throw Error(dbfPath + ": an interrupted rewrite must be finished; open the table exclusively");
  const bool dbfLeft = fileExists(newDbf), memoLeft = fileExists(newMemo);
  if (dbfLeft || memoLeft) {
    std::string why = unsoundRewrite(dbfPath, newDbf, dbfLeft, newMemo, memoLeft);
    if (!why.empty()) {
      if (!memoLeft && nameTaken(memoP))
        throw Error(
            dbfPath + ": an interrupted rewrite of the table cannot be finished (" + why +
            "), and its memo file has already been replaced; nothing was changed. Restore the "
            "diary's files from a backup");
      removeFile(newDbf);
      removeFile(newMemo);
      syncDir(dir);
      removeFile(marker);
      syncDir(dir);
      notes.push_back(dbfPath +
                      ": an interrupted rewrite of the table (pack, encryption or decryption) "
                      "was incomplete and has been dropped; the table is as it was before it (" +
                      why + ")");
      return false;
    }
  }
  if (memoLeft) renameFile(newMemo, memoP);
  if (dbfLeft) renameFile(newDbf, dbfPath);
  syncDir(dir);
  removeFile(marker);
  syncDir(dir);
  return dbfLeft;
}

void TableCore::open(const std::string& path, bool excl) {
  try {
    openFiles(path, excl);
  } catch (...) {
    // Release whatever was opened (and its lock) without writing anything.
    state = TTable::State::Inactive;
    indexes.clear();
    dbf.close();
    memo.reset();
    cipher.clear();
    recno = 0;
    plain.reset();
    throw;
  }
}

void TableCore::openFiles(const std::string& requested, bool excl) {
  // The files are found whatever the case of their names, as on the system the
  // diary comes from; two spellings of one file are refused.
  const std::string path = resolveName(requested);
  if (path.empty()) throw Error(requested + ": the table file does not exist");
  dbfPath = path;
  exclusive = excl;
  notes.clear();
  stopped.clear();
  damagedIndex.clear();
  File f = File::open(path, excl);
  if (!f.lock(excl)) throw Error(path + ": the table is in use by another program");
  std::string memoP = resolveName(companionPath(path, "FPT"));
  if (memoP.empty()) memoP = companionPath(path, "FPT");
  if (excl && fileExists(path + ".commit")) {
    // Finish the interrupted rewrite while holding the old file's lock, and lock
    // the new file before it takes the table's name.
    std::string newDbf = path + ".new";
    File nf;
    if (fileExists(newDbf)) {
      nf = File::open(newDbf, true);
      if (!nf.lock(true)) throw Error(path + ": the table is in use by another program");
    }
    if (recover(memoP) && nf.isOpen()) {
      nf.renamed(path);
      f = std::move(nf);
    }
  } else {
    recover(memoP);
  }
  dbf.open(std::move(f));
  if (!dbf.note().empty()) notes.push_back(dbf.note());
  memo.reset();
  if (dbf.hasMemo()) {
    memoPath = memoP;
    if (!nameTaken(memoPath))
      throw Error(memoPath +
                  ": the table's memo file, which holds the entries, is missing; restore it "
                  "(for instance from a backup) beside the table");
    auto m = std::make_unique<Memo>();
    m->open(File::open(memoPath, excl));
    memo = std::move(m);
  }
  if (dbf.encrypted() && !(memo && memo->keyParams()))
    throw Error(path + ": the table is marked encrypted but its key data is missing");
  if (!dbf.encrypted() && memo && memo->keyParams())
    throw Error(path + ": the memo file holds key data but the table is not marked encrypted");
  cipher.clear();
  failedPassword.clear();
  indexes.clear();
  order = 0;
  filterText.clear();
  filter = Expr{};
  rebuildPending = false;
  indexBroken = false;
  std::string cdx = resolveName(companionPath(path, "CDX"));
  state = TTable::State::Browse;
  if (!cdx.empty()) openIndex(cdx, true);
  order = 0;
  first();
}

void TableCore::close() {
  if (state == TTable::State::Inactive) return;
  dropEdits();
  for (auto& c : indexes) {
    try {
      if (!indexBroken && !rebuildPending) c->setDirty(false);
    } catch (const Error&) {
      // The mark stays: the index is rebuilt on the next open.
    }
    c->close();
  }
  indexes.clear();
  dbf.close();
  if (memo) memo->close();
  memo.reset();
  cipher.clear();
  state = TTable::State::Inactive;
  recno = 0;
  plain.reset();
  eof = bof = true;
  order = 0;
  filterText.clear();
  filter = Expr{};
}

void TableCore::requireOpen() const {
  if (state == TTable::State::Inactive) throw Error("the table is not open");
}

void TableCore::requireWritable() const {
  requireOpen();
  if (!exclusive) throw Error(dbfPath + ": the table was opened shared and cannot be changed");
  if (!stopped.empty()) throw Error(stopped);
}

void TableCore::needKey() const {
  if (!encrypted() || cipher.ready()) return;
  if (password.empty()) throw Error(dbfPath + ": the table is encrypted and no password is set");
  if (password == failedPassword || !cipher.derive(password, *memo->keyParams())) {
    failedPassword = password;
    throw Error(dbfPath + ": wrong password for the encrypted table");
  }
}

// ---------------------------------------------------------------- records
std::string TableCore::readPlain(std::uint32_t r) const {
  std::string rec;
  dbf.read(r, rec);
  if (encrypted()) {
    needKey();
    cipher.decryptRecord(r, rec);
  }
  return rec;
}

bool TableCore::visible(std::uint32_t r) const {
  if (r < 1 || r > dbf.count()) return false;
  bool hide = TApolloEnv::hideDeleted();
  if (!hide && filterText.empty()) return true;
  if (hide && dbf.flag(r) == '*') return false;
  if (filterText.empty()) return true;
  std::string rec = readPlain(r);
  return filter.evalBool(RecordView{rec, dbf.fields()});
}

const std::string& TableCore::current() const {
  if (!plain) plain = readPlain(recno);
  return *plain;
}

std::string TableCore::memoOf(const std::string& rec, std::uint32_t r, int field) const {
  const FieldDef& f = dbf.fields()[std::size_t(field)];
  std::string ptr = rec.substr(f.offset, f.width);
  std::uint32_t block = 0;
  if (f.width == 4) {
    block = getLE32(reinterpret_cast<const unsigned char*>(ptr.data()));
  } else {
    std::string t = rtrim(ptr);
    auto b = t.find_first_not_of(' ');
    t = b == std::string::npos ? std::string() : t.substr(b);
    std::uint64_t v = 0;
    for (char c : t) {
      if (c < '0' || c > '9')
        throw Error(dbfPath + ": damaged memo pointer in record " + std::to_string(r));
      v = v * 10 + std::uint64_t(c - '0');
      if (v > 0xffffffffu)
        throw Error(dbfPath + ": damaged memo pointer in record " + std::to_string(r));
    }
    block = std::uint32_t(v);
  }
  if (block == 0) return {};
  if (!memo) throw Error(dbfPath + ": the table has no memo file");
  std::string data = memo->read(block);
  if (encrypted()) {
    needKey();
    return cipher.openMemo(r, field, data, memoPath);
  }
  return data;
}

std::string TableCore::memoValue(int field) const {
  if ((state == TTable::State::Edit || state == TTable::State::Insert)) {
    if (pendingMemo[std::size_t(field)]) return *pendingMemo[std::size_t(field)];
    if (state == TTable::State::Insert) return {};
    return memoOf(editBuf, recno, field);
  }
  if (recno == 0) return {};
  auto& slot = memoCache[std::size_t(field)];
  if (!slot) slot = memoOf(current(), recno, field);
  return *slot;
}

std::string TableCore::keyOf(const Tag& t, const std::string& rec) const {
  std::string k = t.key.evalString(RecordView{rec, dbf.fields()});
  k.resize(t.tree.keyLen, ' ');
  return k;
}

bool TableCore::inTag(const Tag& t, const std::string& rec) const {
  return t.forExpr.empty() || t.cond.evalBool(RecordView{rec, dbf.fields()});
}

// ---------------------------------------------------------------- orders and position
std::vector<TableCore::OrderRef> TableCore::orders() const {
  std::vector<OrderRef> out;
  for (auto& c : indexes)
    for (std::size_t i = 0; i < c->tags().size(); ++i) out.push_back({c.get(), i});
  return out;
}

Tag* TableCore::currentTag() const {
  if (order <= 0) return nullptr;
  std::size_t n = std::size_t(order);
  for (auto& c : indexes) {
    if (n <= c->tags().size()) {
      if (rebuildPending)
        throw Error(dbfPath + ": the index must be rebuilt; set the table's password first");
      return &c->tags()[n - 1];
    }
    n -= c->tags().size();
  }
  return nullptr;
}

std::size_t TableCore::length() const {
  Tag* t = currentTag();
  return t ? t->tree.entries.size() : dbf.count();
}

std::uint32_t TableCore::recAt(std::size_t p) const {
  Tag* t = currentTag();
  return t ? t->tree.entries[p].recno : std::uint32_t(p + 1);
}

void TableCore::setCurrent(std::size_t p) {
  pos = p;
  offTag = false;
  recno = recAt(p);
  plain.reset();
  memoCache.assign(dbf.fields().size(), std::nullopt);
  eof = bof = false;
}

void TableCore::clearCurrent() {
  recno = 0;
  pos = 0;
  offTag = false;
  plain.reset();
  memoCache.assign(dbf.fields().size(), std::nullopt);
  eof = bof = true;
}

void TableCore::relocate() {
  if (recno == 0) return;
  if (rebuildPending && order > 0) {
    // Selecting an order waits for no key; moves in it do, until the rebuild.
    offTag = true;
    pos = 0;
    return;
  }
  Tag* t = currentTag();
  offTag = false;
  if (!t) {
    pos = recno - 1;
    return;
  }
  auto& v = t->tree.entries;
  if (encrypted() && !cipher.ready()) {
    // Without the key the record's own key cannot be computed: look the record up.
    auto hit =
        std::find_if(v.begin(), v.end(), [this](const IndexEntry& x) { return x.recno == recno; });
    pos = std::size_t(hit - v.begin());
    offTag = hit == v.end();
    return;
  }
  IndexEntry e{keyOf(*t, current()), recno};
  auto it = std::lower_bound(v.begin(), v.end(), e, [t](const IndexEntry& a, const IndexEntry& b) {
    return t->tree.less(a, b);
  });
  pos = std::size_t(it - v.begin());
  if (it == v.end() || it->recno != recno) offTag = true;
}

void TableCore::dropEdits() {
  if (state == TTable::State::Edit || state == TTable::State::Insert) cancel();
}

void TableCore::first() {
  requireOpen();
  dropEdits();
  std::size_t n = length();
  for (std::size_t p = 0; p < n; ++p)
    if (visible(recAt(p))) {
      setCurrent(p);
      bof = true;
      return;
    }
  clearCurrent();
}

void TableCore::last() {
  requireOpen();
  dropEdits();
  for (std::size_t p = length(); p-- > 0;)
    if (visible(recAt(p))) {
      setCurrent(p);
      return;
    }
  clearCurrent();
}

void TableCore::next() {
  requireOpen();
  dropEdits();
  if (recno == 0) {
    eof = true;
    return;
  }
  if (eof) return;
  std::size_t n = length();
  for (std::size_t p = offTag ? pos : pos + 1; p < n; ++p)
    if (visible(recAt(p))) {
      setCurrent(p);
      return;
    }
  eof = true;
  bof = false;
}

void TableCore::prior() {
  requireOpen();
  dropEdits();
  if (recno == 0) {
    bof = true;
    return;
  }
  for (std::size_t p = pos; p-- > 0;)
    if (visible(recAt(p))) {
      setCurrent(p);
      return;
    }
  bof = true;
  eof = false;
}

bool TableCore::seek(const std::string& keyIn) {
  requireOpen();
  dropEdits();
  Tag* t = currentTag();
  if (t) {
    std::string key = keyIn;
    if (key.size() > t->tree.keyLen) {
      if (rtrim(key).size() > t->tree.keyLen)
        key.clear(), t = nullptr;
      else
        key.resize(t->tree.keyLen);
    }
    if (t) {
      auto& v = t->tree.entries;
      const std::size_t n = key.size();
      auto it = std::lower_bound(v.begin(), v.end(), key,
                                 [t, n](const IndexEntry& a, const std::string& k) {
                                   return t->tree.cmpKey(a.key.substr(0, n), k) < 0;
                                 });
      // Where the record's key can be computed, one read of the record serves
      // both the visibility and the key check.
      const bool check = !encrypted() || cipher.ready();
      std::string rec;
      for (; it != v.end() && it->key.compare(0, n, key) == 0; ++it) {
        if (check ? readVisible(it->recno, rec) : visible(it->recno)) {
          setCurrent(std::size_t(it - v.begin()));
          if (!check) return true;
          plain = std::move(rec);
          if (carriesKey(*t, *plain, it->key)) return true;
          // The record does not carry the key that led to it: the index is
          // stale.  Rebuilt from the table, the seek is asked again.
          if (!exclusive)
            throw Error(indexPathOf(*t) +
                        ": the index does not fit its table; "
                        "open the table exclusively to rebuild it");
          if (reseeking) return true;
          rebuildAll(false);
          reseeking = true;
          struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
          } reset{reseeking};
          return seek(keyIn);
        }
      }
    }
  }
  last();
  if (recno != 0) {
    eof = true;
    bof = false;
  }
  return false;
}

bool TableCore::carriesKey(const Tag& t, const std::string& rec, const std::string& key) const {
  if (!inTag(t, rec)) return false;
  int f = t.key.soleField();
  if (f >= 0) {
    const FieldDef& d = dbf.fields()[std::size_t(f)];
    if (d.width == t.tree.keyLen && d.offset + d.width <= rec.size() && key.size() == d.width)
      return rec.compare(d.offset, d.width, key) == 0;
  }
  return keyOf(t, rec) == key;
}

bool TableCore::readVisible(std::uint32_t r, std::string& rec) const {
  if (r < 1 || r > dbf.count()) return false;
  dbf.read(r, rec);
  if (TApolloEnv::hideDeleted() && rec[0] == '*') return false;
  if (encrypted()) {
    needKey();
    cipher.decryptRecord(r, rec);
  }
  return filterText.empty() || filter.evalBool(RecordView{rec, dbf.fields()});
}

std::string TableCore::indexPathOf(const Tag& t) const {
  for (auto& c : indexes)
    for (auto& x : c->tags())
      if (&x == &t) return c->path();
  return dbfPath;
}

// ---------------------------------------------------------------- editing
void TableCore::append() {
  requireWritable();
  dropEdits();
  editBuf.assign(dbf.recordLength(), ' ');
  for (const auto& f : dbf.fields())
    if (isMemoType(f.type) && f.width == 4) editBuf.replace(f.offset, 4, std::string(4, '\0'));
  pendingMemo.assign(dbf.fields().size(), std::nullopt);
  state = TTable::State::Insert;
}

void TableCore::edit() {
  requireWritable();
  if (state == TTable::State::Edit || state == TTable::State::Insert) return;
  if (recno == 0) throw Error(dbfPath + ": there is no current record to edit");
  editBuf = current();
  pendingMemo.assign(dbf.fields().size(), std::nullopt);
  state = TTable::State::Edit;
}

void TableCore::cancel() {
  if (state == TTable::State::Edit || state == TTable::State::Insert) state = TTable::State::Browse;
  editBuf.clear();
  pendingMemo.clear();
}

void TableCore::post() {
  requireOpen();
  if (state != TTable::State::Edit && state != TTable::State::Insert) return;
  requireWritable();
  needKey();
  const bool inserting = state == TTable::State::Insert;
  const std::uint32_t r = inserting ? dbf.count() + 1 : recno;
  std::string rec = editBuf;
  const std::string oldRec = inserting ? std::string() : current();
  const auto& fields = dbf.fields();

  // 1. Memo texts go into fresh blocks, flushed before any record points at them.
  bool memoWritten = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!pendingMemo[i] || !isMemoType(fields[i].type)) continue;
    const std::string& text = *pendingMemo[i];
    if (!inserting && text == memoOf(oldRec, r, int(i))) continue;
    std::uint32_t block = 0;
    if (!text.empty()) {
      if (!memo) throw Error(dbfPath + ": the table has no memo file");
      block = memo->write(encrypted() ? cipher.sealMemo(r, int(i), text) : text);
      memoWritten = true;
    }
    rec.replace(fields[i].offset, fields[i].width, memoPointer(block, fields[i].width));
  }
  if (memoWritten) memo->sync();

  // 2. Which index entries change.
  struct Change {
    Cdx* cdx;
    Tag* tag;
    std::optional<IndexEntry> del, ins;
  };
  std::vector<Change> changes;
  for (auto& c : indexes)
    for (auto& t : c->tags()) {
      bool oldIn = !inserting && inTag(t, oldRec);
      bool newIn = inTag(t, rec);
      std::string oldKey = oldIn ? keyOf(t, oldRec) : std::string();
      std::string newKey = newIn ? keyOf(t, rec) : std::string();
      if (oldIn == newIn && oldKey == newKey) continue;
      Change ch{c.get(), &t, {}, {}};
      if (oldIn) ch.del = IndexEntry{oldKey, r};
      if (newIn) ch.ins = IndexEntry{newKey, r};
      changes.push_back(std::move(ch));
    }
  for (auto& ch : changes) ch.cdx->setDirty(true);

  // 3. The record itself, in one write.
  if (inserting || rec != oldRec) {
    std::string disk = rec;
    if (encrypted()) cipher.encryptRecord(r, disk);
    if (inserting)
      dbf.append(disk);
    else
      dbf.write(r, disk);
    dbf.sync();
  }

  // 4. The indexes; a failure here leaves them marked for a rebuild.
  try {
    for (auto& ch : changes) {
      if (ch.del) ch.cdx->erase(*ch.tag, *ch.del);
      if (ch.ins) ch.cdx->insert(*ch.tag, *ch.ins);
    }
  } catch (...) {
    indexBroken = true;
    state = TTable::State::Browse;
    throw;
  }
  state = TTable::State::Browse;
  editBuf.clear();
  pendingMemo.clear();
  recno = r;
  plain = rec;
  memoCache.assign(fields.size(), std::nullopt);
  eof = bof = false;
  relocate();
}

void TableCore::remove() {
  requireWritable();
  if (state == TTable::State::Insert) {
    cancel();
    return;
  }
  dropEdits();
  if (recno == 0) throw Error(dbfPath + ": there is no current record to delete");
  needKey();
  dbf.setFlag(recno, '*');
  dbf.sync();
  plain.reset();
  if (!TApolloEnv::hideDeleted()) return;
  std::size_t n = length();
  for (std::size_t p = offTag ? pos : pos + 1; p < n; ++p)
    if (visible(recAt(p))) {
      setCurrent(p);
      return;
    }
  for (std::size_t p = pos; p-- > 0;)
    if (visible(recAt(p))) {
      setCurrent(p);
      return;
    }
  clearCurrent();
}

void TableCore::refresh() {
  requireOpen();
  dropEdits();
  plain.reset();
  memoCache.assign(dbf.fields().size(), std::nullopt);
  if (recno > dbf.count()) clearCurrent();
}

// ---------------------------------------------------------------- indexes
void TableCore::report(int percent, int& last) {
  percent = std::clamp(percent, 0, 100);
  // A code of 0 would carry no progress bits; a pass is first heard of at 1 %.
  if (percent == 0) percent = 1;
  if (!gauge || percent == last) return;
  last = percent;
  gauge(std::uint16_t((65536 - percent) % 65536));
}

namespace {
void compileTag(Tag& t, const std::vector<FieldDef>& fields, const std::string& where) {
  try {
    t.key = Expr::parse(t.keyExpr, fields);
    if (t.key.type() != Expr::Type::String || !t.key.usesOnlyCharFields(fields))
      throw Error("key expressions must give text from character fields");
    int len = t.key.fixedLength(fields);
    if (len < 1 || len > 240)
      throw Error("key expression must have a fixed length of 1 to 240 characters");
    if (t.tree.keyLen != 0 && std::uint32_t(len) != t.tree.keyLen)
      throw Error("key length differs from the key expression's");
    t.tree.keyLen = std::uint32_t(len);
    t.cond = Expr{};
    if (!t.forExpr.empty()) {
      t.cond = Expr::parse(t.forExpr, fields);
      if (t.cond.type() != Expr::Type::Bool)
        throw Error("the condition must be a logical expression");
    }
  } catch (const Error& e) {
    throw Error(where + ": tag " + t.name + " does not match its table: " + e.what());
  }
}
}  // namespace

void TableCore::openIndex(const std::string& path, bool structural) {
  for (auto& c : indexes)
    if (c->path() == path) return;
  auto c = std::make_unique<Cdx>();
  File file = File::open(path, exclusive);
  if (structural) {
    // The index is derived from the table: a damaged one is built anew from it
    // (by indexOn, which the diary runs when the order is missing) instead of
    // locking the diary out.
    try {
      c->open(std::move(file));
    } catch (const Error& e) {
      if (!exclusive)
        throw Error(std::string(e.what()) + "; open the table exclusively to rebuild it");
      damagedIndex = path;
      return;
    }
  } else {
    c->open(std::move(file));
  }
  // An index written for another state of the table (another program changed it
  // afterwards, or it belongs to another diary) is rebuilt: cheaply told by its
  // record numbers and, for a tag over every record, its number of keys.
  bool fits = true;
  for (auto& t : c->tags()) {
    compileTag(t, dbf.fields(), path);
    if (c->dirty()) continue;
    if (t.forExpr.empty() && !t.unique && t.tree.entries.size() != dbf.count()) fits = false;
    for (const auto& e : t.tree.entries)
      if (e.recno < 1 || e.recno > dbf.count()) fits = false;
    // The ends of the tag against their records: the index of another diary
    // with as many days shows here.  Keys of encrypted records wait for seeks.
    if (fits && !encrypted() && !t.tree.entries.empty())
      for (const IndexEntry* e : {&t.tree.entries.front(), &t.tree.entries.back()}) {
        if (!carriesKey(t, readPlain(e->recno), e->key)) fits = false;
      }
  }
  bool rebuild = c->dirty() || !fits;
  indexes.push_back(std::move(c));
  if (rebuild) {
    if (!exclusive)
      throw Error(path +
                  (fits ? ": the index must be rebuilt" : ": the index does not fit its table") +
                  "; open the table exclusively to rebuild it");
    rebuildPending = true;
    tryPendingRebuild();
  }
}

void TableCore::checkTag(const std::string& name, const std::string& expr,
                         const std::string& condition, const std::string& shownAs) const {
  Tag t;
  t.name = upper(name);
  t.keyExpr = expr;
  t.forExpr = condition;
  compileTag(t, dbf.fields(), shownAs);
}

void TableCore::tryPendingRebuild() {
  if (!rebuildPending) return;
  if (encrypted()) {
    try {
      needKey();
    } catch (const Error&) {
      return;  // rebuilt once the right password is given
    }
  }
  rebuildPending = false;
  rebuildAll(false);
}

void TableCore::buildTag(Cdx& cdx, const std::string& name, const std::string& expr, int option,
                         bool descending, const std::string& condition, bool withProgress) {
  if (option != 0 && option != 1)
    throw Error("index option " + std::to_string(option) + " is not supported");
  Tag t;
  t.name = upper(name);
  t.keyExpr = expr;
  t.forExpr = condition;
  t.unique = option == 1;
  t.tree.descending = descending;
  t.tree.keyLen = 0;
  if (t.name.empty() || t.name.size() > 10) throw Error("tag name must have 1 to 10 characters");
  compileTag(t, dbf.fields(), cdx.path());
  // The build reports five passes: reading the keys, sorting them, laying out the
  // pages, writing them and flushing the file. The rebuild window adds up the rises
  // of the percentage and is full at 400; every pass but the first must begin again
  // at 1 (a report of 0 cannot be sent), so each pass rises by exactly 80: the first
  // from 0 to 80, the others from 1 to 81.
  constexpr int kPassRise = 80;
  int passNo = 0;
  int last = -1;
  auto pass = [&](int p) {
    if (withProgress) report((passNo == 0 ? 0 : 1) + std::clamp(p, 0, 100) * kPassRise / 100, last);
  };
  auto nextPass = [&] {
    ++passNo;
    last = -1;
    pass(0);
  };
  std::vector<IndexEntry> entries;
  const std::uint32_t n = dbf.count();
  bool deferred = false;
  if (encrypted()) {
    try {
      needKey();
    } catch (const Error&) {
      deferred = true;  // the keys are filled in once the password is known
    }
  }
  if (!deferred) {
    entries.reserve(n);
    std::string rec;
    for (std::uint32_t r = 1; r <= n; ++r) {
      rec = readPlain(r);
      if (inTag(t, rec)) entries.push_back({keyOf(t, rec), r});
      if (r % 512 == 0) pass(int(std::uint64_t(r) * 100 / n));
    }
  }
  pass(100);
  nextPass();
  std::stable_sort(entries.begin(), entries.end(),
                   [&t](const IndexEntry& a, const IndexEntry& b) { return t.tree.less(a, b); });
  if (t.unique)
    entries.erase(
        std::unique(entries.begin(), entries.end(),
                    [](const IndexEntry& a, const IndexEntry& b) { return a.key == b.key; }),
        entries.end());
  pass(100);
  nextPass();
  std::string tagName = t.name;
  if (deferred) cdx.setDirty(true);
  // The page layout ends with its report of 100 %; the pages are written after it.
  bool laidOut = false;
  cdx.putTag(std::move(t), std::move(entries), [&](int p) {
    if (laidOut) return;
    pass(p);
    if (p >= 100) {
      laidOut = true;
      nextPass();
    }
  });
  if (!laidOut) nextPass();
  pass(100);
  nextPass();
  cdx.sync();
  pass(100);
  if (deferred) rebuildPending = true;
}

void TableCore::rebuildAll(bool withProgress) {
  for (auto& c : indexes) {
    c->setDirty(true);
    std::vector<Tag> defs;
    for (auto& t : c->tags()) defs.push_back(t);
    for (auto& t : defs)
      buildTag(*c, t.name, t.keyExpr, t.unique ? 1 : 0, t.tree.descending, t.forExpr, withProgress);
    if (!rebuildPending) c->setDirty(false);
  }
  indexBroken = false;
  relocate();
}

// ---------------------------------------------------------------- whole-table rewrite
void TableCore::rewrite(bool dropDeleted, Crypt crypt, const std::string& /*progressName*/,
                        const std::string& newPassword) {
  requireWritable();
  dropEdits();
  if (crypt != Crypt::Keep && !memo)
    throw Error(dbfPath +
                ": a table without memo fields keeps no key data and cannot be encrypted");
  if (encrypted()) needKey();
  const bool targetEnc =
      crypt == Crypt::Encrypt || crypt == Crypt::Reencrypt || (crypt == Crypt::Keep && encrypted());
  Cipher fresh;
  std::optional<KeyParams> params;
  if (crypt == Crypt::Encrypt || crypt == Crypt::Reencrypt) {
    params = Cipher::newParams();
    fresh.init(crypt == Crypt::Reencrypt ? newPassword : password, *params);
  } else if (crypt == Crypt::Keep && encrypted()) {
    params = memo->keyParams();
    fresh = cipher;
  }
  const Cipher& out = fresh;

  const std::string newDbf = dbfPath + ".new";
  const std::string newMemo = memoPath + ".new";
  const std::string marker = dbfPath + ".commit";
  const std::string dir = dirOf(dbfPath);
  int last = -1;
  bool replacing = false;  // a rename has begun: the old files may be gone
  std::string tidyError;
  try {
    // The new files keep the permissions of the files they replace.
    File nd = File::create(newDbf, dbfPath, dbf.file().mode());
    std::string header = dbf.header();
    header[15] = targetEnc ? 1 : 0;
    std::unique_ptr<Memo> nm;
    if (memo) {
      File mf = File::create(newMemo, memoPath, memo->file().mode());
      std::string img = Memo::emptyImage(memo->blockSize(), targetEnc ? params : std::nullopt);
      mf.writeAt(0, img.data(), img.size());
      nm = std::make_unique<Memo>();
      nm->open(std::move(mf));
    }
    const auto& fields = dbf.fields();
    const std::uint32_t n = dbf.count();
    const std::uint32_t recLen = dbf.recordLength();
    // Records are read and written in runs, the old memos through a window.
    const std::uint32_t run = std::max<std::uint32_t>(1, (1u << 16) / std::max(recLen, 1u));
    std::uint32_t kept = 0;
    std::string buf, raws, rec;
    std::uint64_t at = header.size();
    {
      // The old memo file is read through a window until the last record is through;
      // the scan ends before the new memo file takes the old one's place.
      struct Scan {
        Memo* m;
        explicit Scan(Memo* memoFile) : m(memoFile) {
          if (m) m->beginScan();
        }
        ~Scan() {
          if (m) m->endScan();
        }
      } scan(memo.get());
      for (std::uint32_t first = 1; first <= n; first += run) {
        const std::uint32_t count = std::min(run, n - first + 1);
        dbf.readRun(first, count, raws);
        for (std::uint32_t k = 0; k < count; ++k) {
          const std::uint32_t r = first + k;
          if (dropDeleted && raws[std::size_t(k) * recLen] == '*') continue;
          rec.assign(raws, std::size_t(k) * recLen, recLen);
          if (encrypted()) cipher.decryptRecord(r, rec);
          const std::uint32_t nr = ++kept;
          for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!isMemoType(fields[i].type)) continue;
            std::string text = memoOf(rec, r, int(i));
            std::uint32_t block = 0;
            if (!text.empty())
              block = nm->append(targetEnc ? out.sealMemo(nr, int(i), text) : text);
            rec.replace(fields[i].offset, fields[i].width, memoPointer(block, fields[i].width));
          }
          if (targetEnc) out.encryptRecord(nr, rec);
          buf += rec;
          if (r % 256 == 0) report(int(std::uint64_t(r) * 100 / n), last);
        }
        if (buf.size() >= (1u << 16)) {
          nd.writeAt(at, buf.data(), buf.size());
          at += buf.size();
          buf.clear();
        }
      }
    }
    if (nm) nm->finishAppends();
    buf.push_back('\x1A');
    nd.writeAt(at, buf.data(), buf.size());
    putLE32(reinterpret_cast<unsigned char*>(header.data()) + 4, kept);
    nd.writeAt(0, header.data(), header.size());
    nd.sync();
    if (nm) nm->sync();

    if (dropDeleted)
      for (auto& c : indexes) c->setDirty(true);
    {
      File mk = File::create(marker, dbfPath);
      mk.writeAt(0, "commit\n", 7);
      mk.sync();
    }
    syncDir(dir);
    if (!nd.lock(true)) throw Error(dbfPath + ": cannot lock the rewritten table");
    replacing = true;
    if (nm) renameFile(newMemo, memoPath);
    renameFile(newDbf, dbfPath);
    // From here on the table works on its new files; what is left to do only
    // tidies up, and the next open finishes it should it fail now.
    nd.renamed(dbfPath);
    dbf.open(std::move(nd));
    if (nm) {
      nm->file().renamed(memoPath);
      memo = std::move(nm);
    }
    replacing = false;
    try {
      syncDir(dir);
      removeFile(marker);
      syncDir(dir);
    } catch (const Error& e) {
      tidyError = e.what();
    }
  } catch (const Error& e) {
    if (replacing) {
      // Between the renames the table's files no longer belong together:
      // nothing more is written in this run; the next open finishes the rewrite.
      stopped = dbfPath + ": the table could not be rewritten completely (" + e.what() +
                "); close the diary and open it again to finish the rewrite";
    } else if (!fileExists(marker)) {
      removeFile(newDbf);
      removeFile(newMemo);
    }
    throw;
  }
  if (targetEnc)
    cipher = fresh;
  else
    cipher.clear();
  if (crypt == Crypt::Reencrypt) {
    password = newPassword;
    failedPassword.clear();
  }
  report(100, last);
  plain.reset();
  memoCache.assign(dbf.fields().size(), std::nullopt);
  if (dropDeleted) {
    // The current record's number may lie past the packed records.
    clearCurrent();
    rebuildAll(false);
    first();
  } else {
    if (recno > dbf.count()) clearCurrent();
  }
  if (!tidyError.empty())
    throw Error(
        tidyError +
        " after the table was rewritten; the table is complete, and the next open tidies up");
}

}  // namespace xbase::detail
