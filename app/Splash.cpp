#include "Splash.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <QPainter>
#include <QPalette>
#include <memory>

#include "Main.h"
#include "controls/lbleffct.h"
#include "controls/pictures.h"
#include "controls/shapebp.h"
#include "platform/color.h"
#include "platform/instancelock.h"
#include "platform/messagebox.h"
#include "platform/system.h"

TSplashform* Splashform = nullptr;

namespace {

// The window is borderless and stays on top of the other windows, for the splash and the
// About box alike; its flags are set here and nowhere else.
constexpr Qt::WindowFlags kSplashWindowFlags =
    Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

// The panel that fills the window: a single-line border, a raised outer bevel, a band
// of the face colour and a lowered inner bevel.
class TSplashPanel : public QWidget {
 public:
  explicit TSplashPanel(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    constexpr int kBorderWidth = 5;
    QPainter p(this);
    const QColor light = platform::toQColor(platform::clBtnHighlight);
    const QColor dark = platform::toQColor(platform::clBtnShadow);
    auto bevel = [&p](QRect r, const QColor& topLeft, const QColor& bottomRight) {
      p.setPen(topLeft);
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(bottomRight);
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
    };
    QRect r = rect();
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
    bevel(r, light, dark);
    r.adjust(1 + kBorderWidth, 1 + kBorderWidth, -1 - kBorderWidth, -1 - kBorderWidth);
    bevel(r, dark, light);
  }
};

QFont timesBoldItalic(int pixels) {
  QFont f(QStringLiteral("Times New Roman"));
  f.setPixelSize(pixels);
  f.setBold(true);
  f.setItalic(true);
  return f;
}

// The lettering of the window's three titles: black on a grey shadow, drawn on the panel.
controls::TLabelEffect* effectLabel(QWidget* parent, const char* name, QRect place,
                                    const QString& caption, int pixels) {
  auto* l = new controls::TLabelEffect(parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(place);
  // In the order a stored form applies them: the shadow colour makes the scheme custom
  // before the text scheme takes over.
  l->SetColourShadow(platform::clGray);
  l->SetColourScheme(controls::TColourScheme::csText);
  l->setFont(timesBoldItalic(pixels));
  l->SetFontColor(platform::clBlack);
  l->SetCaption(caption);
  l->SetTransparent(true);
  return l;
}

}  // namespace

TSplashform::TSplashform(QWidget* parent) : QDialog(parent, kSplashWindowFlags) {
  CreateComponents();
  FormCreate();
}

void TSplashform::CreateComponents() {
  setObjectName(QStringLiteral("Splashform"));
  setFixedSize(385, 242);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  setFont(font);

  Panel1 = new TSplashPanel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(rect());

  LabelEffect1 =
      effectLabel(Panel1, "LabelEffect1", {7, 7, 367, 69}, QStringLiteral("Dayleaf!"), 64);
  LabelEffect1->SetAlignment(controls::TAlignment::taCenter);
  LabelEffect3 =
      effectLabel(Panel1, "LabelEffect3", {221, 84, 95, 25}, QStringLiteral("for Windows"), 16);
  // The version sits flat on the panel: every layer under the face.
  LabelEffect2 = new controls::TLabelEffect(Panel1);
  LabelEffect2->setObjectName(QStringLiteral("LabelEffect2"));
  LabelEffect2->setGeometry(135, 120, 112, 22);
  LabelEffect2->SetDepthHighlight(0);
  LabelEffect2->SetDepthShadow(0);
  LabelEffect2->SetDirectionHighlight(controls::TEffectDirection::edNone);
  LabelEffect2->SetEffectStyle(controls::TEffectStyle::esCustom);
  LabelEffect2->SetColourShadow(platform::clGray);
  LabelEffect2->SetColourScheme(controls::TColourScheme::csText);
  LabelEffect2->setFont(timesBoldItalic(16));
  LabelEffect2->SetFontColor(platform::clBlack);
  LabelEffect2->SetCaption(QStringLiteral("Version " DAYLEAF_VERSION));
  LabelEffect2->SetTransparent(true);

  Label32 = new QLabel(QStringLiteral("32-bit version for Windows 95"), Panel1);
  Label32->setObjectName(QStringLiteral("Label32"));
  Label32->setGeometry(106, 141, 163, 14);
  QFont small(QStringLiteral("Arial"));
  small.setPixelSize(11);
  small.setBold(true);
  Label32->setFont(small);
  QPalette red = Label32->palette();
  red.setColor(QPalette::WindowText, platform::toQColor(platform::clRed));
  Label32->setPalette(red);
  Label32->hide();

  OKbutton = new controls::TShapeButPop(Panel1);
  OKbutton->setObjectName(QStringLiteral("OKbutton"));
  OKbutton->setGeometry(293, 186, 64, 39);
  controls::setOkButtonPictures(*OKbutton);
  OKbutton->hide();
  connect(OKbutton, &controls::TShapeButPop::clicked, this, [this] { OKbuttonClick(OKbutton); });

  // Centred on the screen by itself, wherever the main window is.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

void WaitUntilShown(QWidget& window) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 1000) {
    const QWindow* handle = window.windowHandle();
    if (!window.isVisible() || (handle && handle->isExposed())) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

void TSplashform::FormCreate() { Label32->setVisible(true); }

void TSplashform::OKbuttonClick(QObject*) { close(); }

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
  ShowMessageBox(text, QStringLiteral("Information"),
                 platform::MB_OK | platform::MB_ICONINFORMATION);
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
