// Days whose entry the engine cannot read, the ends of the calendar, and errors met while
// the program starts: nothing crashes, no day shows another day's text, nothing is stored
// over a damaged record, and no key is ever stored that is not eight digits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Main.h"
#include "controls/shapebp.h"
#include "diary_fixture.h"
#include "password_fixture.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

// --- damaging one record's entry in the files, as a crash or other software might ---------

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(data), data.size());
}

unsigned le16(const QByteArray& b, int at) {
  return unsigned(std::uint8_t(b[at])) | unsigned(std::uint8_t(b[at + 1])) << 8;
}

// Offset in DAYLEAF.DBF of the memo pointer (ten characters) of the record with the key.
int memoPointerAt(const QByteArray& dbf, const char* key) {
  const int headerLength = int(le16(dbf, 8));
  const int recordLength = int(le16(dbf, 10));
  for (int at = headerLength; at + recordLength <= dbf.size(); at += recordLength)
    if (dbf.mid(at + 1, 8) == key) return at + 9;
  ADD_FAILURE() << "no record " << key;
  return -1;
}

struct EntryDamage {
  const char* name;
  // Changes the table and memo file images; the record's memo pointer starts at pointerAt.
  std::function<void(QByteArray& dbf, QByteArray& fpt, int pointerAt)> apply;
  bool opens = true;  // false: the memo file itself is refused on open
};

void setPointer(QByteArray& dbf, int at, const char* tenChars) {
  dbf.replace(at, 10, QByteArray(tenChars).rightJustified(10, ' '));
}

std::uint32_t blockOf(const QByteArray& dbf, int at) { return dbf.mid(at, 10).trimmed().toUInt(); }

void putBE32(QByteArray& b, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
}

const std::vector<EntryDamage>& damages() {
  static const std::vector<EntryDamage> list = {
      {"memo file cut short inside the entry",
       [](QByteArray& dbf, QByteArray& fpt, int at) {
         fpt.truncate(int(blockOf(dbf, at)) * 64 + 12);
       }},
      {"pointer past the end of the memo file",
       [](QByteArray& dbf, QByteArray&, int at) { setPointer(dbf, at, "999999"); }},
      {"pointer 4294967295",
       [](QByteArray& dbf, QByteArray&, int at) { setPointer(dbf, at, "4294967295"); }},
      {"pointer past 32 bits",
       [](QByteArray& dbf, QByteArray&, int at) { setPointer(dbf, at, "9999999999"); }},
      {"pointer that is not digits",
       [](QByteArray& dbf, QByteArray&, int at) { setPointer(dbf, at, "  12x4 ?? "); }},
      {"pointer into the memo header",
       [](QByteArray& dbf, QByteArray&, int at) { setPointer(dbf, at, "1"); }},
      {"huge length", [](QByteArray& dbf, QByteArray& fpt,
                         int at) { putBE32(fpt, int(blockOf(dbf, at)) * 64 + 4, 0xfffffff0u); }},
      {"length one byte past the end",
       [](QByteArray& dbf, QByteArray& fpt, int at) {
         const int block = int(blockOf(dbf, at)) * 64;
         putBE32(fpt, block + 4, std::uint32_t(fpt.size() - block - 8 + 1));
       }},
      {"garbage memo block header",
       [](QByteArray& dbf, QByteArray& fpt, int at) {
         fpt.replace(int(blockOf(dbf, at)) * 64, 8,
                     QByteArray("\xde\xad\xbe\xef\xde\xad\xbe\xef", 8));
       }},
      {"garbage memo file header",
       [](QByteArray&, QByteArray& fpt, int) { fpt.replace(0, 8, QByteArray(8, '\0')); }, false},
  };
  return list;
}

