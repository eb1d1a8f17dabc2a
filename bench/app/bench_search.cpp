// "Find entry containing..." with no hit, the slowest case: every entry of the diary is
// visited. Ten years (3,650 entries) and a hundred years (36,500) of 2 KB entries, open and
// encrypted, beside the scan that moves every entry into the hidden editor first.
//
// The diaries are written once per run into a scratch folder: DAYLEAF_BENCH_DIR, default
// /dev/shm where it exists (every post of an entry flushes, which costs minutes on a disk).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "Lookfor.h"
#include "diary_folder.h"
#include "Main.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "richtext/rtf.h"
#include "richtext/textsearch.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

const QDate kFirstDay(1926, 1, 1);
const QString kMissing = QStringLiteral("Zanzibar");

// A 2 KB entry as the editor stores it: paragraphs of plain sentences with a bold or an
// italic phrase in each and a few letters beyond ASCII. The editor writes one such entry;
// the others differ from it in their day numbers.
std::string Entry(int day) {
  static const std::string pattern = [] {
    TWPRichText e;
    QTextCursor c(e.document());
    QTextCharFormat plain, bold, italic;
    plain.setFontFamilies({QStringLiteral("Arial")});
    plain.setFontPointSize(10);
    bold = plain;
    bold.setFontWeight(QFont::Bold);
    italic = plain;
    italic.setFontItalic(true);
    for (int n = 0; e.saveToBytes().size() < 2000; ++n) {
      c.insertText(QString::fromUtf8("Day #: we walked along the river to the old mill and "
                                     "had lunch at the inn. The weather was mild, Grüße an "
                                     "alle. "),
                   plain);
      c.insertText(n % 2 ? QStringLiteral("Remember to call") : QStringLiteral("Very nice"),
                   n % 2 ? bold : italic);
      c.insertText(QStringLiteral(" later in the week."), plain);
      c.insertBlock();
    }
    return e.saveToBytes().toStdString();
  }();
  std::string out = pattern;
  for (std::size_t at = 0; (at = out.find('#', at)) != std::string::npos;)
    out.replace(at, 1, std::to_string(day));
  return out;
}

QString ScratchRoot() {
  if (const char* d = std::getenv("DAYLEAF_BENCH_DIR")) return QString::fromLocal8Bit(d);
  return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

// One diary folder per size and password, filled once with the engine alone.
QString DiaryFolder(int days, const std::string& password) {
  static std::map<std::pair<int, std::string>, std::unique_ptr<QTemporaryDir>> folders;
  auto& dir = folders[{days, password}];
  if (dir) return dir->path();
  dir = std::make_unique<QTemporaryDir>(ScratchRoot() + QStringLiteral("/dayleaf-bench-XXXXXX"));
  platform::setExecutablePathOverride(dir->path() + QStringLiteral("/dayleaf"));
  bench::FillDiary(dir->path(), kFirstDay, days, Entry, password);
  return dir->path();
}

std::unique_ptr<TMainScreen> OpenWindow(int days, const std::string& password) {
  const QString folder = DiaryFolder(days, password);
  platform::setExecutablePathOverride(folder + QStringLiteral("/dayleaf"));
  platform::setTodayOverride(kFirstDay.addDays(days - 1));
  auto w = std::make_unique<TMainScreen>();
  MainScreen = w.get();
  w->DiaryApollo->setPassword(password);  // as the password gate hands it on
  w->FormCreate();
  return w;
}

void AnswerDialogsWith(const QString& text) {
  platform::setMessageBoxHandler(
      [](const QString&, const QString&, std::uint16_t) { return platform::IDOK; });
  platform::Application::instance().setModalHandler([text](QDialog& d) {
    if (auto* dialog = qobject_cast<TLookForAll*>(&d)) dialog->LookForText->setText(text);
    return platform::mrOk;
  });
}

// The command as the user gives it: save check, dialog, scan of every entry, the message,
// the seek and load of the day shown.
void FindEntryContainingNoHit(benchmark::State& state, const std::string& password) {
  const int days = static_cast<int>(state.range(0));
  auto w = OpenWindow(days, password);
  AnswerDialogsWith(kMissing);
  for (auto _ : state) {
    w->mnuFindentrycontainingClick(nullptr);
    benchmark::DoNotOptimize(w->SearchFound);
  }
  if (w->SearchFound) state.SkipWithError("the search text was found");
  state.SetItemsProcessed(state.iterations() * days);
}

void BM_FindEntryContainingNoHit(benchmark::State& state) { FindEntryContainingNoHit(state, ""); }
BENCHMARK(BM_FindEntryContainingNoHit)->Arg(3650)->Arg(36500)->Unit(benchmark::kMillisecond);

void BM_FindEntryContainingNoHitEncrypted(benchmark::State& state) {
  FindEntryContainingNoHit(state, "Secret1");
}
BENCHMARK(BM_FindEntryContainingNoHitEncrypted)
    ->Arg(3650)
    ->Arg(36500)
    ->Unit(benchmark::kMillisecond);

// The same scan with every entry moved into the hidden editor and searched there, for
// comparison: what the search costs without reading the text first.
void BM_ScanLoadingEveryEntry(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  auto w = OpenWindow(days, "");
  for (auto _ : state) {
    bool found = false;
    for (w->DiaryTable->first(); !w->DiaryTable->eof() && !found; w->DiaryTable->next()) {
      w->LoadRichTextAllPurp();
      found = w->WPRichTextAllPurpose->findText(kMissing);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * days);
}
BENCHMARK(BM_ScanLoadingEveryEntry)->Arg(3650)->Unit(benchmark::kMillisecond);

// Where the time of the scan goes: reading the entries alone (0), reading their text (1),
// reading their text and searching it (2).
void BM_ReadEveryEntry(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  auto w = OpenWindow(days, "");
  const int mode = static_cast<int>(state.range(1));
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (w->DiaryTable->first(); !w->DiaryTable->eof(); w->DiaryTable->next()) {
      const std::string memo = w->DBMemo1->text();
      if (mode == 0)
        bytes += memo.size();
      else if (mode == 1)
        bytes += richtext::documentText(QByteArray::fromStdString(memo)).size();
      else
        bytes += richtext::entryContains(QByteArray::fromStdString(memo), kMissing);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * days);
}
BENCHMARK(BM_ReadEveryEntry)
    ->Args({3650, 0})
    ->Args({3650, 1})
    ->Args({3650, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::GuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
