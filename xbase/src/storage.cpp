// Files, the table file (.DBF) and the memo file (.FPT).
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xbase::detail {

namespace {
// One instance of this is shared by the whole process through stopPlan():
// stopProcessBeforeFileChange() sets `left`, changeBegins() counts it down, and fileChangesBegun()
// reports `begun`.
struct StopPlan {
  long left = -1;  // changes still to begin before the process stops; negative: never
  long begun = 0;
};
StopPlan& stopPlan() {
  static StopPlan p;
  return p;
}
// Every change to the disk passes here first, so a test can end the process before it.
void changeBegins() {
  StopPlan& p = stopPlan();
  // _exit runs no destructors and no exit handlers, so the files stay just as an abrupt end would
  // leave them. With left = 2, two changes pass and the third ends the process before touching the
  // disk.
  if (p.left == 0) ::_exit(kStoppedExitCode);
  if (p.left > 0) --p.left;
  ++p.begun;
}
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw Error(path + ": " + what);
}
// Must be called before anything else can change errno, since the system's reason is read from
// there.
[[noreturn]] void failErrno(const std::string& path, const std::string& what) {
  fail(path, what + " (" + std::strerror(errno) + ")");
}
}  // namespace

// ---------------------------------------------------------------- File
File::File(File&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
// The descriptor has a single owner. The file held so far is closed first, and the source gives up
// its number so that its destructor does not close the one taken over.
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}
File::~File() { close(); }

File File::open(const std::string& path, bool writable) {
  // Checked before opening because it gives a clearer message than open() would, and because
  // opening a pipe could block.
  requireRegularFile(path);
  File f;
  f.path_ = path;
  f.fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (f.fd_ < 0) failErrno(path, "cannot open file");
  struct stat st {};
  // The name may have come to stand for something else since the first check, so the opened
  // descriptor is checked as well. When this throws, f's destructor closes the descriptor.
  if (::fstat(f.fd_, &st) == 0 && !S_ISREG(st.st_mode)) fail(path, "not a regular file");
  return f;
}

File File::create(const std::string& path, const std::string& shownAs, unsigned mode) {
  // Only the engine's own names get here (new tables, temporary files): whatever
  // stands under such a name is a leftover of an interrupted run.  The new file
  // never follows a link someone placed there and is readable by its owner alone.
  changeBegins();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    failErrno(shownAs, "cannot replace the leftover file " + path);
  File f;
  f.path_ = path;
  // O_EXCL makes the call fail if an entry has reappeared under the name since the unlink, so
  // nothing existing is ever opened here.
  f.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (f.fd_ < 0) failErrno(shownAs, "cannot create the file in its folder");
  // The mode given to open() is cut down by the process's umask, while fchmod sets it exactly. The
  // mask 07777 keeps only the permission bits.
  if (::fchmod(f.fd_, mode_t(mode & 07777)) != 0)
    failErrno(shownAs, "cannot set the file's permissions");
  return f;
}

unsigned File::mode() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) failErrno(path_, "cannot read the file's permissions");
  return unsigned(st.st_mode & 07777);
}

std::uint64_t File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) failErrno(path_, "cannot read file size");
  return std::uint64_t(st.st_size);
}

// pread may deliver fewer bytes than asked, so the loop goes on until n is used up. Asking for 32
// bytes of a 20-byte file gets 20, then 0 at offset 20, and that 0 is reported as truncation.
void File::readAt(std::uint64_t off, void* buf, std::size_t n) const {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t got = ::pread(fd_, p, n, off_t(off));
    if (got < 0) {
      if (errno == EINTR) continue;
      failErrno(path_, "read error");
    }
    if (got == 0) fail(path_, "file is truncated or damaged");
    p += got;
    n -= std::size_t(got);
    off += std::uint64_t(got);
  }
}

