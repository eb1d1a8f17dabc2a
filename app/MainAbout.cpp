// The main window's About box.
#include "Main.h"
#include "Splash.h"
#include "controls/shapebp.h"
#include "platform/application.h"

void TMainScreen::About1Click(QObject*) {
  // Each use has its own window, centred on the screen by itself, not over this one.
  TSplashform about;
  about.OKbutton->setVisible(true);
  platform::Application::instance().showModal(about);
}
