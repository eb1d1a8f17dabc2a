#pragma once
// The splash window, and the small routines that every window of the diary shares.
#include <QDialog>
#include <QString>
#include <QWidget>
#include <cstdint>

class QLabel;
namespace controls {
class TLabelEffect;
class TShapeButPop;
}  // namespace controls

// The program's name in effect lettering, shown while the main window starts and, with its
// OK button, as the About box.
class TSplashform : public QDialog {
  Q_OBJECT
 public:
  explicit TSplashform(QWidget* parent = nullptr);
  ~TSplashform() override;

  QWidget* Panel1 = nullptr;
  controls::TLabelEffect* LabelEffect1 = nullptr;
  controls::TLabelEffect* LabelEffect3 = nullptr;
  controls::TLabelEffect* LabelEffect2 = nullptr;
  QLabel* Label32 = nullptr;
  controls::TShapeButPop* OKbutton = nullptr;

  void FormCreate();
  void OKbuttonClick(QObject* Sender);

 private:
  void CreateComponents();
};

// Waits, for a second at most, until the display has mapped a window that has just been
// shown: only then can the pending messages paint it. Without the wait the main window
// would be created, and the splash released, before the splash was ever drawn.
void WaitUntilShown(QWidget& window);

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
