#include "Main.h"

TMainScreen* MainScreen = nullptr;

TMainScreen::TMainScreen(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Day Leaf"));
}

TMainScreen::~TMainScreen() = default;
