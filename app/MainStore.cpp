// The diary store: the table in the program folder and the moves of one day's entry
// between it and the editors.
//
// Entries move between the memo field and an editor in memory. Passing them through a
// file in the program folder would put every decrypted entry on disk in the clear.
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStringList>

#include <exception>
#include <stdexcept>
#include <vector>

#include "Main.h"
#include "Splash.h"
#include "controls/transtxt.h"
#include "platform/application.h"
#include "platform/system.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {
const char* const kTableFile = "DAYLEAF.DBF";
}  // namespace

std::string TMainScreen::DateKey(const QDate& d) const {
  // A key is always eight digits: a day outside the four-digit years would be stored
  // under a key that sorts among other days' keys and that no seek for a date finds.
  if (!IsDiaryDay(d)) throw xbase::Error("The diary holds the days of the years 1 to 9999 only.");
  return d.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

bool IsDiaryDay(const QDate& d) { return d.isValid() && d >= kFirstDiaryDay && d <= kLastDiaryDay; }

namespace {
// The diary's own structure: a table of other fields would cut entries or dates on save.
QString NotADiaryReason(const std::vector<xbase::TTable::FieldInfo>& fields) {
  const bool fits = fields.size() == 2 && fields[0].name == "DATE" && fields[0].type == 'C' &&
                    fields[0].width == 8 && fields[1].name == "ENTRY" && fields[1].type == 'M';
  if (fits) return {};
  QStringList have;
  for (const auto& f : fields) {
    QString one = QString::fromStdString(f.name) + QLatin1Char(' ') + QLatin1Char(f.type);
    if (f.type != 'M') one += QStringLiteral("(%1)").arg(f.width);
    have << one;
  }
  return QStringLiteral(
             "%1 is not a diary table: its fields are %2, where a diary has DATE C(8) and ENTRY "
             "M. It was left as it is; move it out of the folder to start a new diary here.")
      .arg(QLatin1String(kTableFile), have.join(QStringLiteral(", ")));
}
}  // namespace

bool TMainScreen::OpenDiaryFile() {
  const QString folder = AppFolder();
  openError_.clear();
  diaryOpen_ = false;
  DiaryTable->setTableName(kTableFile);
  DiaryTable->setDatabaseName(folder.toStdString());
  // The table is found whatever the case of its name; a file of its name that cannot
  // be opened (a link to nothing, two spellings) is reported by the open, never
  // replaced by a new table.
  if (!DiaryTable->exists()) {
    if (!CreateDiaryTable()) {
      if (openError_.isEmpty())
        openError_ = QStringLiteral("The table %1 could not be created in %2.")
                         .arg(QLatin1String(kTableFile), folder);
      return false;
    }
  }
  try {
    DiaryTable->open();
    const QString notADiary = NotADiaryReason(DiaryTable->fieldList());
    if (!notADiary.isEmpty()) throw std::runtime_error(notADiary.toStdString());
    DiaryTableDATE = &DiaryTable->stringField("DATE");
    DiaryTableENTRY = &DiaryTable->memoField("ENTRY");
    // Also when the index file exists but had to be set aside as damaged.
    if (DiaryApollo->tagArea("DATE") == 0) CreateDiaryIndex();
    DiaryApollo->setOrder(1);
    ApolloEnv1->setDeleted(true);
    diaryOpen_ = true;
  } catch (const std::exception& e) {
    openError_ = QString::fromUtf8(e.what());
    try {
      if (DiaryTable->active()) DiaryTable->close();
    } catch (const std::exception&) {
    }
    DiaryTableDATE = nullptr;
    DiaryTableENTRY = nullptr;
    return false;
  }
  // What the open mended in the files (a record cut short by a power cut) is told once.
  for (const std::string& note : DiaryTable->openNotes())
    ShowInformation(QString::fromUtf8(note.c_str()));
  return true;
}

bool TMainScreen::CreateDiaryTable() {
  const std::string path = (AppFolder() + QLatin1String(kTableFile)).toStdString();
  // Engine failures here carry the reason the user needs (an unwritable folder, a full
  // disk); they are kept for the page instead of ending the program.
  try {
    // A refusal names its reason too: a memo file without its table is never replaced.
    if (!DiaryApollo->createNew(path, 2, 2)) {
      openError_ = QString::fromStdString(DiaryApollo->lastError());
      return false;
    }
    DiaryApollo->createField("DATE", "C", 8, 0);
    DiaryApollo->createField("ENTRY", "M", 10, 0);
    if (!DiaryApollo->createExec()) {
      openError_ = QString::fromStdString(DiaryApollo->lastError());
      return false;
    }
  } catch (const std::exception& e) {
    openError_ = QString::fromUtf8(e.what());
    return false;
  }
  return DiaryTable->exists();
}

void TMainScreen::CreateDiaryIndex() { DiaryApollo->indexOn("", "DATE", "date", 0, false, ""); }

void TMainScreen::FindDateRecord() {
  if (!diaryOpen_) return;
  try {
    const std::string key = DateKey(CurrentDate);
    DiaryApollo->setOrder(1);
    RecordExists = DiaryApollo->seek(key);
  } catch (const std::exception& e) {
    // The day has changed but its record is unknown: the page must not keep the day
    // shown before, and a save must not write into whatever record the failed seek left
    // current.
    RecordExists = false;
    SetDateCaption();
    ShowUnreadableDay(QString::fromUtf8(e.what()));
    throw;
  }
  SetDateCaption();
}

void TMainScreen::SetDateCaption() {
  DateLabel->setText(QLocale::system().toString(CurrentDate, QLocale::LongFormat));
}

void TMainScreen::LoadRichText() {
  if (!diaryOpen_) return;
  // A day without record shows nothing: after a failed seek the data set stands on some
  // other day's record.
  std::string text;
  try {
    text = RecordExists ? DBMemo1->text() : Memo1->toPlainText().toStdString();
  } catch (const std::exception& e) {
    // The page must not keep the day shown before under this day's date, where a save
    // would store it as this day's entry. The error still reaches the user's box.
    ShowUnreadableDay(QString::fromUtf8(e.what()));
    throw;
  }
  if (dayUnreadable_) {
    dayUnreadable_ = false;
    WPRichText1->setReadOnly(false);
  }
  WPRichText1->clearText();
  WPRichText1->loadFromBytes(QByteArray::fromStdString(text));
  WPRichText1->paintNow();
  WPRichText1->setFocus();  // whatever was clicked to get here, typing goes on the page
}

void TMainScreen::ShowUnreadableDay(const QString& reason) {
  // Read-only until another load succeeds: nothing typed here could be stored without
  // replacing the damaged record, which an index rebuild may still recover.
  dayUnreadable_ = true;
  ShowReasonPage(QStringLiteral("The entry of this day could not be read."), reason);
  SaveButton->setVisible(false);
  CancelButton->setVisible(false);
}

void TMainScreen::SaveRichText() {
  // The page of an unreadable day shows the reason, not the day's entry.
  if (!diaryOpen_ || dayUnreadable_) return;
  const bool empty = WPRichText1->isEmptyText();
  const std::string key = DateKey(CurrentDate);
  try {
    if (RecordExists && empty) {
      DiaryTable->edit();
      DiaryTableDATE->setAsString("");
      DBMemo1->loadText(Memo1->toPlainText().toStdString());
      DiaryTable->post();
      DiaryTable->deleteRecord();
      RecordExists = false;
    } else if (RecordExists) {
      DiaryTable->edit();
      DiaryTableDATE->setAsString(key);
      DBMemo1->loadText(WPRichText1->saveToBytes().toStdString());
      DiaryTable->post();
    } else if (!empty) {
      // One post for the new record: a save cut short then leaves no blank record behind.
      DiaryTable->append();
      DiaryTableDATE->setAsString(key);
      DBMemo1->loadText(WPRichText1->saveToBytes().toStdString());
      DiaryTable->post();
      DiaryTable->refresh();
      RecordExists = true;
    }
  } catch (...) {
    // Never leave a half-made record in edit or append state, where a later post could
    // write it into another day's record; the editor keeps the text for another try.
    try {
      if (DiaryTable->state() == xbase::TTable::State::Edit ||
          DiaryTable->state() == xbase::TTable::State::Insert)
        DiaryTable->cancel();
    } catch (const std::exception&) {
    }
    throw;
  }
  platform::Application::instance().processMessages();
}

void TMainScreen::LoadRichTextAllPurp() {
  WPRichTextAllPurpose->clearText();
  if (!diaryOpen_) return;
  if (DiaryTableDATE->asString().empty()) return;
  const std::string text = DBMemo1->text();
  WPRichTextAllPurpose->clearText();
  WPRichTextAllPurpose->loadFromBytes(QByteArray::fromStdString(text));
  WPRichTextAllPurpose->paintNow();
}

QDate TMainScreen::STOD(const QString& key) const {
  const QDate fallback = platform::today();
  auto part = [&key](int from, int len, int& out) {
    if (key.size() < from + len) return false;
    int v = 0;
    for (int i = from; i < from + len; ++i) {
      const QChar c = key[i];
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
      v = v * 10 + (c.unicode() - '0');
    }
    out = v;
    return true;
  };
  int y = 0, m = 0, d = 0;
  if (!part(0, 4, y) || !part(4, 2, m) || !part(6, 2, d)) return fallback;
  // Year 0 is no calendar year of the platform's date type.
  if (y < 1 || !QDate::isValid(y, m, d)) return fallback;
  return QDate(y, m, d);
}
