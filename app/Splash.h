#pragma once
// The splash window, and the small routines that every window of the diary shares.
#include <QString>
#include <QWidget>
#include <cstdint>

class TSplashform : public QWidget {
  Q_OBJECT
 public:
  explicit TSplashform(QWidget* parent = nullptr);
  ~TSplashform() override;
};

// The splash window of start-up; empty once it has been released.
extern TSplashform* Splashform;

// The folder of the executable, always ending in '/'.
QString AppFolder();

// Shows a modal message box (text and caption cut to 255 characters) and answers the id of
// the pressed button.
int ShowMessageBox(const QString& text, const QString& caption, std::uint16_t flags);

// Yes/No question under the caption "Confirm"; true on Yes.
bool Confirm(const QString& text);

// A report to the user under the caption "Information".
void ShowInformation(const QString& text);

// Moves a window over the middle of the main window.
void CentreOverMainScreen(QWidget* control);

// True when another copy of the program runs.
bool AlreadyRunning();

// Takes the program's name "Dayleaf" for this process, for the rest of its life; answers
// true when another process already held it. When the name cannot be used at all the answer
// is false and the program runs unguarded.
bool PrevInstanceExists();
