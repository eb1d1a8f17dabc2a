// The main window's spelling check of the shown entry.
#include <QCoreApplication>

#include <memory>

#include "Main.h"
#include "Spellchk.h"
#include "Splash.h"
#include "platform/application.h"

void TMainScreen::SpellCheck1Click(QObject* /*Sender*/) {
  // Owned by the application, not by the main window; freed here.
  auto dialog = std::make_unique<TSpellCheckDialog>();
  dialog->SetEditor(WPRichText1);
  CentreOverMainScreen(dialog.get());
  platform::Application::instance().showModal(*dialog);
  // A check that ran to the end of the text has posted its own close; it runs before the
  // dialog goes, so that the dialog always closes as itself.
  QCoreApplication::sendPostedEvents(dialog.get(), platform::MessageEvent::eventType());
}