void File::writeAt(std::uint64_t off, const void* buf, std::size_t n) {
  // Called once per writeAt, not once per pwrite, so a short write that needs several rounds still
  // counts as one change.
  fault(FileOp::Write, path_);
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t put = ::pwrite(fd_, p, n, off_t(off));
    if (put < 0) {
      if (errno == EINTR) continue;
      failErrno(path_, "write error");
    }
    p += put;
    n -= std::size_t(put);
    off += std::uint64_t(put);
  }
}

// Counts as a change for the stop plan but goes past fault(), so failFileOpAfter() cannot make it
// fail.
void File::truncate(std::uint64_t size) {
  changeBegins();
  if (::ftruncate(fd_, off_t(size)) != 0) failErrno(path_, "cannot resize file");
}

void File::sync() {
  // A closed file has nothing to flush: it neither counts as a change nor uses up an injected
  // fault.
  if (fd_ >= 0) fault(FileOp::Sync, path_);
  if (fd_ >= 0 && ::fdatasync(fd_) != 0) failErrno(path_, "cannot flush file");
}

bool File::lock(bool exclusive) {
  // LOCK_NB makes a lock held elsewhere show up as false at once instead of waiting. The lock
  // belongs to the open file and ends when that is closed.
  return ::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting fd_ makes a second close(), or the destructor after it, harmless to a descriptor
  // number the system has since handed out again. path_ stays for later messages.
  fd_ = -1;
}

// ---------------------------------------------------------------- faults
namespace {
// Holds one planned failure at a time; a new call of failFileOpAfter() replaces the previous one.
struct FaultPlan {
  FileOp op = FileOp::Write;
  long left = 0;  // calls of `op` still to pass; the one after fails
  bool armed = false;
};
FaultPlan& plan() {
  static FaultPlan p;
  return p;
}
}  // namespace

}  // namespace xbase::detail

void xbase::stopProcessBeforeFileChange(long passing) {
  // Any negative argument is stored as -1, which changeBegins() never counts down. The `begun`
  // counter is left as it is.
  detail::stopPlan().left = passing < 0 ? -1 : passing;
}

long xbase::fileChangesBegun() { return detail::stopPlan().begun; }

void xbase::failFileOpAfter(FileOp op, long passing) {
  auto& p = detail::plan();
  p.op = op;
  p.left = passing;
  // A negative count disarms the plan; 0 makes the very next call of `op` fail.
  p.armed = passing >= 0;
}

namespace xbase::detail {

void fault(FileOp op, const std::string& path) {
  // Comes before the fault check, so an operation that is about to fail by plan still counts as
  // begun.
  changeBegins();
  FaultPlan& p = plan();
  if (!p.armed || p.op != op) return;
  // With left = 2 the calls see 2, 1 and 0: two pass and the third fails. Calls of other
  // operations have returned above and do not count.
  if (p.left-- > 0) return;
  // The fault strikes once; later calls succeed until a plan is armed again.
  p.armed = false;
  // failErrno() builds its text from errno, so the injected failure reads like a real input/output
  // error.
  errno = EIO;
  failErrno(path, "injected fault");
}

// ---------------------------------------------------------------- paths
bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool nameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void requireRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return;
    fail(path, std::string(S_ISDIR(st.st_mode) ? "this is a folder"
                                               : "this is a device or other special file") +
                   ", not a file of the diary; move it out of the folder");
  }
  // The lstat below may overwrite errno, so the reason stat failed is kept for the final message.
  int err = errno;
  // stat follows links and lstat does not: a name that only lstat finds, and finds to be a link,
  // points to something that cannot be reached.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    fail(path,
         "this is a link to a file that does not exist; restore the file it points to, or remove "
         "the link");
  errno = err;
  failErrno(path, "cannot open file");
}

