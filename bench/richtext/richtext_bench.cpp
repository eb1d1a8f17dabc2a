// Speed of the rich-text component where the diary leans on it: reading and writing RTF,
// and loading one stored entry into the hidden editor and searching it, as the search
// across all entries does for each of them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "richtext/rtf.h"
#include "richtext/wprichtext.h"

namespace {

// RTF as our editor writes it. Dense text changes its format every few words (the hard
// case for the reader); typical text is what a diary entry mostly is: paragraphs of plain
// sentences with a bold or italic phrase here and there.
enum class Style { Dense, Typical };

QByteArray makeRtf(qsizetype targetBytes, Style style, int seed = 0) {
  TWPRichText e;
  QTextCursor c(e.document());
  QTextCharFormat plain, bold, italic, red;
  plain.setFontFamilies({"Arial"});
  plain.setFontPointSize(10);
  bold = plain;
  bold.setFontWeight(QFont::Bold);
  italic = plain;
  italic.setFontItalic(true);
  red = plain;
  red.setForeground(QColor(200, 0, 0));
  int n = seed;
  // Measured every few lines, so that the megabyte is not written thousands of times.
  const int step = int(std::max<qsizetype>(1, targetBytes / 20000));
  while ((n - seed) % step != 0 || e.saveToBytes().size() < targetBytes) {
    if (style == Style::Dense) {
      c.insertText(QString("Entry line %1 about the day, ").arg(n), plain);
      c.insertText("something bold", bold);
      c.insertText(QString::fromUtf8(" and Grüße from Köln, "), plain);
      c.insertText("in italics", italic);
      c.insertText(", a red remark", red);
      c.insertText(" and the rest of the sentence that goes on for a while.", plain);
      if (++n % 3 == 0) c.insertBlock();
    } else {
      c.insertText(QString::fromUtf8("Day %1: we walked along the river to the old mill and "
                                     "had lunch at the inn. The weather was mild, Grüße an "
                                     "alle. ")
                       .arg(n),
                   plain);
      c.insertText(n % 2 ? "Remember to call" : "Very nice", n % 2 ? bold : italic);
      c.insertText(" later in the week.", plain);
      ++n;
      c.insertBlock();
    }
  }
  return e.saveToBytes();
}

// The megabyte document, made once for all benchmarks.
const QByteArray& megabyte() {
  static const QByteArray rtf = makeRtf(1 << 20, Style::Dense);
  return rtf;
}

void BM_ReadRtfIntoEditor(benchmark::State& state) {
  const QByteArray& rtf = megabyte();
  TWPRichText editor;
  for (auto _ : state) {
    editor.loadFromBytes(rtf);
    benchmark::DoNotOptimize(editor.document()->characterCount());
  }
  state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_ReadRtfIntoEditor)->Unit(benchmark::kMillisecond);

void BM_ReadRtfIntoDocument(benchmark::State& state) {
  const QByteArray& rtf = megabyte();
  QTextDocument doc;
  for (auto _ : state) {
    richtext::RtfHeader header;
    header.fonts = {"Arial"};
    richtext::readRtf(rtf, doc, header);
    benchmark::DoNotOptimize(doc.characterCount());
  }
  state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_ReadRtfIntoDocument)->Unit(benchmark::kMillisecond);

void BM_WriteRtf(benchmark::State& state) {
  TWPRichText editor;
  editor.loadFromBytes(megabyte());
  qsizetype bytes = 0;
  for (auto _ : state) {
    const QByteArray out = editor.saveToBytes();
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteRtf)->Unit(benchmark::kMillisecond);

// One entry of about 2 KB into the hidden editor, then a search that finds nothing.
void loadAndFind(benchmark::State& state, const QByteArray& entry) {
  TWPRichText hidden;
  for (auto _ : state) {
    hidden.clearText();
    hidden.loadFromBytes(entry);
    benchmark::DoNotOptimize(hidden.findText("no such text anywhere"));
  }
  state.SetBytesProcessed(state.iterations() * entry.size());
  state.counters["entry_bytes"] = double(entry.size());
}

void BM_LoadAndFindEntry(benchmark::State& state) {
  loadAndFind(state, makeRtf(2048, state.range(0) ? Style::Dense : Style::Typical));
}
BENCHMARK(BM_LoadAndFindEntry)->Unit(benchmark::kMicrosecond)->ArgName("dense")->Arg(0)->Arg(1);

// A 2 KB entry with one picture of about 200 KB (a PNG of noise, which does not
// compress), loaded into the hidden editor and searched.
QByteArray entryWithPicture() {
  QImage image(256, 256, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      image.setPixel(x, y, seed >> 8);
    }
  TWPRichText e;
  e.loadFromBytes(makeRtf(2048, Style::Typical));
  e.document()->addResource(QTextDocument::ImageResource, QUrl("bench:picture"), image);
  QTextImageFormat f;
  f.setName("bench:picture");
  QTextCursor c(e.document());
  c.movePosition(QTextCursor::NextBlock);
  c.insertImage(f);
  return e.saveToBytes();
}

void BM_LoadEntryWithPicture(benchmark::State& state) { loadAndFind(state, entryWithPicture()); }
BENCHMARK(BM_LoadEntryWithPicture)->Unit(benchmark::kMillisecond);

// Ten years of entries searched without a hit.
void BM_SearchTenYears(benchmark::State& state) {
  std::vector<QByteArray> entries;
  for (int i = 0; i < 3650; ++i) entries.push_back(makeRtf(2048, Style::Typical, i));
  TWPRichText hidden;
  for (auto _ : state) {
    int hits = 0;
    for (const QByteArray& entry : entries) {
      hidden.clearText();
      hidden.loadFromBytes(entry);
      hits += hidden.findText("no such text anywhere");
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchTenYears)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
