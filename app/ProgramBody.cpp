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

int ProgramBody(int argc, char** argv) {
  // Tests run the body inside an application of their own.
  std::unique_ptr<platform::GuiApplication> qtApp;
  if (!QApplication::instance()) qtApp = std::make_unique<platform::GuiApplication>(argc, argv);

  RemoveRenderingPrinter();

  if (AlreadyRunning()) {
    ShowInformation(QStringLiteral("Dayleaf! is already running"));
    return 0;
  }

  platform::Application& app = platform::Application::instance();
  Splashform = new TSplashform;
  Splashform->show();
  app.processMessages();

  app.setTitle(QStringLiteral("Dayleaf!"));
  app.createForm(MainScreen);

  app.run();

  // A splash the main window never released goes with the application.
  delete Splashform;
  Splashform = nullptr;
  return 0;
}
