#pragma once
// A hundred years of 2 KB entries in a scratch folder, filled once per run with the engine
// alone, for the benchmarks of the diary window.
#include <QDate>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

#include "Main.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "xbase/xbase.h"

namespace bench {

constexpr int kDays = 36500;
inline const QDate kFirstDay(1926, 1, 1);

// A 2 KB entry as the editor stores it.
inline std::string Entry(int n) {
  std::string body =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Day " + std::to_string(n) + ": ";
  while (body.size() < 2000) body += "the quick brown fox jumps over the lazy dog. ";
  return body + "\\par}";
}

// Creates the diary's table and index in `folder` the way the main window does, then stores
// entry(i) for `days` days from `first` with the engine alone, encrypted under `password`
// when one is given. The program folder must already point at `folder`.
template <class EntryFn>
void FillDiary(const QString& folder, const QDate& first, int days, EntryFn entry,
               const std::string& password = {}) {
  {
    TMainScreen w;  // creates the table and its index
    MainScreen = &w;
    w.FormCreate();
  }
  xbase::TTable t;
  t.setTableName("DAYLEAF.DBF");
  t.setDatabaseName(folder.toStdString() + "/");
  t.setExclusive(true);
  t.open();
  for (int i = 0; i < days; ++i) {
    t.append();
    t.stringField("DATE").setAsString(
        first.addDays(i).toString(QStringLiteral("yyyyMMdd")).toStdString());
    t.memoField("ENTRY").setAsString(entry(i));
    t.post();
  }
  if (!password.empty()) {
    xbase::TApollo apollo(t);
    apollo.setPassword(password);
    apollo.dbfEncrypt();
  }
  t.close();
}

// The folder, made and filled on the first call; the program folder and today (the last
// day) point at it from then on, and every message box is answered at once.
inline QString DiaryFolder() {
  static std::unique_ptr<QTemporaryDir> dir;
  if (dir) return dir->path();
  const char* root = std::getenv("DAYLEAF_BENCH_DIR");
  dir = std::make_unique<QTemporaryDir>((root ? QString::fromLocal8Bit(root) : QDir::tempPath()) +
                                        QStringLiteral("/dayleaf-bench-XXXXXX"));
  platform::setExecutablePathOverride(dir->path() + QStringLiteral("/dayleaf"));
  platform::setTodayOverride(kFirstDay.addDays(kDays - 1));
  platform::setMessageBoxHandler(
      [](const QString&, const QString&, std::uint16_t) { return platform::IDYES; });
  FillDiary(dir->path(), kFirstDay, kDays, Entry);
  return dir->path();
}

}  // namespace bench