// "data/a.dbf" gives "data", "a.dbf" gives ".", and "/a.dbf" gives "/", because a slash at
// position 0 is itself the folder and must be kept.
std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string findIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened gives the same answer as one without a match; resolveName()
  // tells the two apart.
  if (!d) return {};
  std::vector<std::string> found;
  while (dirent* e = ::readdir(d))
    if (::strcasecmp(e->d_name, name.c_str()) == 0) found.push_back(e->d_name);
  ::closedir(d);
  if (found.empty()) return {};
  // readdir returns entries in no fixed order; sorting makes the message name the same two files
  // each time.
  std::sort(found.begin(), found.end());
  const std::string sep = dir.ends_with('/') ? "" : "/";
  if (found.size() > 1)
    throw Error(dir + sep + found[0] + ": the folder holds this file also as " + found[1] +
                ", and the diary cannot tell which is the right one; keep one and move the other "
                "out of the folder");
  return dir + sep + found[0];
}

// The result is built from dirOf(), so a bare "a.dbf" whose file is spelled "A.DBF" comes back as
// "./A.DBF".
std::string resolveName(const std::string& path) {
  std::string any = findIgnoringCase(dirOf(path), baseOf(path));
  if (any.empty() && nameTaken(path)) return path;  // a folder that cannot be listed
  return any;
}

// Flushing a file does not secure its name. A creation, rename or removal is sure to survive a
// power cut only once the folder holding the entry has been flushed too.
void syncDir(const std::string& dir) {
  fault(FileOp::Sync, dir);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failErrno(dir, "cannot open folder");
  int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) failErrno(dir, "cannot flush folder");
}

// rename replaces an existing `to` in one step, so other programs see either the old file or the
// new one. Errors name `to`, the lasting name.
void renameFile(const std::string& from, const std::string& to) {
  fault(FileOp::Rename, to);
  if (::rename(from.c_str(), to.c_str()) != 0) failErrno(to, "cannot replace file");
}

void removeFile(const std::string& path) {
  fault(FileOp::Remove, path);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) failErrno(path, "cannot delete file");
}