// A diary in folder holding plain entries for the given days, made as the program makes it.
void writeDiary(const QString& folder, const std::vector<std::pair<QDate, QString>>& entries) {
  platform::setExecutablePathOverride(folder + QStringLiteral("/dayleaf"));
  TMainScreen* w = new TMainScreen;
  MainScreen = w;
  w->FormCreate();
  ASSERT_TRUE(w->DiaryIsOpen());
  for (const auto& [day, text] : entries) {
    w->CurrentDate = day;
    w->FindDateRecord();
    w->LoadRichText();
    w->WPRichText1->insertText(text);
    w->SaveButtonClick(nullptr);
  }
  delete w;
  MainScreen = nullptr;
}

void damage(const QString& folder, const char* key, const EntryDamage& d) {
  const QString dbfPath = folder + QStringLiteral("/DAYLEAF.DBF");
  const QString fptPath = folder + QStringLiteral("/DAYLEAF.FPT");
  QByteArray dbf = readAll(dbfPath), fpt = readAll(fptPath);
  const int at = memoPointerAt(dbf, key);
  ASSERT_GT(at, 0);
  d.apply(dbf, fpt, at);
  writeAll(dbfPath, dbf);
  writeAll(fptPath, fpt);
}

// --- in this process ---------------------------------------------------------------------

class DamagedEntryTest : public DiaryFolderTest {
 protected:
  QString folder() const { return dir_.path(); }
  QString shown() const { return window_->WPRichText1->toPlainText(); }
  QByteArray files() const {
    return readAll(folder() + "/DAYLEAF.DBF") + readAll(folder() + "/DAYLEAF.FPT");
  }
  // A day that cannot be read shows the reason on an empty read-only page and offers
  // nothing to save, whatever the user does there.
  void expectUnreadablePage(const QDate& day, const std::string& what) {
    EXPECT_EQ(window_->CurrentDate, day) << what;
    EXPECT_EQ(window_->DateLabel->text(), QLocale::system().toString(day, QLocale::LongFormat))
        << what;
    EXPECT_TRUE(window_->DayIsUnreadable()) << what;
    EXPECT_TRUE(window_->WPRichText1->isReadOnly()) << what;
    EXPECT_FALSE(shown().contains(QStringLiteral("the day before")))
        << what << ": " << shown().toStdString();
    EXPECT_TRUE(shown().startsWith(QStringLiteral("The entry of this day could not be read.")))
        << what << ": " << shown().toStdString();
    EXPECT_TRUE(shown().contains(QStringLiteral("DAYLEAF")))
        << what << ": the reason names the file";
    EXPECT_FALSE(window_->HasPendingEdits()) << what;

    const QByteArray before = files();
    window_->WPRichText1->insertText(QStringLiteral("typed over the damage"));
    platform::Word ctrlV = 'V';
    window_->WPRichText1KeyDown(window_->WPRichText1, ctrlV, platform::ssCtrl);
    EXPECT_FALSE(window_->HasPendingEdits()) << what << ": Ctrl+V offers no Save here";
    window_->SaveButtonClick(nullptr);
    window_->exit1Click(nullptr);  // saves first; the answer No keeps the window
    EXPECT_EQ(files(), before) << what << ": nothing is stored over the damaged record";
  }
};

const QDate kBefore{2024, 3, 4};
const QDate kDamaged{2024, 3, 5};
const QDate kAfter{2024, 3, 6};

