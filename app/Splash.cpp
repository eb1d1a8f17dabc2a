#include "Splash.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>

#include "Main.h"
#include "platform/instancelock.h"
#include "platform/messagebox.h"
#include "platform/system.h"

TSplashform* Splashform = nullptr;

TSplashform::TSplashform(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Splashform"));
  setFixedSize(385, 242);
  auto* title = new QLabel(QStringLiteral("Dayleaf!"), this);
  title->setObjectName(QStringLiteral("LabelEffect1"));
  QFont font(QStringLiteral("Times New Roman"));
  font.setPixelSize(64);
  font.setBold(true);
  font.setItalic(true);
  title->setFont(font);
  title->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

TSplashform::~TSplashform() = default;

QString AppFolder() {
  QString folder = platform::executablePath();
  folder.truncate(folder.lastIndexOf(QLatin1Char('/')) + 1);
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

namespace {

// The first 255 characters; a character made of two UTF-16 units is never split.
QString cut255(const QString& s) {
  if (s.size() <= 255) return s;
  qsizetype n = 255;
  if (s.at(n - 1).isHighSurrogate()) --n;
  return s.left(n);
}

}  // namespace

int ShowMessageBox(const QString& text, const QString& caption, std::uint16_t flags) {
  return platform::messageBox(cut255(text), cut255(caption), flags);
}

bool Confirm(const QString& text) {
  return ShowMessageBox(text, QStringLiteral("Confirm"),
                        platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

void ShowInformation(const QString& text) {
  ShowMessageBox(text, QStringLiteral("Information"), platform::MB_OK | platform::MB_ICONINFORMATION);
}

void CentreOverMainScreen(QWidget* control) {
  if (!control || !MainScreen) return;
  const QRect main = MainScreen->frameGeometry();
  const QRect own = control->frameGeometry();
  // Integer division truncates toward zero, as the placement wants.
  const int left = main.left() + (main.width() - own.width()) / 2;
  const int top = main.top() + (main.height() - own.height()) / 2;
  control->move(left, top);
}

bool AlreadyRunning() { return PrevInstanceExists(); }

bool PrevInstanceExists() {
  auto lock = std::make_unique<platform::InstanceLock>(QStringLiteral("Dayleaf"));
  switch (lock->state()) {
    case platform::InstanceLock::State::Acquired: {
      // Held until the process ends; the system lets go of it then, however it ends.
      static std::unique_ptr<platform::InstanceLock> held;
      held = std::move(lock);
      return false;
    }
    case platform::InstanceLock::State::HeldElsewhere:
      return true;
    case platform::InstanceLock::State::Failed:
      return false;
  }
  return false;
}
