// Dayleaf's own xBase engine: FoxPro-style tables (.DBF), memo files (.FPT) and
// compact compound indexes (.CDX), reached through a small set of components.
//
// Files stay in the public FoxPro layouts so that an unencrypted diary opens in
// other xBase software.  Everything here is single-threaded; a table is opened
// exclusively by default (a second opener, in this or another process, fails).
//
// Every engine failure is an xbase::Error whose text names the file and the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace xbase {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Test hook of the engine's file layer: after `passing` further calls of `op`
// succeed, the next one fails with an Error (and the hook is withdrawn).  A
// negative count withdraws it.
enum class FileOp { Write, Sync, Rename, Remove };
void failFileOpAfter(FileOp op, long passing);

// Test hook of the engine's file layer: the process ends at once, as a crash would
// (nothing flushed, closed or cleaned up), with exit code kStoppedExitCode, just
// before the file layer's next change to the disk after `passing` further ones: a
// write, resize, creation, flush, rename or removal.  A negative count withdraws it.
// With fileChangesBegun() a test can stop an operation at each of its changes in turn.
constexpr int kStoppedExitCode = 86;
void stopProcessBeforeFileChange(long passing);
// How many changes to the disk the file layer has begun in this process.
long fileChangesBegun();

class TTable;
namespace detail {
struct TableCore;
}

// A field of a table.  Field objects belong to their table and stay valid while
// the table lives; they may be fetched before the table is opened and bind to the
// open table's field of the same name on each access.
class TField {
 public:
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& fieldName() const { return name_; }
  // The value of the current record as text.  Character fields drop trailing
  // blanks; memo fields give their bytes exactly.  No current record: "".
  virtual std::string asString() const;
  // Sets the value of the record being edited or appended (Error otherwise).
  // Character fields store at most the field's width, padded with blanks.
  virtual void setAsString(const std::string& value);

 protected:
  TField(TTable& table, std::string name) : table_(table), name_(std::move(name)) {}
  TTable& table_;
  std::string name_;
  friend class TTable;
};

class TStringField : public TField {
 protected:
  using TField::TField;
  friend class TTable;
};

class TMemoField : public TField {
 protected:
  using TField::TField;
  friend class TTable;
};

// The table component: a data set over one .DBF file with its memo file and
// its structural index.
class TTable {
 public:
  enum class State { Inactive, Browse, Edit, Insert };

  TTable();
  ~TTable();
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;

  void setTableName(std::string name);
  // The folder that holds the table; it may end in '/'.  The table file is
  // folder + name.
  void setDatabaseName(std::string folder);
  void setExclusive(bool exclusive);
  const std::string& tableName() const { return tableName_; }
  const std::string& databaseName() const { return databaseName_; }
  // Full path of the table file as open() will use it.
  std::string tablePath() const;

  // Opens the table (and its structural index <name>.CDX when present, also
  // spelt in lower case).  Throws Error when the files are damaged or held by
  // another opener.  A table left half rewritten by a crash is finished first.
  void open();
  void close();
  bool active() const;
  // Whether the folder holds the table file, whatever the case of its name; also
  // when it is something open() refuses (a link to nothing, two spellings).
  bool exists() const;
  // What the last open() found amiss in the files and mended, one text each (a
  // record cut short by a power cut left out, an interrupted rewrite dropped).
  const std::vector<std::string>& openNotes() const;

  struct FieldInfo {
    std::string name;
    char type;  // C, M, N, D, L, ...
    int width;
    int decimals;
  };
  // The fields of the open table in their order (Error when it is not open).
  std::vector<FieldInfo> fieldList() const;

  // Moves in the current order over the visible records (deleted records are
  // hidden while TApolloEnv::deleted() is true; the filter hides the rest).
  // first(): the first visible record, bof() true.  last(): the last visible
  // record.  next() past the last: eof() true and the last record stays
  // current.  prior() before the first: bof() true.  An empty view has both.
  void first();
  void last();
  void next();
  void prior();
  bool eof() const;
  bool bof() const;

  // append(): a new blank record (Insert state) that post() stores at the end.
  // edit(): Edit state on the current record.  post(): stores the record:
  // memo blocks first, then the record, then the indexes, so a crash at any
  // point leaves either the old or the new record.  cancel(): drops edits.
  void append();
  void edit();
  void post();
  void cancel();
  // Marks the current record as deleted (it stays in the file until a pack).
  // When deleted records are hidden the data set moves to the next visible
  // record (or the prior one at the end).
  void deleteRecord();
  // Re-reads the current record from the files.
  void refresh();

  State state() const;
  // Record number of the current record (1-based), 0 when there is none.
  std::uint32_t recNo() const;
  // Number of records in the file, deleted ones included.
  std::uint32_t recordCount() const;
  bool isDeleted() const;

  // Nesting counter kept for the callers; it has no other effect here.
  void disableControls();
  void enableControls();
  bool controlsDisabled() const { return controlsDisabled_ > 0; }

  TField& fieldByName(const std::string& name);
  TStringField& stringField(const std::string& name);
  TMemoField& memoField(const std::string& name);

  // Engine internals, for the engine's own components.
  detail::TableCore& core();
  const detail::TableCore& core() const;

 private:
  std::string tableName_;
  std::string databaseName_;
  bool exclusive_ = true;
  int controlsDisabled_ = 0;
  std::unique_ptr<detail::TableCore> core_;
  std::map<std::string, std::unique_ptr<TField>> fields_;
  template <class F>
  F& field(const std::string& name);
};

// The data source that binds visual controls to a table; here it only names it.
class TDataSource {
 public:
  explicit TDataSource(TTable& table) : table_(&table) {}
  TTable& dataSet() const { return *table_; }

