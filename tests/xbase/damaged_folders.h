// Diary folders as disks, users and other programs leave them: missing, stale,
// misnamed and damaged files.  One table of cases, run through the engine here and
// through the program in the application's tests.
//
// A folder the diary cannot open safely is refused with its reason and nothing in it
// changes; a folder it can mend opens with every entry it holds.
#pragma once

#include "support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace dfolder {

namespace fs = std::filesystem;
using xbtest::readFile;
using xbtest::writeFile;

constexpr int kDays = 20;
// Valid for 0 to 19 only: day 19 is 20240229, and a larger number gives no real date.
inline std::string dayOf(int i) { return "202402" + std::to_string(10 + i); }  // 10 to 29 February
inline std::string textOf(const std::string& key) { return "{\\rtf1 entry of " + key + "}"; }

// The diary's days first..last-1 written into `dir` (created when missing) by the engine.
inline void writeDays(const std::string& dir, int first, int last,
                      const std::string& password = "") {
  xbase::TApolloEnv().setDeleted(false);
  // An existing table is added to, not replaced; a caller who wants a fresh one removes the files
  // first.
  if (!fs::exists(dir + "DAYLEAF.DBF")) xbtest::createDiary(dir);
  xbase::TTable t;
  xbase::TApollo a(t);
  xbtest::openDiary(t, a, dir);
  a.setPassword(password);
  for (int i = first; i < last; ++i) xbtest::saveDay(t, a, dayOf(i), textOf(dayOf(i)));
  // Encryption comes after the saves and covers the whole table in one go. An empty password
  // leaves it plain.
  if (!password.empty()) a.dbfEncrypt();
  t.close();
}

// Writes the low byte first, over four bytes that must already exist: 64 becomes 40 00 00 00 in
// hexadecimal. The string is never made longer.
inline void putLE32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + std::size_t(i)] = char((v >> (8 * i)) & 0xff);
}
inline std::uint32_t getLE32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // The cast keeps a byte such as 0xFF at 255; as a signed char it would spread ones over the
  // higher bytes.
  for (int i = 0; i < 4; ++i)
    v |= std::uint32_t(static_cast<unsigned char>(s[at + std::size_t(i)])) << (8 * i);
  return v;
}
inline void change(const std::string& path, const std::function<void(std::string&)>& f) {
  std::string s = readFile(path);
  f(s);
  writeFile(path, s);
}

// Everything in a folder: kind, permissions and bytes (or link target) per name.
using Snapshot = std::map<std::string, std::string>;
// Two snapshots compare equal only when no name, mode, link target or file content differs. A
// subfolder is recorded by its mode alone, without what lies in it. Names in `skip` are left out.
inline Snapshot snapshot(const std::string& dir, const std::set<std::string>& skip = {}) {
  Snapshot out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (skip.count(name)) continue;
    // lstat describes a link itself and does not follow it, so a link to nothing or to a device
    // can be recorded without opening the target.
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string v = std::to_string(st.st_mode) + ":";
    if (S_ISLNK(st.st_mode))
      v += fs::read_symlink(e.path()).string();
    else if (S_ISREG(st.st_mode))
      v += readFile(e.path().string());
    out[name] = std::move(v);
  }
  return out;
}

// `damage` gets the path, ending in a slash, of a folder with the twenty sample days and turns it
// into the case. `refused` decides how `says` is read and whether `daysKept` and `dropped` apply.
struct FolderCase {
  const char* what;
  std::function<void(const std::string& dir)> damage;
  bool refused;
  // Refused: fragments of the reason.  Opened: fragments of what the open reports.
  std::vector<std::string> says;
  int daysKept = kDays;                // opened: sample days found with their entries
  std::set<std::string> dropped = {};  // opened: names the open removes
  bool diaryOnly = false;              // the engine opens such a table; the diary refuses it
};