// Only the ASCII letters change ('a', 97, becomes 'A', 65). Bytes above 127 stay as they are,
// whatever the locale.
std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// Strips blanks only, not tabs or zero bytes; a string of nothing but blanks becomes empty.
std::string rtrim(const std::string& s) {
  auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// One lower-case letter in the table's extension makes the new one lower case: "data/Diary.dbf"
// with "FPT" gives "data/Diary.fpt", "DIARY.DBF" gives "DIARY.FPT". Without an extension the
// letters of the stem decide.
std::string companionPath(const std::string& tablePath, const std::string& extUpper) {
  std::string base = baseOf(tablePath);
  auto dot = base.rfind('.');
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  bool lowerExt = false;
  if (dot != std::string::npos) {
    for (char c : base.substr(dot + 1))
      if (c >= 'a' && c <= 'z') lowerExt = true;
  } else {
    for (char c : stem)
      if (c >= 'a' && c <= 'z') lowerExt = true;
  }
  std::string ext = extUpper;
  if (lowerExt)
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Cut from the path itself rather than taken from dirOf(), so it keeps its slash and a bare name
  // does not gain a "./".
  std::string dir = tablePath.substr(0, tablePath.size() - base.size());
  return dir + stem + "." + ext;
}

// ---------------------------------------------------------------- Dbf
namespace {
bool knownVersion(unsigned char v) {
  switch (v) {
    case 0x02:
    case 0x03:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x83:
    case 0x8B:
    case 0xCB:
    case 0xF5:
    case 0xFB:
    case 0x04:
    case 0x05:
    case 0x43:
    case 0x63:
      return true;
    default:
      return false;
  }
}
}  // namespace

// Takes over the file, checks the fixed 32-byte header, reconciles the record count with the file
// size, then reads the field list. Nothing is written: a corrected count stays in memory until the
// next append stores it.
void Dbf::open(File file) {
  file_ = std::move(file);
  const std::string& p = file_.path();
  std::uint64_t size = file_.size();
  if (size < 32) fail(p, "not a table file: it is too short");
  unsigned char h[32];
  file_.readAt(0, h, 32);
  if (!knownVersion(h[0])) fail(p, "not a table file: unknown version byte");
  count_ = getLE32(h + 4);
  headerLen_ = getLE16(h + 8);
  recLen_ = getLE16(h + 10);
  // 33 is the fixed 32 bytes plus the byte that ends the field list. The upper limit also keeps
  // size - headerLen_ below from wrapping around.
  if (headerLen_ < 33 || headerLen_ > size) fail(p, "damaged table header (header length)");
  // A zero length would make the division below divide by zero.
  if (recLen_ < 1) fail(p, "damaged table header (record length)");
  // The count and a record share one flush on every append, so a power cut may
  // leave the count one ahead of the records (the last record torn) or behind
  // them (a whole record past the count).  Both are taken as the file holds them;
  // any other difference is damage.
  note_.clear();
  // Rounding down ignores a torn record and the end mark: with a 97-byte header, 20-byte records
  // and 138 bytes in all, 41 / 20 gives 2 records.
  const std::uint64_t complete = (size - headerLen_) / recLen_;
  if (count_ > complete) {
    // A count of 11 over 10 whole records is accepted as one torn append; a count of 12 is
    // refused.
    if (count_ - complete > 1)
      fail(p, "table file is truncated: its header counts " + std::to_string(count_) +
                  " records that the file does not hold");
    // A note also makes whole() answer false.
    note_ = p + ": the last record (number " + std::to_string(count_) +
            ") was cut short while it was written (the program or the computer stopped during a "
            "save) and is left out; that one entry may be lost, all others are kept";
    count_ = std::uint32_t(complete);
  }
  header_.assign(headerLen_, '\0');
  file_.readAt(0, header_.data(), headerLen_);
  fields_.clear();
  // Byte 0 of each record is the deletion flag, so the first field starts at 1.
  std::uint32_t offset = 1;
  bool terminated = false;
  // Descriptors are 32 bytes each. The condition asks for one readable byte only, because the end
  // mark 0x0D stands alone; a full descriptor is checked for further down.
  for (std::uint32_t at = 32; at + 1 <= headerLen_; at += 32) {
    auto* d = reinterpret_cast<const unsigned char*>(header_.data() + at);
    if (d[0] == 0x0D) {
      terminated = true;
      break;
    }
    if (at + 32 > headerLen_) break;
    FieldDef f;
    std::size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    f.name = upper(std::string(reinterpret_cast<const char*>(d), n));
    f.type = char(d[11]);
    f.width = d[16];
    f.decimals = d[17];
    if (f.name.empty() || f.width == 0) fail(p, "damaged field descriptor");
    // The offset is summed from the widths, not taken from the descriptor. Widths 8 and 20 give
    // offsets 1 and 9 and need a record of at least 29 bytes.
    f.offset = offset;
    offset += f.width;
    if (offset > recLen_) fail(p, "damaged table header: fields exceed the record length");
    fields_.push_back(f);
  }
  if (!terminated || fields_.empty()) fail(p, "damaged table header: no field list");
  // Whole records past the count are records whose count was lost: an append
  // there would overwrite them.  Only records that start with a deletion flag
  // count; anything else after the records is no record.
  std::uint32_t extra = 0;
  // count_ + extra is the zero-based number of the next uncounted record. With a count of 10 and
  // 12 whole records, the flags of records 11 and 12 are read; if only the first is valid, the
  // count becomes 11.
  while (std::uint64_t(count_) + extra < complete && count_ + extra < 0xffffffffu) {
    char flag = ' ';
    file_.readAt(std::uint64_t(headerLen_) + std::uint64_t(count_ + extra) * recLen_, &flag, 1);
    if (flag != ' ' && flag != '*') break;
    ++extra;
  }
  if (extra > 0) count_ += extra;
}

bool Dbf::whole() const {
  // As a rewrite leaves its new table: every counted record, then the end mark.
  std::uint64_t end = std::uint64_t(headerLen_) + std::uint64_t(count_) * recLen_;
  // The size must match exactly: a 97-byte header and three 20-byte records end at 157, so the
  // file must be 158 bytes long, with the mark at offset 157.
  if (!note_.empty() || file_.size() != end + 1) return false;
  char eof = 0;
  file_.readAt(end, &eof, 1);
  return eof == '\x1A';
}

// Lays the header out as open() reads it. Two fields give a header of 32 + 64 + 1 = 97 bytes and
// an image of 98, the last byte being the end mark. The record count stays at the zero the string
// was filled with.
std::string Dbf::emptyImage(std::uint8_t version, const std::vector<FieldDef>& fields) {
  std::uint32_t headerLen = 32 + 32 * std::uint32_t(fields.size()) + 1;
  std::uint32_t recLen = 1;
  for (auto& f : fields) recLen += f.width;
  std::string img(headerLen + 1, '\0');
  auto* h = reinterpret_cast<unsigned char*>(img.data());
  h[0] = version;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h[1] = std::uint8_t(tm.tm_year & 0xff);
  h[2] = std::uint8_t(tm.tm_mon + 1);
  h[3] = std::uint8_t(tm.tm_mday);
  putLE16(h + 8, std::uint16_t(headerLen));
  putLE16(h + 10, std::uint16_t(recLen));
  h[29] = 0x03;  // Windows ANSI code page
  std::uint32_t offset = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    unsigned char* d = h + 32 + 32 * i;
    // At most 10 characters are copied into the 11-byte name area, so a zero byte always ends the
    // name.
    std::memcpy(d, fields[i].name.data(), std::min<std::size_t>(10, fields[i].name.size()));
    d[11] = std::uint8_t(fields[i].type);
    putLE32(d + 12, offset);
    d[16] = std::uint8_t(fields[i].width & 0xff);
    d[17] = std::uint8_t(fields[i].decimals);
    offset += fields[i].width;
  }
  h[headerLen - 1] = 0x0D;
  h[headerLen] = 0x1A;
  return img;
}