TEST_F(DamagedEntryTest, SteppingOntoAnUnreadableDayShowsItsPageNotTheDayBefore) {
  today_ = kBefore;
  platform::setTodayOverride(today_);
  answer_ = platform::IDNO;  // "Exit program?" is answered No
  for (const EntryDamage& d : damages()) {
    if (!d.opens) continue;
    // The damaged entry is written last, so a memo file cut short loses only its end.
    writeDiary(folder(),
               {{kBefore, "the day before"}, {kAfter, "the day after"}, {kDamaged, "damaged"}});
    damage(folder(), "20240305", d);
    openWindow();
    ASSERT_EQ(shown().toStdString(), "the day before") << d.name;
    boxes_.clear();
    window_->NextButton->click();  // as the user would: the error reaches the box
    ASSERT_EQ(boxes_.size(), 1u) << d.name;
    EXPECT_EQ(boxes_[0].flags, platform::MB_ICONHAND) << d.name;
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("DAYLEAF"))) << d.name;
    boxes_.clear();
    expectUnreadablePage(kDamaged, d.name);

    // The next readable day is an ordinary page again.
    window_->NextButton->click();
    EXPECT_EQ(window_->CurrentDate, kAfter) << d.name;
    EXPECT_EQ(shown().toStdString(), "the day after") << d.name;
    EXPECT_FALSE(window_->WPRichText1->isReadOnly()) << d.name;
    EXPECT_FALSE(window_->DayIsUnreadable()) << d.name;
    window_->WPRichText1->insertText(QStringLiteral("more "));
    EXPECT_TRUE(window_->HasPendingEdits()) << d.name;
    window_->CancelButtonClick(nullptr);
    closeWindow();
    QFile::remove(folder() + "/DAYLEAF.DBF");
    QFile::remove(folder() + "/DAYLEAF.FPT");
    QFile::remove(folder() + "/DAYLEAF.CDX");
  }
}

TEST_F(DamagedEntryTest, FirstEntryAndStartUpOnAnUnreadableDayShowItsPage) {
  today_ = kAfter;
  platform::setTodayOverride(today_);
  answer_ = platform::IDNO;
  writeDiary(folder(), {{kBefore, "the day before"}, {kAfter, "the day after"}});
  damage(folder(), "20240304", damages()[1]);
  openWindow();
  ASSERT_EQ(shown(), QStringLiteral("the day after"));
  window_->ShapeButPop2->click();  // first entry: the damaged one
  ASSERT_EQ(boxes_.size(), 1u);
  boxes_.clear();
  expectUnreadablePage(kBefore, "first entry");

  // Today damaged: the window still comes up, with the box and the page of the reason.
  closeWindow();
  today_ = kBefore;
  platform::setTodayOverride(today_);
  boxes_.clear();
  window_ = new TMainScreen;
  MainScreen = window_;
  platform::Application::instance().createForm(window_);  // as start-up creates it
  ASSERT_EQ(boxes_.size(), 1u) << "the error reaches the standard box";
  EXPECT_EQ(boxes_[0].flags, platform::MB_ICONHAND);
  boxes_.clear();
  expectUnreadablePage(kBefore, "start-up");
}

TEST_F(DamagedEntryTest, OneKeyPressIsOneStepPastAnUnreadableDay) {
  today_ = kBefore;
  platform::setTodayOverride(today_);
  writeDiary(folder(), {{kBefore, "the day before"}, {kDamaged, "damaged"}});
  damage(folder(), "20240305", damages()[2]);
  // The box takes the focus from the window, as a real one does, while the key is on
  // its way up from the editor.
  platform::setMessageBoxHandler(
      [this](const QString& text, const QString& caption, std::uint16_t flags) {
        boxes_.push_back({text, caption, flags});
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
        return platform::IDOK;
      });
  openWindow();
  window_->show();
  QApplication::setActiveWindow(window_);
  window_->WPRichText1->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), window_->WPRichText1);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::ControlModifier);
  QApplication::sendEvent(window_->WPRichText1, &down);
  EXPECT_EQ(window_->CurrentDate, kDamaged);
  EXPECT_EQ(boxes_.size(), 1u);
  window_->WPRichText1->setFocus();
  QKeyEvent up(QEvent::KeyPress, Qt::Key_PageUp, Qt::ControlModifier);
  QApplication::sendEvent(window_->WPRichText1, &up);
  EXPECT_EQ(window_->CurrentDate, kBefore);
  EXPECT_EQ(window_->WPRichText1->toPlainText(), QStringLiteral("the day before"));
}

