// The main window's moves to a chosen day: the date selector and the search for a text
// across every entry.
#include <QAction>
#include <QLineEdit>

#include <memory>
#include <string>

#include "Datesel.h"
#include "Lookfor.h"
#include "Main.h"
#include "Splash.h"
#include "platform/application.h"
#include "platform/calendar.h"
#include "richtext/textsearch.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

void TMainScreen::PSpeedButton1Click(QObject* Sender) {
  if (!diaryOpen_) return;
  const auto selector = std::make_unique<TDateSelector>();
  CentreOverMainScreen(selector.get());
  selector->Calendar->setCalendarDate(CurrentDate);
  if (platform::Application::instance().showModal(*selector) != platform::mrOk) return;
  // The pending edits belong to the day still shown: save them before it changes.
  SaveButtonClick(Sender);
  CurrentDate = selector->Calendar->calendarDate();
  FindDateRecord();
  LoadRichText();
}

void TMainScreen::mnuFindentrycontainingClick(QObject* Sender) {
  if (!diaryOpen_) return;
  SaveButtonClick(Sender);
  QString text;
  int result = platform::mrCancel;
  {
    TLookForAll dialog;
    CentreOverMainScreen(&dialog);
    result = platform::Application::instance().showModal(dialog);
    text = dialog.LookForText->text();
  }
  // The text is searched for as typed: blanks are text too.
  if (result == platform::mrOk && !text.isEmpty()) {
    DiaryTable->first();
    SearchText = text;
    SearchFound = false;
    ScanForSearchText();
    ShowSearchResult(QStringLiteral("No matches"));
  }
  FindDateRecord();
  LoadRichText();
}

void TMainScreen::mnuFindNextBigClick(QObject* Sender) {
  if (!diaryOpen_) return;
  SaveButtonClick(Sender);
  // The scan goes on after the shown day's record. Seeking it again puts the table there
  // whatever the save did; a day without record leaves the table at its end, where the
  // scan finds nothing.
  FindDateRecord();
  DiaryTable->next();
  SearchFound = false;
  ScanForSearchText();
  ShowSearchResult(QStringLiteral("No more matches"));
  FindDateRecord();
  LoadRichText();
}

void TMainScreen::ShowSearchResult(const QString& noMatch) {
  mnuFindNextBig->setEnabled(SearchFound);
  if (SearchFound)
    CurrentDate = STOD(CurrentRecordDateText());
  else
    ShowInformation(noMatch);
}

void TMainScreen::ScanForSearchText() {
  try {
    ScanEntries();
  } catch (...) {
    // The scan stopped on the record it could not read. The day shown gets its own record
    // back before the error is reported, or its next save would go to that record.
    SearchFound = false;
    FindDateRecord();
    throw;
  }
}

void TMainScreen::ScanEntries() {
  // Moving an entry into the hidden editor costs far more than reading its text, so every
  // entry is first read without building a document, by the editor's own reader and find
  // rules; only an entry that holds the text goes into the editor, whose find decides.
  while (!DiaryTable->eof()) {
    const bool blank = DiaryTableDATE->asString().empty();  // loads as an empty editor
    const std::string memo = blank ? std::string() : DBMemo1->text();
    if (richtext::entryContains(QByteArray::fromRawData(memo.data(), qsizetype(memo.size())),
                                SearchText)) {
      LoadRichTextAllPurp();
      if (WPRichTextAllPurpose->findText(SearchText)) {
        SearchFound = true;
        return;
      }
    }
    DiaryTable->next();
  }
}
