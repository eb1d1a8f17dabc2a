#include "ProgramBody.h"

#include <QApplication>
#include <memory>

#include "Main.h"
#include "Splash.h"
#include "platform/application.h"
#include "platform/printer.h"

void RemoveRenderingPrinter() {
  try {
    platform::Printer& printer = platform::Printer::instance();
    QStringList& list = printer.printers();
    if (list.size() == 1 && list.at(0).contains(QLatin1String("Rendering"), Qt::CaseSensitive))
      printer.erase(0);
  } catch (...) {
    // Start-up goes on with the list as it stands.
  }
}

namespace {

void StartAndRun() {
  RemoveRenderingPrinter();

  if (AlreadyRunning()) {
    ShowInformation(QStringLiteral("Dayleaf! is already running"));
    return;
  }

  platform::Application& app = platform::Application::instance();
  // The splash is only a greeting: the diary starts without it.
  platform::guarded([&] {
    Splashform = new TSplashform;
    Splashform->show();
    WaitUntilShown(*Splashform);
    app.processMessages();
  });

  app.setTitle(QStringLiteral("Dayleaf!"));
  app.createForm(MainScreen);  // reports an error of the creation handler itself

  app.run();
}

}  // namespace

int ProgramBody(int argc, char** argv) {
  // Tests run the body inside an application of their own.
  std::unique_ptr<platform::GuiApplication> qtApp;
  if (!QApplication::instance()) qtApp = std::make_unique<platform::GuiApplication>(argc, argv);

  // Start-up runs outside the message loop, where no handler's guard reaches: an error
  // here is reported like one in any handler instead of ending the process unseen, and
  // the process still ends with 0.
  platform::guarded([] { StartAndRun(); });

  // A splash the main window never released goes with the application.
  delete Splashform;
  Splashform = nullptr;
  return 0;
}
