#include "ProgramBody.h"

#include <QApplication>

#include "Main.h"

int ProgramBody(int argc, char** argv) {
  QApplication app(argc, argv);
  MainScreen = new TMainScreen;
  MainScreen->show();
  app.exec();
  delete MainScreen;
  return 0;
}
