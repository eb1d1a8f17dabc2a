// Printing: one job, the header before and the footer after every page, the bands where
// the page layout puts the text area; and, with poppler, the pages as a PDF reader sees them.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cmath>

#include "helpers.h"
#include "richtext/wprichtext.h"

namespace {

// One call of a header or footer callback: kind is 'H' or 'F', the rectangle is in printer pixels,
// and page and line are the numbers passed to the callback.
struct Band {
  char kind;
  int x, y, w, h, page, line;
};

// The temporary directory belongs to the run, so the PDF stays readable for as long as the run
// exists and is deleted with it.
struct PrintRun {
  QTemporaryDir dir;
  QString pdf;
  std::vector<Band> bands;
  bool ok = false;
};

// The margins of 18 and 36 points put the printable area a quarter inch in from the sides and half
// an inch from top and bottom. Its origin therefore differs from the paper's corner, and code that
// mixes the two up fails the band checks.
void setupPrinter(QPrinter& printer, const QString& file) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  printer.setPageSize(QPageSize(QPageSize::Letter));
  printer.setPageMargins(QMarginsF(18, 36, 18, 36), QPageLayout::Point);  // a printable offset
}

// Page layout from the printer the way the diary sets it: the whole paper, one-inch margins.
void layoutForPrinter(TWPRichText& e, QPrinter& printer) {
  // The paint rectangle starts at the margin, so adding its left offset twice gives the paper
  // width, provided both side margins are equal. At 1200 dots per inch: 9600 + 2 * 300 = 10200
  // pixels, which is 8.5 inches or 12240 twips.
  const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
  const double w = (paint.width() + 2.0 * paint.left()) / printer.logicalDpiX() * 1440;
  const double h = (paint.height() + 2.0 * paint.top()) / printer.logicalDpiY() * 1440;
  e.setPageLayout(1440, 1440, 1440, 1440, int(w), int(h));
}

// Sets up the printer before the layout, which is computed from it, and the callbacks before
// printing. They stay on the editor afterwards and refer to run, so the editor must not print
// again once run is gone.
void printTo(TWPRichText& e, PrintRun& run) {
  run.pdf = run.dir.filePath("out.pdf");
  QPrinter printer(QPrinter::HighResolution);
  setupPrinter(printer, run.pdf);
  layoutForPrinter(e, printer);
  e.onPrintHeader = [&](TWPRichText* sender, QPainter* canvas, int x, int y, int w, int h, int page,
                        int line) {
    EXPECT_EQ(sender, &e);
    run.bands.push_back({'H', x, y, w, h, page, line});
    QFont f("Arial", 12);
    f.setBold(true);
    canvas->setFont(f);
    // drawText takes the baseline, so the ascent is added to put the top of the letters at half
    // the band's height.
    canvas->drawText(x, int(y + h * 0.5) + canvas->fontMetrics().ascent(),
                     QString("HEADERTITLE%1").arg(page));
    const int ruleY = y + h - h / 4;
    canvas->drawLine(x, ruleY, x + w, ruleY);
  };
  e.onPrintFooter = [&](TWPRichText*, QPainter* canvas, int x, int y, int w, int h, int page,
                        int line) {
    run.bands.push_back({'F', x, y, w, h, page, line});
    canvas->drawLine(x, y, x + w, y);
  };
  run.ok = e.print(printer);
}

// The last line feed is cut off, since it would otherwise add an empty paragraph and one more
// printed line.
QString longEntry(int paragraphs) {
  QString s;
  for (int i = 0; i < paragraphs; ++i) s += QString("Paragraph number %1 of the entry.\n").arg(i);
  s.chop(1);
  return s;
}

}  // namespace