// Field names were put in upper case by open(), so raising the argument makes the search ignore
// ASCII case. Of two fields with the same name, the first is found.
int Dbf::fieldIndex(const std::string& name) const {
  std::string u = upper(name);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == u) return int(i);
  return -1;
}

bool Dbf::hasMemo() const {
  for (auto& f : fields_)
    if (f.type == 'M' || f.type == 'G' || f.type == 'P') return true;
  return false;
}

void Dbf::read(std::uint32_t recno, std::string& out) const {
  if (recno < 1 || recno > count_)
    fail(file_.path(), "record " + std::to_string(recno) + " does not exist");
  out.resize(recLen_);
  // Record numbers start at 1: record 3 behind a 97-byte header with 20-byte records lies at 97 +
  // 2 * 20 = 137. The factors are widened to 64 bits first, since the product can exceed 32.
  file_.readAt(std::uint64_t(headerLen_) + std::uint64_t(recno - 1) * recLen_, out.data(), recLen_);
}

void Dbf::readRun(std::uint32_t first, std::uint32_t n, std::string& out) const {
  // Written without first + n, which could overflow; n > count_ is tested first so that count_ - n
  // cannot wrap. With 10 records, first = 8 and n = 3 compares 7 > 7 and passes, while n = 4
  // compares 7 > 6 and fails.
  if (first < 1 || n > count_ || first - 1 > count_ - n)
    fail(file_.path(), "records " + std::to_string(first) + " to " +
                           std::to_string(std::uint64_t(first) + n - 1) + " do not exist");
  out.resize(std::size_t(n) * recLen_);
  file_.readAt(std::uint64_t(headerLen_) + std::uint64_t(first - 1) * recLen_, out.data(),
               out.size());
}