TEST_F(DamagedEntryTest, ADayWhoseSeekFailsKeepsNoOtherDaysTextAndStoresNothing) {
  openWindow();
  window_->WPRichText1->insertText(QStringLiteral("the day before"));
  window_->SaveButtonClick(nullptr);
  const QByteArray before = files();
  // A day that no key can name, as a command that moves the day might hand over: the
  // seek fails after the day has changed.
  window_->CurrentDate = QDate(10000, 1, 1);
  EXPECT_THROW(window_->FindDateRecord(), std::exception);
  EXPECT_FALSE(window_->RecordExists);
  EXPECT_TRUE(window_->DayIsUnreadable());
  EXPECT_TRUE(window_->WPRichText1->isReadOnly());
  EXPECT_FALSE(shown().contains(QStringLiteral("the day before"))) << shown().toStdString();
  EXPECT_EQ(window_->DateLabel->text(),
            QLocale::system().toString(window_->CurrentDate, QLocale::LongFormat));
  window_->WPRichText1->changed();
  window_->SaveButtonClick(nullptr);
  EXPECT_EQ(files(), before);
  window_->CurrentDate = today_;
  window_->FindDateRecord();
  window_->LoadRichText();
  EXPECT_EQ(shown().toStdString(), "the day before");
  EXPECT_FALSE(window_->WPRichText1->isReadOnly());
}

TEST_F(DamagedEntryTest, DaySteppingStopsAtTheFirstAndLastDayOfTheFourDigitYears) {
  struct Case {
    QDate start;
    bool forward;
    QDate end;
    const char* key;
  } cases[] = {
      {QDate(9999, 12, 30), true, QDate(9999, 12, 31), "99991231"},
      {QDate(1, 1, 2), false, QDate(1, 1, 1), "00010101"},
  };
  for (const Case& c : cases) {
    today_ = c.start;
    platform::setTodayOverride(today_);
    openWindow();
    for (int i = 0; i < 3; ++i) {
      window_->WPRichText1->insertText(QStringLiteral("x"));
      if (c.forward)
        window_->NextButtonClick(nullptr);
      else
        window_->PriorButtonClick(nullptr);
    }
    EXPECT_EQ(window_->CurrentDate, c.end) << c.key;
    EXPECT_EQ(window_->DateLabel->text(), QLocale::system().toString(c.end, QLocale::LongFormat));
    EXPECT_TRUE(boxes_.empty()) << c.key;
    // The entry at the end of the calendar is the last, or the first, entry as it should be.
    window_->CurrentDate = QDate(2024, 3, 5);
    if (c.forward)
      window_->ShapeButPop1Click(nullptr);
    else
      window_->ShapeButPop2Click(nullptr);
    EXPECT_EQ(window_->CurrentDate, c.end) << c.key;
    closeWindow();

    xbase::TTable t;
    t.setTableName("DAYLEAF.DBF");
    t.setDatabaseName(folder().toStdString() + "/");
    t.open();
    std::vector<std::string> keys;
    for (t.first(); !t.eof(); t.next()) keys.push_back(t.stringField("DATE").asString());
    t.close();
    EXPECT_EQ(keys, (std::vector<std::string>{c.start.toString("yyyyMMdd").toStdString(), c.key}))
        << "every stored key is eight digits";
    QFile::remove(folder() + "/DAYLEAF.DBF");
    QFile::remove(folder() + "/DAYLEAF.FPT");
    QFile::remove(folder() + "/DAYLEAF.CDX");
  }
}

class DamagedLockedEntryTest : public PasswordFolderTest {};