 private:
  TTable* table_;
};

// The memo text of the current record, as a data-aware memo control holds it.
class TDBMemo {
 public:
  TDBMemo(TTable& table, std::string fieldName);
  // The current record's memo byte for byte ("" without a current record).
  // After a failed seek the data set is at its end on its last record, so this
  // is the last record's memo.
  std::string text() const;
  // Every lone CR or LF becomes CR LF.  In Edit or Insert state the next post
  // stores the text (a text equal to the stored one changes nothing); in any
  // other state this throws Error and changes nothing.
  void loadText(std::string bytes);

  static std::string normalizeLineBreaks(const std::string& bytes);

 private:
  TTable& table_;
  std::string fieldName_;
};

// Engine-wide settings shared by every table.
class TApolloEnv {
 public:
  // true hides deleted records from every move and seek of every table.
  void setDeleted(bool hide) { hideDeleted_ = hide; }
  bool deleted() const { return hideDeleted_; }
  static bool hideDeleted() { return hideDeleted_; }

 private:
  static inline bool hideDeleted_ = false;
};

// Engine operations on one table.
class TApollo {
 public:
  explicit TApollo(TTable& table);

  // Table creation: createNew, then createField once per field in order, then
  // createExec, which writes the table and memo files and leaves them closed.
  // tableType 2 is the FoxPro kind with a structural compound index (the only
  // kind made here).  Field types: C (1-254), M, N (1-20), D, L.
  // createNew and createExec answer false on failure and leave the reason in
  // lastError(); createField throws Error on a definition it cannot take.
  bool createNew(const std::string& path, int tableType, int fieldCount);
  void createField(const std::string& name, const std::string& type, int width, int decimals);
  bool createExec();
  const std::string& lastError() const { return lastError_; }

  // Builds tag `tag` over every record into `indexFile` (empty: the table's
  // structural index, created when missing).  The key expression may use
  // character fields, string literals, '+', UPPER, LOWER, LEFT, SUBSTR.
  // option 0 is a normal index, 1 a unique one.  `condition` (may be empty) is
  // a filter expression that a record must meet to be in the tag.  The tag
  // becomes the current order and the data set goes to its first record.
  void indexOn(const std::string& indexFile, const std::string& tag, const std::string& expr,
               int option, bool descending, const std::string& condition);
  // 0: record order; n: the n-th tag of the open indexes when there are at
  // least n, otherwise the order stays.  Returns the previous order.
  int setOrder(int n);
  int order() const;
  // Looks the key up in the current order (the natural order has no keys and
  // finds nothing).  Found: stands on the first visible record whose key starts
  // with `key`.  Not found: goes to the last record and past it (eof true).
  bool seek(const std::string& key);
  // Full file name of the index holding order n, "" when there is none.
  std::string indexName(int n) const;
  // Order number of the tag (case-insensitive name), 0 when there is none.
  int tagArea(const std::string& tag) const;
  void closeIndexes();
  // Opens an index file (the structural one also under its other spelling),
  // makes its first tag the current order and returns that order.
  int indexOpen(const std::string& file);
  // Removes the deleted records for good and compacts the memo file; open
  // indexes are rebuilt.  The table is rewritten into new files that replace
  // the old ones only once complete.
  void pack();

  std::string filter() const;
  // Applies a filter expression (empty: none).  Supported: fields, string
  // literals, '+', UPPER, LOWER, TRIM, RTRIM, ALLTRIM, LEFT, SUBSTR, DELETED(),
  // = == <> # != < <= > >= $, .AND. .OR. .NOT. !, .T. .F. and parentheses.
  // Anything else is refused with Error and the old filter stays.
  void setFilter(const std::string& expr);

  // Records and memos of an encrypted table are read and written under this
  // password (compared byte for byte).  A wrong or missing password is
  // reported as an Error when a record is read; it is never used to write.
  void setPassword(const std::string& password);
  // Encrypts the whole table under the current password.  true when the table
  // was encrypted, false when there was nothing to do (already encrypted, or
  // no password set).  Throws Error on failure; the table is then unchanged.
  bool dbfEncrypt();
  // Decrypts the whole table with the current password.  true when it was
  // decrypted, false when it was not encrypted.  Throws Error (wrong password,
  // I/O); the table is then unchanged.
  bool dbfDecrypt();
  // Re-encrypts the whole table from the current password to `newPassword` in one
  // rewrite: no record or memo reaches the disk in the clear on the way, and a stop at
  // any moment leaves the table whole under one password or the other.  Afterwards
  // `newPassword` is the current password.  true when the table was re-encrypted,
  // false when it was not encrypted (dbfEncrypt is the call for that).  Throws Error
  // (wrong current password, empty new password, I/O); the table is then unchanged.
  bool dbfReencrypt(const std::string& newPassword);
  bool isEncrypted() const;
  // Whether the current password opens the table, told by the table's key check
  // without reading a record: true for a table that is not encrypted, false for an
  // encrypted one without a password or with a wrong one.  A right password's key is
  // kept for the reads that follow.  Throws Error when the key data is damaged.
  bool passwordFits() const;

  // While set, pack, index build, encrypt and decrypt call the hook with
  // (65536 - percent) % 65536 before they return.  An empty function withdraws
  // the registration.
  void setGaugeHook(std::function<void(std::uint16_t keyCode)> hook);

 private:
  TTable& table_;
  std::string lastError_;
  int pendingCount_ = 0;
  struct Pending {
    std::string path;
    int tableType = 0;
    struct Field {
      std::string name;
      char type;
      int width;
      int decimals;
    };
    std::vector<Field> fields;
    bool active = false;
  } pending_;
};

}  // namespace xbase
