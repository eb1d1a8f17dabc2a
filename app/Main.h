#pragma once
// The main window: one day's entry under its long date.
#include <QMainWindow>

class TMainScreen : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainScreen(QWidget* parent = nullptr);
  ~TMainScreen() override;
};

// The program-wide reference to the main window; set before its creation handler runs.
extern TMainScreen* MainScreen;
