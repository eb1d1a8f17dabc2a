// Printing through a real print service: a CUPS scheduler of the test's own with a PDF
// printer (cups-pdf), reached the way the diary reaches any printer. The printed PDFs are
// checked with poppler's tools: pages, titles, the header and footer rules, and the text
// in the order it was printed. Without a print service these tests fail.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "Main.h"
#include "Prnstat.h"
#include "diary_fixture.h"
#include "print_steps.h"
#include "platform/application.h"
#include "platform/printer.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

struct ToolRun {
  int exitCode = -1;
  QString out, err;
};

ToolRun RunTool(const QString& program, const QStringList& args, int ms = 60000) {
  QProcess p;
  p.start(program, args);
  ToolRun r;
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished();
    r.err = QStringLiteral("timed out");
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

class PrintServiceTest : public DiaryFolderTest {
 protected:
  void SetUp() override {
    DiaryFolderTest::SetUp();
    ASSERT_TRUE(service_.isValid());
    const ToolRun start =
        RunTool(QStringLiteral("bash"),
                {QStringLiteral(DAYLEAF_PRINT_SERVICE), QStringLiteral("start"), service_.path()});
    ASSERT_EQ(start.exitCode, 0) << "no print service could be started:\n"
                                 << start.err.toStdString() << start.out.toStdString();
    for (const QString& line : start.out.split(QLatin1Char('\n'))) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq > 0) vars_[line.left(eq)] = line.mid(eq + 1);
    }
    ASSERT_FALSE(vars_.value("CUPS_SERVER").isEmpty());
    started_ = true;
    // Every client of this process, the diary's printer object included, talks to this
    // scheduler only.
    qputenv("CUPS_SERVER", vars_.value("CUPS_SERVER").toLocal8Bit());
    platform::Printer::instance().setSource({});
    platform::Printer::instance().setCurrent(nullptr);
  }
  void TearDown() override {
    closeWindow();
    platform::Printer::instance().setCurrent(nullptr);
    if (started_)
      RunTool(QStringLiteral("bash"),
              {QStringLiteral(DAYLEAF_PRINT_SERVICE), QStringLiteral("stop"), service_.path()});
    DiaryFolderTest::TearDown();
  }

  void store(const QDate& day, const QByteArray& text) { StoreEntry(window_, day, text); }
  void showDay(const QDate& day) { ShowDay(window_, day); }

  // Runs a print command with the status window shown for real, pressing its OK button
  // once the run is over; answers the status window's last text.
  QString print(QAction* command) {
    QString last;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* form = qobject_cast<TPrintStatusForm*>(QApplication::activeModalWidget());
      if (!form || !form->ButtonIsOK()) return;
      last = form->printerstatus->text();
      form->CancelButton->click();
    });
    poll.start(10);
    command->trigger();
    return last;
  }

  // The printer's output once count PDFs have come out and no job is pending, oldest
  // job first.
  QStringList waitForPdfs(int count) {
    const QDir out(vars_.value("PDF_DIR"));
    QElapsedTimer clock;
    clock.start();
    QStringList files;
    while (clock.elapsed() < 90000) {
      const ToolRun pending = RunTool(QStringLiteral("lpstat"), {QStringLiteral("-o")});
      files = out.entryList({QStringLiteral("*.pdf")}, QDir::Files);
      if (files.size() >= count && pending.exitCode == 0 && pending.out.trimmed().isEmpty()) break;
      QThread::msleep(200);
    }
    // Named "<title>-job_<n>.pdf": ordered by the job number.
    auto job = [](const QString& f) {
      return QRegularExpression(QStringLiteral("job_(\\d+)")).match(f).captured(1).toInt();
    };
    std::sort(files.begin(), files.end(),
              [&](const QString& a, const QString& b) { return job(a) < job(b); });
    for (QString& f : files) f = out.filePath(f);
    // For a look at the pages: DAYLEAF_KEEP_PRINTS names a folder that gets a copy.
    const QString keep = qEnvironmentVariable("DAYLEAF_KEEP_PRINTS");
    if (!keep.isEmpty())
      for (const QString& f : files)
        QFile::copy(f, QDir(keep).filePath(
                           QString::fromLatin1(
                               ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                           QLatin1Char('-') + QFileInfo(f).fileName()));
    return files;
  }

  // The document the print service was handed for job n.
  QString spooled(int job) const {
    return QDir(vars_.value("SPOOL_DIR"))
        .filePath(QStringLiteral("d%1-001").arg(job, 5, 10, QLatin1Char('0')));
  }

  static QString info(const QString& pdf, const char* field) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1:\\s*(.*)$").arg(QLatin1String(field)),
                           QRegularExpression::MultilineOption)
            .match(RunTool(QStringLiteral("pdfinfo"), {pdf}).out);
    QString v = m.captured(1).trimmed();
    // Older poppler shows a title in its PDF string parentheses.
    if (v.startsWith(QLatin1Char('(')) && v.endsWith(QLatin1Char(')'))) v = v.mid(1, v.size() - 2);
    return v;
  }

  // Page 1 as the reader shows it, at 72 pixels per inch (one pixel a point), without
  // smoothing, so that a hairline rule is a row of black pixels.
  QImage pageImage(const QString& pdf) {
    const QString base = service_.filePath(QStringLiteral("page"));
    RunTool(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"), QStringLiteral("-aa"),
         QStringLiteral("no"), QStringLiteral("-aaVector"), QStringLiteral("no"),
         QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"),
         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf, base});
    return QImage(base + QStringLiteral(".png"));
  }

  // Rows with a dark run across most of the text area's width: the printed rules.
  static std::vector<int> ruleRows(const QImage& page) {
    std::vector<int> rows;
    const int from = 72 + 4, to = page.width() - 72 - 4;  // one-inch margins
    for (int y = 0; y < page.height(); ++y) {
      int dark = 0;
      for (int x = from; x <= to; ++x) dark += qGray(page.pixel(x, y)) < 160;
      if (dark > (to - from) * 95 / 100) rows.push_back(y);
    }
    return rows;
  }

  // Only the diary's own files in the program folder: no entry ever went to a file.
  void expectOnlyDiaryFiles() {
    const QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : files)
      EXPECT_TRUE(f.startsWith(QLatin1String("DAYLEAF.")) || f == QLatin1String("DL.INI"))
          << f.toStdString();
  }

  QTemporaryDir service_;
  QMap<QString, QString> vars_;
  bool started_ = false;
};

