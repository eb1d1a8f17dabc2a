// Engine figures on a diary of 36,500 days (a hundred years) with 2 KB entries.
//
// The diary is built once per run in a scratch folder (XBASE_BENCH_DIR, default
// /tmp); XBASE_BENCH_DIR=/dev/shm shows the figures without the cost of the
// disk flushes.  Every benchmark reports the process's peak resident memory.
#include "xbase/xbase.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kDays = 36500;
constexpr std::size_t kEntry = 2048;

std::string key(int n) {
  // Consecutive days from 1 January 1926 (a civil-from-days conversion).
  int z = n - 16071 + 719468;  // 1926-01-01 is 16071 days before 1970-01-01
  int era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int y = int(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", y, m, d);
  return buf;
}

std::string entry(int n) {
  std::string s = "{\\rtf1\\ansi entry of day " + std::to_string(n) + " ";
  while (s.size() < kEntry - 1) s += "lorem ipsum dolor sit amet ";
  s.resize(kEntry - 1);
  return s + "}";
}

std::string baseDir() {
  const char* d = std::getenv("XBASE_BENCH_DIR");
  return d && *d ? d : "/tmp";
}

void putBE32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char((v >> (24 - 8 * i)) & 0xff);
}

// Writes the hundred-year diary straight into the public file layouts (posting
// 36,500 entries one flush at a time would take minutes), then builds its index.
const std::string& fixture() {
  static std::string dir = [] {
    std::string d = baseDir() + "/xbase-bench-" + std::to_string(::getpid()) + "/";
    fs::create_directories(d + "master");
    std::string m = d + "master/";
    xbase::TTable t;
    xbase::TApollo a(t);
    a.createNew(m + "DAYLEAF.DBF", 2, 2);
    a.createField("DATE", "C", 8, 0);
    a.createField("ENTRY", "M", 10, 0);
    if (!a.createExec()) throw std::runtime_error(a.lastError());
    {
      std::fstream dbf(m + "DAYLEAF.DBF", std::ios::in | std::ios::out | std::ios::binary);
      std::fstream fpt(m + "DAYLEAF.FPT", std::ios::in | std::ios::out | std::ios::binary);
      const std::uint32_t header = 32 + 2 * 32 + 1, blockSize = 64;
      std::uint32_t block = 512 / blockSize;
      dbf.seekp(header);
      fpt.seekp(512);
      std::string blockBuf;
      for (int i = 0; i < kDays; ++i) {
        std::string e = entry(i);
        std::size_t blocks = (8 + e.size() + blockSize - 1) / blockSize;
        blockBuf.assign(blocks * blockSize, '\0');
        putBE32(blockBuf.data(), 1);
        putBE32(blockBuf.data() + 4, std::uint32_t(e.size()));
        std::memcpy(blockBuf.data() + 8, e.data(), e.size());
        fpt.write(blockBuf.data(), std::streamsize(blockBuf.size()));
        std::string ptr = std::to_string(block);
        std::string rec = " " + key(i) + std::string(10 - ptr.size(), ' ') + ptr;
        dbf.write(rec.data(), std::streamsize(rec.size()));
        block += std::uint32_t(blocks);
      }
      dbf.put('\x1A');
      char count[4] = {char(kDays & 0xff), char((kDays >> 8) & 0xff), char((kDays >> 16) & 0xff),
                       0};
      dbf.seekp(4);
      dbf.write(count, 4);
      char nf[4];
      putBE32(nf, block);
      fpt.seekp(0);
      fpt.write(nf, 4);
    }
    t.setTableName("DAYLEAF.DBF");
    t.setDatabaseName(m);
    t.open();
    a.indexOn("", "DATE", "date", 0, false, "");
    t.close();
    return d;
  }();
  return dir;
}

// A fresh copy of the diary in `name`, for benchmarks that change it.
std::string copyOf(const std::string& name) {
  std::string d = fixture() + name + "/";
  fs::remove_all(d);
  fs::create_directories(d);
  for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT", "DAYLEAF.CDX"})
    fs::copy_file(fixture() + "master/" + f, d + f);
  return d;
}

void open(xbase::TTable& t, xbase::TApollo& a, const std::string& dir) {
  t.setTableName("DAYLEAF.DBF");
  t.setDatabaseName(dir);
  t.open();
  a.setOrder(1);
}

void peak(benchmark::State& state) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_MB"] = double(ru.ru_maxrss) / 1024.0;
}

void BM_OpenTableAndIndex(benchmark::State& state) {
  std::string dir = fixture() + "master/";
  for (auto _ : state) {
    xbase::TTable t;
    xbase::TApollo a(t);
    open(t, a, dir);
    state.PauseTiming();
    t.close();
    state.ResumeTiming();
  }
  peak(state);
}
BENCHMARK(BM_OpenTableAndIndex)->Unit(benchmark::kMillisecond);

void BM_SeekDate(benchmark::State& state) {
  xbase::TApolloEnv().setDeleted(true);
  xbase::TTable t;
  xbase::TApollo a(t);
  open(t, a, fixture() + "master/");
  std::mt19937 rng(1);
  std::vector<std::string> keys;
  for (int i = 0; i < 4096; ++i) keys.push_back(key(int(rng() % kDays)));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(a.seek(keys[i++ & 4095]));
  peak(state);
}
BENCHMARK(BM_SeekDate)->Unit(benchmark::kMicrosecond);

void BM_SeekDateAndReadEntry(benchmark::State& state) {
  xbase::TApolloEnv().setDeleted(true);
  xbase::TTable t;
  xbase::TApollo a(t);
  open(t, a, fixture() + "master/");
  xbase::TDBMemo memo(t, "ENTRY");
  std::mt19937 rng(2);
  for (auto _ : state) {
    a.seek(key(int(rng() % kDays)));
    benchmark::DoNotOptimize(memo.text());
  }
  peak(state);
}
BENCHMARK(BM_SeekDateAndReadEntry)->Unit(benchmark::kMicrosecond);