TEST_F(DamagedLockedEntryTest, TheRightPasswordOpensTheGateOntoTodaysUnreadablePage) {
  openWindow();
  writeEntries();
  changePassword({}, QStringLiteral("Ab 9"));
  closeWindow();
  // A changed byte in today's sealed entry, the first block after the memo header.
  QByteArray fpt = readAll(file(QStringLiteral("DAYLEAF.FPT")));
  fpt[512 + 40] = char(fpt[512 + 40] ^ 0x55);
  writeAll(file(QStringLiteral("DAYLEAF.FPT")), fpt);
  boxes_.clear();
  EXPECT_TRUE(restartWith(QStringLiteral("Ab 9"))) << "the gate opens";
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].flags, platform::MB_ICONHAND);
  EXPECT_EQ(window_->CurrentDate, today_);
  EXPECT_TRUE(window_->DayIsUnreadable());
  EXPECT_TRUE(window_->WPRichText1->toPlainText().startsWith(
      QStringLiteral("The entry of this day could not be read.")));
  // The other days read as ever.
  window_->PriorButtonClick(nullptr);
  EXPECT_EQ(window_->WPRichText1->toPlainText(), SecretEntries()[1].second);
}

// --- the real program ---------------------------------------------------------------------

// Runs a copy of the built program headless on a diary beside it; its message boxes go to
// a log, each answered with its first button.
class DamagedStartUp : public testing::Test {
 protected:
  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
    platform::setExecutablePathOverride(std::nullopt);
  }
  void start() {
    const QString exe = dir_.filePath(QStringLiteral("dayleaf"));
    QFile::remove(exe);
    ASSERT_TRUE(QFile::copy(QStringLiteral(DAYLEAF_EXECUTABLE), exe));
    QFile::remove(log());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    env.insert(platform::kMessageBoxLogVariable, log());
    program_.setProcessEnvironment(env);
    program_.setProcessChannelMode(QProcess::MergedChannels);
    program_.start(exe, {});
    ASSERT_TRUE(program_.waitForStarted(10000));
  }
  QString log() const { return runtime_.filePath(QStringLiteral("boxes.log")); }
  QByteArray boxes() const { return readAll(log()); }

  QTemporaryDir dir_, runtime_;
  QProcess program_;
};

TEST_F(DamagedStartUp, TodaysUnreadableEntryIsReportedAndTheProgramRunsOn) {
  // The program's today is the clock's; a test that runs across midnight may fail.
  const QDate today = QDate::currentDate();
  const std::string key = today.toString("yyyyMMdd").toStdString();
  for (const EntryDamage& d : damages()) {
    writeDiary(dir_.path(), {{today.addDays(-1), "the day before"}, {today, "today"}});
    damage(dir_.path(), key.c_str(), d);
    start();
    // Start-up is over once the box is written; the program must then still run.
    bool ended = false;
    QDeadlineTimer deadline(20000);
    while (!ended && boxes().isEmpty() && !deadline.hasExpired())
      ended = program_.waitForFinished(20);
    if (d.opens) {
      EXPECT_FALSE(ended || program_.waitForFinished(300))
          << d.name << ": " << program_.readAll().toStdString();
      const QList<QByteArray> fields = boxes().split('\n')[0].split('\t');
      ASSERT_EQ(fields.size(), 3) << d.name << ": " << boxes().toStdString();
      EXPECT_EQ(fields[0], "Dayleaf!") << d.name;
      EXPECT_TRUE(fields[1].contains("DAYLEAF")) << d.name << ": " << fields[1].toStdString();
      EXPECT_EQ(fields[2], "16") << d.name << ": the standard error box";
      program_.kill();
    } else {
      // A memo file refused on open is a diary that cannot be opened: the page says why
      // and the program asks "Exit program?", which the log answers Yes.
      EXPECT_TRUE(ended || program_.waitForFinished(20000)) << d.name;
      EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit) << d.name;
      EXPECT_EQ(program_.exitCode(), 0) << d.name;
      EXPECT_EQ(boxes(), "Confirm\tExit program?\t36\n") << d.name;
    }
    program_.waitForFinished(5000);
    for (const char* f : {"DAYLEAF.DBF", "DAYLEAF.FPT", "DAYLEAF.CDX"})
      QFile::remove(dir_.filePath(QLatin1String(f)));
  }
}

}  // namespace