void Dbf::write(std::uint32_t recno, const std::string& rec) {
  // The length must match exactly, as a longer record would run into the next one and a shorter
  // one would be read past its end.
  if (recno < 1 || recno > count_ || rec.size() != recLen_)
    fail(file_.path(), "record " + std::to_string(recno) + " cannot be written");
  file_.writeAt(std::uint64_t(headerLen_) + std::uint64_t(recno - 1) * recLen_, rec.data(),
                recLen_);
}

void Dbf::append(const std::string& rec) {
  if (rec.size() != recLen_) fail(file_.path(), "record cannot be appended");
  if (count_ == 0xffffffffu) fail(file_.path(), "table is full");
  // Record and new end mark go out in one write that starts on the old mark. The count follows
  // only afterwards, so a failed record write leaves count_ and the header unchanged.
  std::string img = rec;
  img.push_back('\x1A');
  file_.writeAt(std::uint64_t(headerLen_) + std::uint64_t(count_) * recLen_, img.data(),
                img.size());
  ++count_;
  writeCount();
}

// Rewrites just the first 8 bytes: version, date of change and count. The version comes from
// header_, which open() must have filled.
void Dbf::writeCount() {
  unsigned char h[8];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  h[0] = std::uint8_t(header_[0]);
  h[1] = std::uint8_t(tm.tm_year & 0xff);
  h[2] = std::uint8_t(tm.tm_mon + 1);
  h[3] = std::uint8_t(tm.tm_mday);
  putLE32(h + 4, count_);
  file_.writeAt(0, h, 8);
  // Copied only after the write has succeeded, so the header in memory does not run ahead of the
  // file.
  std::memcpy(header_.data(), h, 8);
}

// Changes one byte in place. When open() looks for uncounted records it accepts only ' ' and '*'
// as flags, so any other character would end that search.
void Dbf::setFlag(std::uint32_t recno, char flag) {
  if (recno < 1 || recno > count_)
    fail(file_.path(), "record " + std::to_string(recno) + " does not exist");
  file_.writeAt(std::uint64_t(headerLen_) + std::uint64_t(recno - 1) * recLen_, &flag, 1);
}

char Dbf::flag(std::uint32_t recno) const {
  char c = ' ';
  file_.readAt(std::uint64_t(headerLen_) + std::uint64_t(recno - 1) * recLen_, &c, 1);
  return c;
}

// ---------------------------------------------------------------- Memo
namespace {
constexpr char kKeyMagic[8] = {'D', 'L', 'K', 'E', 'Y', '0', '0', '1'};
// From here the key settings lie back to back: marker at 16, salt at 24, passes at 40, memory at
// 48 and key check at 56 to 87, all within the 512-byte header.
constexpr std::size_t kKeyAt = 16;
// Limits a single memo to 256 MiB in both directions; read() applies it before reserving memory
// for a length found in the file.
constexpr std::size_t kMaxMemo = 256u << 20;
}  // namespace