inline const std::vector<FolderCase>& folderCases() {
  static const std::vector<FolderCase> cases = {
      // --- creation never replaces what it finds
      {"memo and index without their table",
       [](const std::string& d) { fs::remove(d + "DAYLEAF.DBF"); },
       true,
       {"DAYLEAF.FPT", "has no table DAYLEAF.DBF beside it", "Restore DAYLEAF.DBF"}},
      {"memo alone",
       [](const std::string& d) {
         fs::remove(d + "DAYLEAF.DBF");
         fs::remove(d + "DAYLEAF.CDX");
       },
       true,
       {"DAYLEAF.FPT", "no new table is made"}},
      {"index alone",
       [](const std::string& d) {
         fs::remove(d + "DAYLEAF.DBF");
         fs::remove(d + "DAYLEAF.FPT");
       },
       true,
       {"DAYLEAF.CDX", "this index file has no table DAYLEAF.DBF"}},
      {"table a link to nothing",
       [](const std::string& d) {
         fs::remove(d + "DAYLEAF.DBF");
         // The name is taken but no file is behind it. A test that follows links reports the table
         // as missing, so the open must tell this apart from an absent table.
         fs::create_symlink(d + "elsewhere/DAYLEAF.DBF", d + "DAYLEAF.DBF");
       },
       true,
       {"DAYLEAF.DBF", "link to a file that does not exist"}},
      {"table of other fields",
       [](const std::string& d) {
         for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT", "DAYLEAF.CDX"}) fs::remove(d + f);
         xbase::TTable t;
         xbase::TApollo a(t);
         // The field names are the diary's, but ENTRY is a character field here and DATE has four
         // characters, so names alone do not prove a diary table.
         a.createNew(d + "DAYLEAF.DBF", 2, 2);
         a.createField("ENTRY", "C", 200, 0);
         a.createField("DATE", "C", 4, 0);
         a.createExec();
       },
       true,
       {"not a diary table", "ENTRY C(200), DATE C(4)", "move it out of the folder"},
       kDays,
       {},
       true},
      // --- interrupted rewrites
      {"rewrite marker beside an empty new table, memo not yet replaced",
       [](const std::string& d) {
         // The empty new table cannot replace anything, but the old table and memo are still a
         // matching pair, so the rewrite is given up and all days stay.
         writeFile(d + "DAYLEAF.DBF.new", "");
         fs::copy_file(d + "DAYLEAF.FPT", d + "DAYLEAF.FPT.new");
         writeFile(d + "DAYLEAF.DBF.commit", "commit\n");
       },
       false,
       {"incomplete and has been dropped"},
       kDays,
       {"DAYLEAF.DBF.new", "DAYLEAF.FPT.new", "DAYLEAF.DBF.commit"}},
      {"rewrite marker beside a short new table, memo already replaced",
       [](const std::string& d) {
         // No new memo file is waiting, which means it has already been moved into place. The old
         // table may no longer match it and the new one is too short, so neither way is open.
         writeFile(d + "DAYLEAF.DBF.new", readFile(d + "DAYLEAF.DBF").substr(0, 100));
         writeFile(d + "DAYLEAF.DBF.commit", "commit\n");
       },
       true,
       {"cannot be finished", "nothing was changed"}},
      // --- counts and torn records
      {"header counts two records fewer than the file holds",
       [](const std::string& d) {
         // The header says 18 while 20 whole records follow; all 20 must be found, so the file's
         // length has to count.
         change(d + "DAYLEAF.DBF", [](std::string& s) { putLE32(s, 4, getLE32(s, 4) - 2); });
       },
       false,
       {}},
      {"last record torn by a power cut",
       [](const std::string& d) {
         // Six bytes are the end mark and the last five of record 20, which ends inside its memo
         // pointer. Nineteen days remain.
         change(d + "DAYLEAF.DBF", [](std::string& s) { s.resize(s.size() - 6); });
       },
       false,
       {"number 20", "cut short", "left out"},
       kDays - 1},
      {"count one too high",
       [](const std::string& d) {
         change(d + "DAYLEAF.DBF", [](std::string& s) {
           // The count becomes 21 with no bytes behind record 21, so leaving it out costs no day.
           putLE32(s, 4, getLE32(s, 4) + 1);
           s.pop_back();  // the end mark goes with the unwritten record
         });
       },
       false,
       {"number 21", "left out"}},
      // --- names
      {"files in lower case",
       [](const std::string& d) {
         for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT", "DAYLEAF.CDX"}) {
           std::string lower = f;
           for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
           fs::rename(d + f, d + lower);
         }
       },
       false,
       {}},
      {"table under two spellings",
       [](const std::string& d) { fs::copy_file(d + "DAYLEAF.DBF", d + "dayleaf.dbf"); },
       true,
       {"DAYLEAF.DBF", "also as dayleaf.dbf", "keep one"}},
      {"memo under two spellings",
       [](const std::string& d) { fs::copy_file(d + "DAYLEAF.FPT", d + "Dayleaf.fpt"); },
       true,
       {"DAYLEAF.FPT", "also as Dayleaf.fpt"}},
      {"index under two spellings",
       [](const std::string& d) { fs::copy_file(d + "DAYLEAF.CDX", d + "dayleaf.CDX"); },
       true,
       {"DAYLEAF.CDX", "also as dayleaf.CDX"}},
      {"memo file a folder",
       [](const std::string& d) {
         fs::remove(d + "DAYLEAF.FPT");
         fs::create_directory(d + "DAYLEAF.FPT");
       },
       true,
       {"DAYLEAF.FPT", "this is a folder"}},
      // --- indexes that do not fit their table
      {"index of fewer days",
       [](const std::string& d) {
         // The older diary is built in a subfolder and removed again, so only its index stays
         // behind.
         std::string old = d + "old/";
         fs::create_directory(old);
         // Fifteen days leave five out of the index, yet all twenty must be found.
         writeDays(old, 0, 15);
         fs::copy_file(old + "DAYLEAF.CDX", d + "DAYLEAF.CDX",
                       fs::copy_options::overwrite_existing);
         fs::remove_all(old);
       },
       false,
       {}},
      {"index of another diary with as many days",
       [](const std::string& d) {
         std::string other = d + "other/";
         fs::create_directory(other);
         xbtest::createDiary(other);
         xbase::TTable t;
         xbase::TApollo a(t);
         xbtest::openDiary(t, a, other);
         // Twenty records again, but three days apart, so the counts agree and only the keys show
         // the wrong index.
         for (int i = 0; i < kDays; ++i) xbtest::saveDay(t, a, xbtest::dayKey(i * 3), "other");
         t.close();
         fs::copy_file(other + "DAYLEAF.CDX", d + "DAYLEAF.CDX",
                       fs::copy_options::overwrite_existing);
         fs::remove_all(other);
       },
       false,
       {}},
      {"a date changed by another program",
       [](const std::string& d) {
         // Record 6 holds the sixth day; its date now lies before every other.
         change(d + "DAYLEAF.DBF", [](std::string& s) {
           std::size_t header = std::size_t(static_cast<unsigned char>(s[8]) |
                                            (static_cast<unsigned char>(s[9]) << 8));
           std::size_t recLen = std::size_t(static_cast<unsigned char>(s[10]) |
                                            (static_cast<unsigned char>(s[11]) << 8));
           // Five whole records lie before it, and the 1 steps over the deletion flag. The index
           // still lists 20240215; after the change that day must not be found, which leaves 19.
           s.replace(header + 5 * recLen + 1, 8, "20230101");
         });
       },
       false,
       {},
       kDays - 1},
      {"index zeroed",
       [](const std::string& d) {
         change(d + "DAYLEAF.CDX", [](std::string& s) { s.assign(s.size(), '\0'); });
       },
       false,
       {}},
      {"index of garbage",
       [](const std::string& d) {
         change(d + "DAYLEAF.CDX", [](std::string& s) {
           // A fixed pattern, 7, 138, 13 and so on, damages the file the same way on each run.
           for (std::size_t i = 0; i < s.size(); ++i) s[i] = char(i * 131 + 7);
         });
       },
       false,
       {}},
      {"index cut short",
       [](const std::string& d) {
         change(d + "DAYLEAF.CDX", [](std::string& s) { s.resize(1000); });
       },
       false,
       {}},
      {"index of zero bytes",
       [](const std::string& d) { writeFile(d + "DAYLEAF.CDX", ""); },
       false,
       {}},
      {"index with a bad page",
       [](const std::string& d) {
         change(d + "DAYLEAF.CDX",
                [](std::string& s) { s.replace(s.size() - 512, 512, std::string(512, '\xff')); });
       },
       false,
       {}},
      {"index root pointer out of range",
       [](const std::string& d) { change(d + "DAYLEAF.CDX", [](std::string& s) { s[1] = 0x7f; }); },
       false,
       {}},
      {"index cut to an odd size",
       [](const std::string& d) {
         change(d + "DAYLEAF.CDX", [](std::string& s) { s.resize(s.size() - 7); });
       },
       false,
       {}},
      {"index pages overwritten here and there",
       [](const std::string& d) {
         change(d + "DAYLEAF.CDX", [](std::string& s) {
           // The first 1024 bytes stay as they were, so the file can look right at its head while
           // the pages behind are spoiled.
           for (std::size_t i = 1024; i < s.size(); i += 3) s[i] = char(i * 7);
         });
       },
       false,
       {}},
      {"index a folder",
       [](const std::string& d) {
         fs::remove(d + "DAYLEAF.CDX");
         fs::create_directory(d + "DAYLEAF.CDX");
       },
       true,
       {"DAYLEAF.CDX", "this is a folder", "move it out of the folder"}},
      {"index a link to /dev/null",
       [](const std::string& d) {
         fs::remove(d + "DAYLEAF.CDX");
         // This link leads to something that exists but is no regular file, unlike the dangling
         // table link above.
         fs::create_symlink("/dev/null", d + "DAYLEAF.CDX");
       },
       true,
       {"DAYLEAF.CDX", "device or other special file"}},
      // --- encryption
      {"key settings raised by hand",
       [](const std::string& d) {
         // Without this, writeDays would keep the twenty-day diary already there instead of
         // starting one with three days.
         for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT", "DAYLEAF.CDX"}) fs::remove(d + f);
         writeDays(d, 0, 3, "secret");
         // 64 passes where the engine writes 3.
         change(d + "DAYLEAF.FPT", [](std::string& s) { putLE32(s, 16 + 8 + 16, 64); });
       },
       true,
       {"DAYLEAF.FPT", "64 passes", "outside what this program accepts"}},
  };
  return cases;
}