TEST(Print, HeaderBeforeAndFooterAfterEveryPageWithTheBands) {
  TWPRichText e;
  e.setPlainText(longEntry(150));
  PrintRun run;
  printTo(e, run);
  ASSERT_TRUE(run.ok);
  // Four bands are two pages, the fewest that test the step from a footer to the next header.
  ASSERT_GE(run.bands.size(), 4u);  // several pages
  ASSERT_EQ(run.bands.size() % 2, 0u);

  // The probe prints nothing. It is set up like the real printer only to read the resolution and
  // paint rectangle from which the expected bands are worked out.
  QPrinter probe(QPrinter::HighResolution);
  setupPrinter(probe, run.dir.filePath("probe.pdf"));
  const int dpi = probe.resolution();
  const QRect paint = probe.pageLayout().paintRectPixels(dpi);
  const int inch = dpi;
  // Band coordinates count from the printable area's corner, not the paper's. At 1200 dots per
  // inch the text starts at x = 1200 - 300 = 900 and y = 1200 - 600 = 600, and it ends at 13200 -
  // 1200 - 600 = 11400, which leaves 600 pixels for the footer.
  const int textX = inch - paint.left();
  const int textTop = inch - paint.top();
  const int paperH = paint.height() + 2 * paint.top();
  const int textBottom = paperH - inch - paint.top();
  const int paperW = paint.width() + 2 * paint.left();
  for (std::size_t i = 0; i < run.bands.size(); ++i) {
    const Band& b = run.bands[i];
    // Two bands make a page: indexes 0 and 1 belong to page 1, indexes 2 and 3 to page 2.
    const int page = int(i / 2) + 1;
    EXPECT_EQ(b.kind, i % 2 == 0 ? 'H' : 'F') << i;
    EXPECT_EQ(b.page, page);
    EXPECT_NEAR(b.x, textX, 1);
    EXPECT_NEAR(b.w, paperW - 2 * inch, 1);
    if (b.kind == 'H') {
      EXPECT_EQ(b.y, 0);
      EXPECT_NEAR(b.h, textTop, 1);
    } else {
      EXPECT_NEAR(b.y, textBottom, 1);
      EXPECT_NEAR(b.h, paint.height() - textBottom, 1);
    }
  }
  // Line numbers count the printed lines: each header names the first line of its page,
  // each footer the last.
  EXPECT_EQ(run.bands[0].line, 1);
  for (std::size_t i = 2; i < run.bands.size(); i += 2)
    EXPECT_EQ(run.bands[i].line, run.bands[i - 1].line + 1);
  // Holds because each paragraph is short enough to fit on one line, so 150 paragraphs are 150
  // lines.
  EXPECT_EQ(run.bands.back().line, 150);
}

TEST(Print, AnEmptyDocumentIsOnePageWithItsBands) {
  TWPRichText e;
  PrintRun run;
  printTo(e, run);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.bands.size(), 2u);
  EXPECT_EQ(run.bands[0].kind, 'H');
  EXPECT_EQ(run.bands[1].kind, 'F');
}

TEST(Print, ALayoutWithoutRoomForTextStillPrints) {
  TWPRichText e;
  e.setPlainText(longEntry(5));
  PrintRun run;
  run.pdf = run.dir.filePath("out.pdf");
  QPrinter printer(QPrinter::HighResolution);
  setupPrinter(printer, run.pdf);
  // Left and right margins add up to 18000 twips on paper 12240 wide, and top and bottom do the
  // same on 15840.
  e.setPageLayout(9000, 9000, 9000, 9000, 12240, 15840);  // margins wider than the paper
  int headers = 0;
  e.onPrintHeader = [&](TWPRichText*, QPainter*, int, int, int w, int, int, int) {
    ++headers;
    EXPECT_GT(w, 0);
  };
  EXPECT_TRUE(e.print(printer));
  EXPECT_GE(headers, 1);
  // The upper bound catches a layout that makes page after page with hardly any text on them.
  EXPECT_LT(headers, 10);
}

// --- checks with Debian's tools, run as their own ctest entries ----------------------