void Memo::open(File file) {
  file_ = std::move(file);
  const std::string& p = file_.path();
  std::uint64_t size = file_.size();
  if (size < kHeader) fail(p, "not a memo file: it is too short");
  unsigned char h[kHeader];
  file_.readAt(0, h, kHeader);
  // The memo's own numbers are big-endian, unlike those of the table file; only the key settings
  // further on are little-endian.
  nextFree_ = getBE32(h);
  blockSize_ = getBE16(h + 6);
  if (blockSize_ == 0) fail(p, "damaged memo header (block size)");
  // A free pointer inside the header would let the next memo overwrite it. With 64-byte blocks the
  // smallest valid value is 8.
  if (std::uint64_t(nextFree_) * blockSize_ < kHeader) fail(p, "damaged memo header (free block)");
  // New blocks never go below the end of the file, even when the header lags
  // behind (a writer stopped between a block and the header, or other software).
  whole_ = std::uint64_t(nextFree_) * blockSize_ <= size;
  std::uint64_t endBlock = (size + blockSize_ - 1) / blockSize_;
  // The pointer is only ever raised. With 64-byte blocks, a 1000-byte file and a header saying 10,
  // the end rounds up to block 16 and new memos start at 1024. whole_ was set before this and
  // reflects the header's own value.
  if (endBlock > nextFree_ && endBlock <= 0xffffffffu) nextFree_ = std::uint32_t(endBlock);
  key_.reset();
  if (std::memcmp(h + kKeyAt, kKeyMagic, 8) == 0) {
    KeyParams k;
    const unsigned char* q = h + kKeyAt + 8;
    std::memcpy(k.salt.data(), q, 16);
    q += 16;
    k.ops = std::uint64_t(getLE32(q)) | (std::uint64_t(getLE32(q + 4)) << 32);
    q += 8;
    k.mem = std::uint64_t(getLE32(q)) | (std::uint64_t(getLE32(q + 4)) << 32);
    q += 8;
    std::memcpy(k.check.data(), q, 32);
    // Refused here, before any password is tried with these costs; key_ is set only for settings
    // that pass.
    if (!KeyParams::withinBounds(k.ops, k.mem))
      fail(p, "the key settings of the encrypted table (" + std::to_string(k.ops) +
                  " passes over " + std::to_string(k.mem >> 10) +
                  " KiB) lie outside what this program accepts (" +
                  std::to_string(KeyParams::kMinOps) + " to " + std::to_string(KeyParams::kMaxOps) +
                  " passes over " + std::to_string(KeyParams::kMinMem >> 10) + " KiB to " +
                  std::to_string(KeyParams::kMaxMem >> 20) +
                  " MiB); the memo file's header is damaged or was changed by another program");
    key_ = k;
  }
}

std::string Memo::emptyImage(std::uint32_t blockSize, const std::optional<KeyParams>& key) {
  std::string img(kHeader, '\0');
  auto* h = reinterpret_cast<unsigned char*>(img.data());
  // The first free block is the header's size in blocks, rounded up: 8 for 64-byte blocks.
  // blockSize must not be 0 and must fit the 16-bit field written next.
  putBE32(h, (kHeader + blockSize - 1) / blockSize);
  putBE16(h + 6, std::uint16_t(blockSize));
  if (key) {
    unsigned char* q = h + kKeyAt;
    std::memcpy(q, kKeyMagic, 8);
    q += 8;
    std::memcpy(q, key->salt.data(), 16);
    q += 16;
    putLE32(q, std::uint32_t(key->ops));
    putLE32(q + 4, std::uint32_t(key->ops >> 32));
    q += 8;
    putLE32(q, std::uint32_t(key->mem));
    putLE32(q + 4, std::uint32_t(key->mem >> 32));
    q += 8;
    std::memcpy(q, key->check.data(), 32);
  }
  return img;
}

std::string Memo::read(std::uint32_t block) const {
  const std::string& p = file_.path();
  std::uint64_t off = std::uint64_t(block) * blockSize_;
  const std::uint64_t size = scan_ ? scan_->size : file_.size();
  // Refuses numbers that point into the file header and makes sure the block's own 8 header bytes
  // exist; the subtraction in the length check below relies on that.
  if (off < kHeader || off + 8 > size)
    fail(p, "damaged memo: block " + std::to_string(block) + " lies outside the file");
  // Within a scan, [at, at + n) is copied out of the window, which is moved on
  // (and grown for a long memo) when it does not hold the range.
  auto readRange = [&](std::uint64_t at, void* to, std::size_t n) {
    if (!scan_) return file_.readAt(at, to, n);
    Scan& w = *scan_;
    // Also true for the first read of a scan, when the window is still empty.
    if (at < w.start || at + n > w.start + w.window.size()) {
      constexpr std::size_t kWindow = 1u << 20;
      // Takes 1 MiB, or n for a longer memo, but no more than the file still holds. The callers
      // have checked their range against size, so len is never below n.
      std::size_t len = std::size_t(std::min<std::uint64_t>(std::max(kWindow, n), size - at));
      w.window.resize(len);
      w.start = at;
      file_.readAt(at, w.window.data(), len);
    }
    std::memcpy(to, w.window.data() + (at - w.start), n);
  };
  unsigned char h[8];
  readRange(off, h, 8);
  std::uint32_t len = getBE32(h + 4);
  if (len > size - off - 8 || len > kMaxMemo)
    fail(p, "damaged memo: block " + std::to_string(block) + " runs past the end of the file");
  std::string out(len, '\0');
  if (len) readRange(off + 8, out.data(), len);
  return out;
}