// How many of the sample days the open table finds, each with its own entry.
inline int daysFound(xbase::TTable& t, xbase::TApollo& a) {
  // A missing day only lowers the count, for the caller to compare with `daysKept`. A day found
  // with the wrong text is counted but fails its own expectation.
  int found = 0;
  a.setOrder(1);
  for (int i = 0; i < kDays; ++i) {
    if (!a.seek(dayOf(i))) continue;
    EXPECT_EQ(t.stringField("DATE").asString(), dayOf(i));
    EXPECT_EQ(xbase::TDBMemo(t, "ENTRY").text(), textOf(dayOf(i)));
    ++found;
  }
  return found;
}

// The parts may stand in any order. An empty list is always held, which suits cases that name no
// message.
inline bool holdsAll(const std::string& text, const std::vector<std::string>& parts) {
  for (const auto& p : parts)
    if (text.find(p) == std::string::npos) return false;
  return true;
}

// The bytes of the table and memo file under whatever name they have.
inline std::string dataOf(const Snapshot& s) {
  // The real name goes into the result, so a renamed file counts as a change even when its bytes
  // are the same. The map's sorted names keep the order fixed.
  std::string out;
  for (const auto& [name, v] : s) {
    std::string u = name;
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (u == "DAYLEAF.DBF" || u == "DAYLEAF.FPT") out += name + "=" + v + "\n";
  }
  return out;
}

// Only names are kept, so two results show which files appeared or went, not whether their content
// changed.
inline std::set<std::string> namesOf(const Snapshot& s) {
  std::set<std::string> out;
  for (const auto& [name, v] : s) out.insert(name);
  return out;
}

}  // namespace dfolder