namespace {

// A tool named in the environment, or else found on the path; empty when there is none.
QString toolPath(const char* envName, const char* program) {
  // A name from the environment wins and is taken as it stands. An empty variable counts as not
  // set.
  const QString named = qEnvironmentVariable(envName);
  return named.isEmpty() ? QStandardPaths::findExecutable(QLatin1String(program)) : named;
}

QString toolFor(const QByteArray& envName) {
  if (envName == "RICHTEXT_PDFINFO") return toolPath("RICHTEXT_PDFINFO", "pdfinfo");
  if (envName == "RICHTEXT_PDFTOTEXT") return toolPath("RICHTEXT_PDFTOTEXT", "pdftotext");
  return toolPath("RICHTEXT_UNRTF", "unrtf");
}

QString runTool(const QByteArray& envName, const QStringList& args) {
  const QString tool = toolFor(envName);
  QProcess p;
  p.start(tool, args);
  // A tool that cannot start or runs longer than 30 seconds gives an empty string, on which the
  // callers' checks then fail.
  if (!p.waitForFinished(30000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(ExternalTools, PrintedPdfHasPagesBandsAndText) {
  if (toolFor("RICHTEXT_PDFTOTEXT").isEmpty() || toolFor("RICHTEXT_PDFINFO").isEmpty())
    GTEST_SKIP() << "poppler tools not given";
  TWPRichText e;
  e.setPlainText(longEntry(150));
  PrintRun run;
  printTo(e, run);
  ASSERT_TRUE(run.ok);
  const int pages = int(run.bands.size() / 2);

  const QString info = runTool("RICHTEXT_PDFINFO", {run.pdf});
  // The word boundary keeps a count of 3 from matching "Pages: 30".
  EXPECT_TRUE(info.contains(QRegularExpression(QString("Pages:\\s+%1\\b").arg(pages))))
      << info.toStdString();

  for (int page = 1; page <= pages; ++page) {
    const QString text = runTool("RICHTEXT_PDFTOTEXT", {"-layout", "-f", QString::number(page),
                                                        "-l", QString::number(page), run.pdf, "-"});
    EXPECT_TRUE(text.contains(QString("HEADERTITLE%1").arg(page))) << page;
    // The header is above the text of its page.
    EXPECT_LT(text.indexOf("HEADERTITLE"), text.indexOf("Paragraph number")) << page;
    if (page == 1) {
      EXPECT_TRUE(text.contains("Paragraph number 0 of the entry."));
    }
    if (page == pages) {
      EXPECT_TRUE(text.contains("Paragraph number 149 of the entry."));
    }
  }
  // Every paragraph is printed once, in order.
  const QString all = runTool("RICHTEXT_PDFTOTEXT", {run.pdf, "-"});
  // The search goes on from the last hit, so a paragraph out of order is missed and gives -1,
  // which is below at. The word "of" after the number keeps 1 from matching 10.
  qsizetype at = 0;
  for (int i = 0; i < 150; ++i) {
    const qsizetype next = all.indexOf(QString("Paragraph number %1 of").arg(i), at);
    ASSERT_GE(next, at) << i;
    at = next;
  }
  // The loop above would not notice a paragraph printed twice, so one from the middle is counted.
  EXPECT_EQ(all.count("Paragraph number 77 of"), 1);
}

TEST(ExternalTools, UnrtfReadsOurOutput) {
  if (toolFor("RICHTEXT_UNRTF").isEmpty()) GTEST_SKIP() << "unrtf not given";
  TWPRichText e;
  e.loadFromBytes(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Times New "
      "Roman;}}{\\colortbl;\\red255\\green0\\blue0;}"
      "\\pard plain {\\b bold} {\\i italic} {\\ul under} {\\cf1 red}\\par"
      "\\pard\\qc centred \\'e4\\'f6\\'fc\\'df \\u8364? \\u937?\\par"
      "\\pard {\\f1 times} x{\\super 2}\\line next\\par}");
  QTemporaryDir dir;
  const QString file = dir.filePath("entry.rtf");
  ASSERT_TRUE(e.saveToFile(file));
  const QString html = runTool("RICHTEXT_UNRTF", {"--html", file});
  ASSERT_FALSE(html.isEmpty());
  for (const char* expected :
       {"plain ", "<b>bold</b>", "<i>italic</i>", "<u>under</u>", "color=\"#ff0000\">red",
        "<center>", "centred &auml;&ouml;&uuml;&szlig; &euro; &Omega;", "face=\"Times New Roman\"",
        "<sup>2</sup>", "next"})
    EXPECT_TRUE(html.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                            << html.toStdString();
}
