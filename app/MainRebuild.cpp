// The main window's index rebuild command.
#include <exception>
#include <string>

#include "Irebuild.h"
#include "Main.h"
#include "Splash.h"
#include "platform/application.h"
#include "xbase/xbase.h"

void TMainScreen::RebuildIndexes1Click(QObject* Sender) {
  if (!diaryOpen_) return;
  SaveButtonClick(Sender);
  {
    TRebuildInd dialog;
    CentreOverMainScreen(&dialog);
    platform::Application::instance().showModal(dialog);
  }
  if (DiaryApollo->indexName(1).empty()) ReopenWithoutIndex();
  FindDateRecord();
  LoadRichText();
}

void TMainScreen::ReopenWithoutIndex() {
  // Without its index the diary cannot find its days, and a save would add a second
  // record for a day that has one. Opening it again builds the index; when that fails
  // as well, the window shows the diary as one that could not be opened, and nothing
  // more is written to it until the program starts again.
  const std::string filter = DiaryApollo->filter();
  try {
    DiaryTable->close();
  } catch (const std::exception&) {
  }
  if (!OpenDiaryFile()) {
    ShowOpenFailure();
    return;
  }
  try {
    DiaryApollo->setFilter(filter);
  } catch (const std::exception&) {
    // The filter was accepted before; the reopened table has the same fields.
  }
}
