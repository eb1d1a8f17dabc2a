// The diary window on a hundred years of entries: start-up to today's entry, moving by
// day and to the first and last entry, and saving one entry.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QTemporaryDir>
#include <QTextCursor>

#include <memory>
#include <optional>
#include <string>

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QPrinter>

#include "Main.h"
#include "diary_folder.h"
#include "Prnstat.h"
#include "platform/printer.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

using bench::DiaryFolder;
using bench::kDays;
using bench::kFirstDay;

// DiaryFolder runs first because it points the program folder and today's date at the scratch
// diary. MainScreen only borrows the window; the caller owns it and must keep it alive while the
// diary is in use.
std::unique_ptr<TMainScreen> OpenWindow() {
  DiaryFolder();
  auto w = std::make_unique<TMainScreen>();
  MainScreen = w.get();
  w->FormCreate();
  return w;
}

void BM_StartUpToTodaysEntry(benchmark::State& state) {
  // Filling the diary here keeps its 36,500 posts out of the timing; the call inside OpenWindow
  // then just returns the path.
  DiaryFolder();
  for (auto _ : state) {
    auto w = OpenWindow();
    benchmark::DoNotOptimize(w->RecordExists);
  }
}
BENCHMARK(BM_StartUpToTodaysEntry)->Unit(benchmark::kMillisecond);

void BM_NextAndPreviousDay(benchmark::State& state) {
  auto w = OpenWindow();
  // Day offset 18,250 of 0 to 36,499 leaves entries on both sides for the two clicks.
  w->CurrentDate = kFirstDay.addDays(kDays / 2);
  for (auto _ : state) {
    w->NextButtonClick(nullptr);
    w->PriorButtonClick(nullptr);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_NextAndPreviousDay)->Unit(benchmark::kMicrosecond);

void BM_FirstAndLastEntry(benchmark::State& state) {
  auto w = OpenWindow();
  for (auto _ : state) {
    w->ShapeButPop2Click(nullptr);
    w->ShapeButPop1Click(nullptr);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FirstAndLastEntry)->Unit(benchmark::kMicrosecond);

void BM_SaveTwoKilobyteEntry(benchmark::State& state) {
  auto w = OpenWindow();
  w->CurrentDate = kFirstDay.addDays(kDays / 3);
  w->FindDateRecord();
  w->LoadRichText();
  int n = 0;
  for (auto _ : state) {
    // One more digit goes in at the end per pass, cycling 0 to 9, so the text differs at each save
    // and the entry slowly grows.
    w->WPRichText1->moveCursor(QTextCursor::End);
    w->WPRichText1->insertText(QString::number(n++ % 10));
    w->SaveButtonClick(nullptr);
  }
}
BENCHMARK(BM_SaveTwoKilobyteEntry)->Unit(benchmark::kMicrosecond);

// A merged print run over the last N days of the diary (every day with a 2 KB entry): the
// day loop that builds the document, its layout for the page and the drawing of every page
// onto a PDF device whose output is thrown away.
void BM_MergedPrintRun(benchmark::State& state) {
  auto w = OpenWindow();
  const int days = static_cast<int>(state.range(0));
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QStringLiteral("/dev/null"));
  printer->setResolution(600);
  printer->setPageSize(QPageSize(QPageSize::Letter));
  platform::Printer::instance().setCurrent(std::move(printer));
  int pages = 0;
  QElapsedTimer clock;
  double built = 0, laidOut = 0, peakAtLayout = 0;
  // The clock restarts with each iteration, so this adds the milliseconds from the start of the
  // run to the print job; the sum is averaged after the loop.
  platform::Printer::instance().setJobHook(
      [&](QPrinter&, const QString&) { built += clock.nsecsElapsed() / 1e6; });
  for (auto _ : state) {
    clock.start();
    // Today counts as one of the days: for 365 the run starts 364 days back.
    w->CurrentDate = platform::today().addDays(1 - days);
    TPrintStatusForm form;
    form.PrintMode = QStringLiteral("MULTIPLEMERGE");
    auto header = form.WPRichTextAllPurpose->onPrintHeader;
    form.WPRichTextAllPurpose->onPrintHeader = [&](TWPRichText* s, QPainter* c, int x, int y,
                                                   int fw, int h, int page, int line) {
      // The header of page 1 marks the end of layout. The time still counts from the start of the
      // run, so it includes building the document.
      if (page == 1) {
        laidOut += clock.nsecsElapsed() / 1e6;
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        // On Linux ru_maxrss is in kilobytes and is the peak of the whole process, so it never
        // falls and includes whatever ran earlier.
        peakAtLayout = double(ru.ru_maxrss) / 1024.0;
      }
      header(s, c, x, y, fw, h, page, line);
    };
    auto footer = form.WPRichTextAllPurpose->onPrintFooter;
    form.WPRichTextAllPurpose->onPrintFooter = [&](TWPRichText* s, QPainter* c, int x, int y,
                                                   int fw, int h, int page, int line) {
      footer(s, c, x, y, fw, h, page, line);
      // Overwritten page by page, which leaves the number of the last page drawn.
      pages = page;
    };
    form.FormActivate(&form);
    if (!form.ButtonIsOK()) state.SkipWithError("the run did not complete");
  }
  platform::Printer::instance().setCurrent(nullptr);
  // The hook holds references to this function's locals, so it must be gone before they are.
  platform::Printer::instance().setJobHook({});
  state.counters["built_ms"] = built / state.iterations();
  state.counters["laid_out_ms"] = laidOut / state.iterations();
  state.counters["laid_out_peak_MB"] = peakAtLayout;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["pages"] = pages;
  state.counters["peak_MB"] = double(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_MergedPrintRun)->Arg(365)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MergedPrintRun)->Arg(3650)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, since that is when Qt chooses its platform
  // plugin; offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