TEST_F(PrintServiceTest, MergedRunComesOutAsOnePdfWithTitleRulesAndEntriesInDateOrder) {
  auto* w = openWindow();
  ASSERT_FALSE(platform::Printer::instance().printers().isEmpty());
  const QDate from = today_.addDays(-2);
  store(from.addDays(-1), "Before the printed days.");
  store(today_, "The last day: rain all afternoon.");
  store(from,
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 First day: {\\b bought a notebook}.\\par "
        "Second paragraph of the first day.\\par}");
  showDay(from);
  EXPECT_EQ(print(w->PrintCurrentEntryForwardMerged), "Completed");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();

  const QStringList pdfs = waitForPdfs(1);
  ASSERT_EQ(pdfs.size(), 1);
  EXPECT_EQ(info(pdfs[0], "Pages"), "1");
  EXPECT_EQ(info(pdfs[0], "Title"), "Diary Entries");

  // What the service printed from: the header title, then each entry under its date.
  const QString text = RunTool(QStringLiteral("pdftotext"),
                               {QStringLiteral("-raw"), spooled(1), QStringLiteral("-")})
                           .out;
  qsizetype at = -1;
  for (const QString& s : {QStringLiteral("Diary Entries"), LongDate(from),
                           QStringLiteral("First day: bought a notebook."),
                           QStringLiteral("Second paragraph of the first day."), LongDate(today_),
                           QStringLiteral("The last day: rain all afternoon.")}) {
    const qsizetype next = text.indexOf(s, at + 1);
    EXPECT_GT(next, at) << s.toStdString() << "\n" << text.toStdString();
    at = next;
  }
  EXPECT_FALSE(text.contains("Before the printed days"));

  // On paper: the header rule near the top and the footer rule an inch above the bottom,
  // with the title's ink between the top margin's middle and the header rule, and text
  // below the header rule.
  const QImage page = pageImage(pdfs[0]);
  ASSERT_FALSE(page.isNull());
  const std::vector<int> rules = ruleRows(page);
  ASSERT_GE(rules.size(), 2u);
  const int header = rules.front(), footer = rules.back();
  EXPECT_GT(header, 30);
  EXPECT_LT(header, 72);
  EXPECT_NEAR(footer, page.height() - 72, 3);
  auto inkIn = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 72; x < page.width() - 72; ++x) n += qGray(page.pixel(x, y)) < 128;
    return n;
  };
  EXPECT_GT(inkIn(header - 20, header - 1), 20);  // the title
  EXPECT_GT(inkIn(72, 200), 100);                 // the entries
  expectOnlyDiaryFiles();
}