// Updating an existing day the way the diary saves it (edit, date, memo, post).
void BM_SaveEntry(benchmark::State& state) {
  xbase::TApolloEnv().setDeleted(true);
  std::string dir = copyOf("save");
  xbase::TTable t;
  xbase::TApollo a(t);
  open(t, a, dir);
  xbase::TDBMemo memo(t, "ENTRY");
  std::mt19937 rng(3);
  int v = 0;
  for (auto _ : state) {
    int day = int(rng() % kDays);
    std::string k = key(day);
    std::string text = entry(day + ++v);
    a.seek(k);
    t.edit();
    t.stringField("DATE").setAsString(k);
    memo.loadText(text);
    t.post();
  }
  peak(state);
}
BENCHMARK(BM_SaveEntry)->Unit(benchmark::kMicrosecond);

// Adding a new day: append a blank record, fill it in, post (the index gains a key).
void BM_AddEntry(benchmark::State& state) {
  xbase::TApolloEnv().setDeleted(true);
  std::string dir = copyOf("add");
  xbase::TTable t;
  xbase::TApollo a(t);
  open(t, a, dir);
  xbase::TDBMemo memo(t, "ENTRY");
  int day = kDays;
  for (auto _ : state) {
    std::string k = key(day++);
    a.seek(k);
    t.append();
    t.post();
    t.edit();
    t.stringField("DATE").setAsString(k);
    memo.loadText(entry(day));
    t.post();
    t.refresh();
  }
  peak(state);
}
BENCHMARK(BM_AddEntry)->Unit(benchmark::kMicrosecond);

// The rebuild: drop the index, pack (a tenth of the days deleted), build the tag.
void BM_PackAndRebuildIndex(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = copyOf("pack");
    xbase::TApolloEnv().setDeleted(false);
    xbase::TTable t;
    xbase::TApollo a(t);
    open(t, a, dir);
    a.setOrder(0);
    int n = 0;
    for (t.first(); !t.eof(); t.next())
      if (++n % 10 == 0) t.deleteRecord();
    state.ResumeTiming();
    std::string name = a.indexName(1);
    a.closeIndexes();
    fs::remove(name);
    a.pack();
    a.indexOn("", "DATE", "date", 0, false, "");
    a.setOrder(a.tagArea("DATE"));
    state.PauseTiming();
    t.close();
    state.ResumeTiming();
  }
  peak(state);
}
BENCHMARK(BM_PackAndRebuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times `op` on a fresh copy of the diary (made by `copy`) each iteration; making, opening
// and closing the copy are not timed.
template <class Copy, class Op>
void timeOnCopies(benchmark::State& state, Copy copy, Op op) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = copy();
    xbase::TTable t;
    xbase::TApollo a(t);
    open(t, a, dir);
    state.ResumeTiming();
    op(a);
    state.PauseTiming();
    t.close();
    state.ResumeTiming();
  }
  peak(state);
}

void BM_EncryptTable(benchmark::State& state) {
  timeOnCopies(
      state, [] { return copyOf("enc"); },
      [](xbase::TApollo& a) {
        a.setPassword("hundred years");
        a.dbfEncrypt();
      });
}
BENCHMARK(BM_EncryptTable)->Unit(benchmark::kMillisecond)->Iterations(3);

// A fresh copy in `name` of the diary encrypted under "hundred years".
std::string encryptedCopy(const std::string& name) {
  static const std::string enc = [] {
    std::string d = copyOf("enc-master");
    xbase::TTable t;
    xbase::TApollo a(t);
    open(t, a, d);
    a.setPassword("hundred years");
    a.dbfEncrypt();
    return d;
  }();
  std::string dir = fixture() + name + "/";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT", "DAYLEAF.CDX"})
    fs::copy_file(enc + f, dir + f);
  return dir;
}

void BM_DecryptTable(benchmark::State& state) {
  timeOnCopies(
      state, [] { return encryptedCopy("dec"); },
      [](xbase::TApollo& a) {
        a.setPassword("hundred years");
        a.dbfDecrypt();
      });
}
BENCHMARK(BM_DecryptTable)->Unit(benchmark::kMillisecond)->Iterations(3);

// From one password to another in one rewrite: two derivations included.
void BM_ReencryptTable(benchmark::State& state) {
  timeOnCopies(
      state, [] { return encryptedCopy("reenc"); },
      [](xbase::TApollo& a) {
        a.setPassword("hundred years");
        a.dbfReencrypt("another hundred");
      });
}
BENCHMARK(BM_ReencryptTable)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PasswordDerivation(benchmark::State& state) {
  std::string enc = copyOf("kdf");
  {
    xbase::TTable t;
    xbase::TApollo a(t);
    open(t, a, enc);
    a.setPassword("hundred years");
    a.dbfEncrypt();
  }
  xbase::TTable t;
  xbase::TApollo a(t);
  open(t, a, enc);
  xbase::TDBMemo memo(t, "ENTRY");
  int i = 0;
  for (auto _ : state) {
    // A new password each time forces a fresh derivation at the first read.
    a.setPassword(i++ % 2 ? "hundred years" : "hundred  years");
    try {
      benchmark::DoNotOptimize(memo.text());
    } catch (const xbase::Error&) {
    }
  }
  peak(state);
}
BENCHMARK(BM_PasswordDerivation)->Unit(benchmark::kMillisecond)->Iterations(4);

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(baseDir() + "/xbase-bench-" + std::to_string(::getpid()), ec);
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