void Memo::beginScan() { scan_ = Scan{file_.size(), 0, {}}; }
void Memo::endScan() { scan_.reset(); }

// Leaves nextFree_ for the caller to advance. Both checks come before `into` grows, so a refused
// memo does not disturb blocks already gathered there.
std::uint64_t Memo::putBlock(const std::string& data, std::string& into) const {
  const std::string& p = file_.path();
  if (data.size() > kMaxMemo) fail(p, "memo text too large");
  // The 8 header bytes count too: 100 bytes of text in 64-byte blocks take (108 + 63) / 64 = 2
  // blocks, with 20 zero bytes as filling. An empty text still takes one block.
  std::uint64_t blocks = (8 + data.size() + blockSize_ - 1) / blockSize_;
  if (std::uint64_t(nextFree_) + blocks > 0xffffffffu) fail(p, "memo file is full");
  std::size_t at = into.size();
  into.resize(at + std::size_t(blocks * blockSize_), '\0');
  auto* h = reinterpret_cast<unsigned char*>(into.data() + at);
  putBE32(h, 1);
  putBE32(h + 4, std::uint32_t(data.size()));
  std::memcpy(h + 8, data.data(), data.size());
  return blocks;
}

std::uint32_t Memo::write(const std::string& data) {
  std::string img;
  const std::uint64_t blocks = putBlock(data, img);
  // The block goes out before the pointer, and nextFree_ moves only when both writes have
  // succeeded. If the program stops in between, open() finds the longer file and places new memos
  // after it.
  file_.writeAt(std::uint64_t(nextFree_) * blockSize_, img.data(), img.size());
  std::uint32_t block = nextFree_;
  unsigned char nf[4];
  putBE32(nf, std::uint32_t(nextFree_ + blocks));
  file_.writeAt(0, nf, 4);
  nextFree_ = std::uint32_t(nextFree_ + blocks);
  return block;
}

std::uint32_t Memo::append(const std::string& data) {
  // Fixed when the buffer starts empty. Later blocks follow without gaps because nextFree_
  // advances by just what putBlock() adds: from block 8 of 64 bytes, two blocks fill 512 to 639
  // and the next starts at 640.
  if (appends_.empty()) appendsAt_ = std::uint64_t(nextFree_) * blockSize_;
  const std::uint64_t blocks = putBlock(data, appends_);
  std::uint32_t block = nextFree_;
  nextFree_ = std::uint32_t(nextFree_ + blocks);
  // The block number returned may be stored at once, but read() finds the block only after it has
  // been flushed.
  if (appends_.size() >= (1u << 20)) flushAppends();
  return block;
}

void Memo::flushAppends() {
  if (appends_.empty()) return;
  file_.writeAt(appendsAt_, appends_.data(), appends_.size());
  appends_.clear();
}

void Memo::finishAppends() {
  flushAppends();
  std::string().swap(appends_);  // the file stays open as the table's memo: free the buffer
  // Written last, so the header does not point past blocks still waiting in memory.
  unsigned char nf[4];
  putBE32(nf, nextFree_);
  file_.writeAt(0, nf, 4);
}

}  // namespace xbase::detail