TEST_F(PrintServiceTest, SeparateRunIsOnePdfPerEntryUnderItsDate) {
  auto* w = openWindow();
  const QDate from = today_.addDays(-3);
  store(from, "Monday's entry.");
  store(from.addDays(2), "Wednesday's entry.");
  store(today_, "Today's entry.");
  showDay(from);
  EXPECT_EQ(print(w->PrintCurrentEntryForwardSeperatePages), "Completed");

  const QStringList pdfs = waitForPdfs(3);
  ASSERT_EQ(pdfs.size(), 3);
  const QDate days[] = {from, from.addDays(2), today_};
  const char* entries[] = {"Monday's entry.", "Wednesday's entry.", "Today's entry."};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info(pdfs[i], "Pages"), "1");
    EXPECT_EQ(info(pdfs[i], "Title"), LongDate(days[i]));
    const QString text = RunTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-raw"), spooled(i + 1), QStringLiteral("-")})
                             .out;
    EXPECT_TRUE(text.startsWith(LongDate(days[i]))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(entries[i]))) << text.toStdString();
    EXPECT_EQ(ruleRows(pageImage(pdfs[i])).size() >= 2, true);
  }
  expectOnlyDiaryFiles();
}

// An encrypted diary's entries come out in the clear on paper only: the program folder holds
// the diary's files alone, none of them with an entry's text.
TEST_F(PrintServiceTest, AnEncryptedDiaryPrintsInTheClearOnlyOnPaper) {
  auto* w = openWindow();
  store(today_.addDays(-1), "The secret Zanzibar plan.");
  store(today_, "Meet at the harbour.");
  w->DiaryApollo->setPassword("Secret1");
  ASSERT_TRUE(w->DiaryApollo->dbfEncrypt());
  showDay(today_.addDays(-1));
  ASSERT_EQ(w->WPRichText1->toPlainText(), "The secret Zanzibar plan.");
  EXPECT_EQ(print(w->PrintCurrentEntryForwardMerged), "Completed");
  const QStringList pdfs = waitForPdfs(1);
  ASSERT_EQ(pdfs.size(), 1);
  const QString text = RunTool(QStringLiteral("pdftotext"),
                               {QStringLiteral("-raw"), spooled(1), QStringLiteral("-")})
                           .out;
  EXPECT_TRUE(text.contains("The secret Zanzibar plan.")) << text.toStdString();
  EXPECT_TRUE(text.contains("Meet at the harbour.")) << text.toStdString();
  expectOnlyDiaryFiles();
  for (const QString& f : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden)) {
    QFile file(dir_.filePath(f));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("Zanzibar") || bytes.contains("harbour")) << f.toStdString();
  }
}

}  // namespace
