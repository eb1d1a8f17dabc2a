// The main window's print commands: printer setup and the three print runs, each carried
// out by a print status window.
#include <memory>

#include "Main.h"
#include "Prnstat.h"
#include "Splash.h"
#include "platform/application.h"
#include "platform/printer.h"

namespace {

// No printer to print on or set up: the user hears so, after the edits have been saved.
bool PrinterInstalled() {
  if (!platform::Printer::instance().printers().isEmpty()) return true;
  ShowInformation(QStringLiteral("No printers installed"));
  return false;
}

}  // namespace

void TMainScreen::PrintcurrentEntryOnlyClick(QObject* Sender) {
  SaveButtonClick(Sender);
  if (PrinterInstalled()) PrintReport(QStringLiteral("CURRENTONLY"));
}

void TMainScreen::PrintCurrentEntryForwardMergedClick(QObject* Sender) {
  SaveButtonClick(Sender);
  if (PrinterInstalled()) PrintReport(QStringLiteral("MULTIPLEMERGE"));
}

void TMainScreen::PrintCurrentEntryForwardSeperatePagesClick(QObject* Sender) {
  SaveButtonClick(Sender);
  if (PrinterInstalled()) PrintReport(QStringLiteral("MULTIPLESEPARATE"));
}

void TMainScreen::PrintSetup1Click(QObject* Sender) {
  SaveButtonClick(Sender);
  if (PrinterInstalled()) platform::Printer::instance().runSetupDialog(this);
}

void TMainScreen::PrintReport(const QString& mode) {
  // A window without its diary has no entries to print.
  if (!DiaryIsOpen()) return;
  {
    auto form = std::make_unique<TPrintStatusForm>();
    CentreOverMainScreen(form.get());
    form->PrintMode = mode;
    platform::Application::instance().showModal(*form);
  }
  // The run has moved the table to other records: the current day is sought and its
  // entry reloaded from the table.
  FindDateRecord();
  LoadRichText();
}
