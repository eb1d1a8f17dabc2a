#include "Main.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <exception>

#include "Splash.h"
#include "controls/lineshp.h"
#include "controls/ring.h"
#include "controls/shapebp.h"
#include "controls/spdpop.h"
#include "controls/transtxt.h"
#include "platform/application.h"
#include "platform/keypreview.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "richtext/wprichtext.h"
#include "richtext/wptoolbar.h"
#include "xbase/xbase.h"

TMainScreen* MainScreen = nullptr;
QString ShortDateFormat = QStringLiteral("mm/dd/yyyy");

namespace {

const QString kTableName = QStringLiteral("DAYLEAF.DBF");
const QString kIndexName = QStringLiteral("DAYLEAF.CDX");
const QString kHelpName = QStringLiteral("DAYLEAF.HLP");
constexpr int kContentsHelpContext = 1009;

// An error that leaves a handler is shown the way the platform shows an unhandled error:
// a message box with its text, and the program goes on. Catching it here, before it
// unwinds through Qt's own frames, leaves Qt's state intact.
template <class F>
void Guarded(F&& f) {
  platform::guarded(std::forward<F>(f));
}

}  // namespace

QString DateSeparator() { return DateSeparatorOf(QLocale::system()); }

QString DateSeparatorOf(const QLocale& locale) {
  // The locale's short date pattern names its separator between the day, month and
  // year fields; the first character that is not a field letter is it. Spaces only part
  // words (the C locale's "d MMM yyyy"), and a locale that gives no separator of its own
  // takes the C runtime's "/".
  if (locale.language() == QLocale::C) return QStringLiteral("/");
  const QString pattern = locale.dateFormat(QLocale::ShortFormat);
  for (const QChar c : pattern) {
    if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\'')) return QString(c);
  }
  return QStringLiteral("/");
}

QString FormatShortDate(const QDate& date) {
  // The format's fields are Delphi-style: mm month, dd day, yyyy year, "/" the separator.
  QString out;
  const QString sep = DateSeparator();
  const QString& f = ShortDateFormat;
  for (int i = 0; i < f.size();) {
    auto run = [&](QChar c) {
      int n = 0;
      while (i + n < f.size() && f[i + n].toLower() == c) ++n;
      return n;
    };
    const QChar c = f[i].toLower();
    if (c == QLatin1Char('m')) {
      const int n = run(c);
      out += n >= 2 ? QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'))
                    : QString::number(date.month());
      i += n;
    } else if (c == QLatin1Char('d')) {
      const int n = run(c);
      out += n >= 2 ? QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'))
                    : QString::number(date.day());
      i += n;
    } else if (c == QLatin1Char('y')) {
      const int n = run(c);
      out += n >= 3 ? QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
                    : QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
      i += n;
    } else if (f[i] == QLatin1Char('/')) {
      out += sep;
      ++i;
    } else {
      out += f[i];
      ++i;
    }
  }
  return out;
}

TMainScreen::TMainScreen(QWidget* parent) : QMainWindow(parent) {
  DiaryTable = std::make_unique<xbase::TTable>();
  DiaryTable->setExclusive(true);
  DiaryTable->setTableName(kTableName.toStdString());
  DiaryApollo = std::make_unique<xbase::TApollo>(*DiaryTable);
  ApolloEnv1 = std::make_unique<xbase::TApolloEnv>();
  DBMemo1 = std::make_unique<xbase::TDBMemo>(*DiaryTable, "ENTRY");
  CreateComponents();
  WireEvents();
  RingPanel1->installEventFilter(this);
  Pass->installEventFilter(this);
}

TMainScreen::~TMainScreen() {
  if (DiaryTable && DiaryTable->active()) {
    try {
      if (DiaryTable->state() != xbase::TTable::State::Browse) DiaryTable->cancel();
      DiaryTable->close();
    } catch (const std::exception&) {
      // The process is ending; the engine has already flushed every post.
    }
  }
}

bool TMainScreen::HasPendingEdits() const { return SaveButton && !SaveButton->isHidden(); }

void TMainScreen::WireEvents() {
  auto on = [this](QAction* a, void (TMainScreen::*h)(QObject*)) {
    connect(a, &QAction::triggered, this, [this, a, h] { Guarded([&] { (this->*h)(a); }); });
  };
  on(exit1, &TMainScreen::exit1Click);
  on(mnuFind, &TMainScreen::mnuFindClick);
  on(Replace1, &TMainScreen::Replace1Click);
  on(EnterDate1, &TMainScreen::EnterDate1Click);
  on(mnuWrapTexttofitScreen, &TMainScreen::mnuWrapTexttofitScreenClick);
  on(Contents1, &TMainScreen::Contents1Click);
  on(RebuildIndexes1, &TMainScreen::RebuildIndexes1Click);
  on(SpellCheck1, &TMainScreen::SpellCheck1Click);
  on(PrintSetup1, &TMainScreen::PrintSetup1Click);
  on(PrintcurrentEntryOnly, &TMainScreen::PrintcurrentEntryOnlyClick);
  on(PrintCurrentEntryForwardMerged, &TMainScreen::PrintCurrentEntryForwardMergedClick);
  on(PrintCurrentEntryForwardSeperatePages,
     &TMainScreen::PrintCurrentEntryForwardSeperatePagesClick);
  on(About1, &TMainScreen::About1Click);
  on(mnuFindentrycontaining, &TMainScreen::mnuFindentrycontainingClick);
  on(mnuFindNextBig, &TMainScreen::mnuFindNextBigClick);

  auto onClick = [this](auto* button, void (TMainScreen::*h)(QObject*)) {
    using B = std::remove_pointer_t<decltype(button)>;
    connect(button, &B::clicked, this, [this, button, h] { Guarded([&] { (this->*h)(button); }); });
  };
  onClick(SaveButton, &TMainScreen::SaveButtonClick);
  onClick(CancelButton, &TMainScreen::CancelButtonClick);
  onClick(PriorButton, &TMainScreen::PriorButtonClick);
  onClick(NextButton, &TMainScreen::NextButtonClick);
  onClick(ShapeButPop2, &TMainScreen::ShapeButPop2Click);
  onClick(ShapeButPop1, &TMainScreen::ShapeButPop1Click);
  onClick(HideButton, &TMainScreen::HideButtonClick);
  onClick(TransTextButton1, &TMainScreen::TransTextButton1Click);
  onClick(PSpeedButton1, &TMainScreen::PSpeedButton1Click);

  WPRichText1->onChange = [this] { WPRichText1Change(WPRichText1); };
  WPRichText1->onKeyDown = [this](platform::Word& key, platform::ShiftState shift) {
    WPRichText1KeyDown(WPRichText1, key, shift);
  };
  platform::installKeyPreview(this, [this](platform::Word& key, platform::ShiftState shift) {
    Guarded([&] { FormKeyDown(this, key, shift); });
  });
  WirePasswordEvents();
}

// ---------------------------------------------------------------------------------------
// Creation, activation, closing

void TMainScreen::FormCreate() {
  ShortDateFormat = QStringLiteral("mm/dd/yyyy");

  const QSize screen = platform::screenSize();
  resize(610, 450);
  if (screen.height() == 480 && screen.width() == 640) {
    move(0, 0);
  } else {
    // Integer division truncates toward zero, as the layout numbers expect.
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
  }

  // The keyboard starts on the page: the toolbar's font box comes first in the tab order,
  // where the first letters typed would pick a font.
  WPRichText1->setFocus();

  LoadPreferences();
  if (!OpenDiaryFile()) {
    ShowOpenFailure();
    close();  // asks "Exit program?"; Yes ends the program
    return;
  }

  // Before the first load: help still works when today's entry cannot be read.
  platform::Application::instance().setHelpFile(AppFolder() + kHelpName);
  CurrentDate = platform::today();
  RecordExists = false;
  // Behind a shut gate nothing is read: today's entry comes once the password is typed.
  if (!ShutGateAtStartUp()) {
    FindDateRecord();
    LoadRichText();
  }
}

void TMainScreen::ShowOpenFailure() {
  // The page says why there is no diary, so a window kept open after "No" is not a
  // silently empty diary that would accept typing it could never store.
  DateLabel->setText(QStringLiteral("No diary"));
  ShowReasonPage(QStringLiteral("The diary could not be opened."), openError_);
  platform::Application::instance().setHelpFile(AppFolder() + kHelpName);
}

void TMainScreen::ShowReasonPage(const QString& what, const QString& reason) {
  WPRichText1->clearText();
  WPRichText1->setReadOnly(true);
  WPRichText1->loadFromBytes(QStringLiteral("%1\r\n\r\n%2").arg(what, reason).toUtf8());
  WPRichText1->paintNow();
}

void TMainScreen::FormActivate(QObject*) {
  if (PrivacyPanel && PrivacyPanel->isVisible() && Pass) Pass->setFocus();
  if (!activatedOnce_) {
    activatedOnce_ = true;
    // Only once the window is shown does a window manager tell the frame it draws; the
    // design size is the outer size, frame included.
    if (size() == QSize(610, 450)) FitOuterSize(this, QSize(610, 450));
    if (Splashform) {
      Splashform->hide();
      Splashform->deleteLater();
      Splashform = nullptr;
    }
  }
}

void TMainScreen::FormClose(QObject*, TCloseAction& Action) {
  Action = Confirm(QStringLiteral("Exit program?")) ? TCloseAction::caFree : TCloseAction::caNone;
}

void TMainScreen::closeEvent(QCloseEvent* event) {
  TCloseAction action = TCloseAction::caHide;
  Guarded([&] { FormClose(this, action); });
  if (action == TCloseAction::caNone) {
    event->ignore();
    return;
  }
  event->accept();  // the application object ends the program with its main window
}

bool TMainScreen::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) Guarded([&] { FormActivate(this); });
  return QMainWindow::event(e);
}

bool TMainScreen::eventFilter(QObject* watched, QEvent* e) {
  // The page takes its new size from the window's layout only after the window's own
  // resize event, so the layout pass follows the page's size changes: every change of the
  // window's size reaches the page.
  if (watched == RingPanel1 && e->type() == QEvent::Resize) Guarded([&] { FormResize(this); });
  // A password is typed, never an accelerator that missed.
  if (watched == Pass && e->type() == QEvent::KeyPress &&
      platform::isAltChord(*static_cast<QKeyEvent*>(e)))
    return true;
  return QMainWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------
// Pending edits

void TMainScreen::WPRichText1Change(QObject*) {
  // A page that shows why there is no entry has nothing to save.
  if (!diaryOpen_ || dayUnreadable_) return;
  SaveButton->setVisible(true);
  CancelButton->setVisible(true);
}

void TMainScreen::WPRichText1KeyDown(QObject*, platform::Word& Key, platform::ShiftState Shift) {
  if (platform::isExactlyCtrl(Shift) && (Key == 'V' || Key == platform::vk::Delete))
    WPRichText1->changed();
}

void TMainScreen::SaveButtonClick(QObject*) {
  if (!HasPendingEdits() || !diaryOpen_) return;
  SaveRichText();
  LoadRichText();
  SaveButton->setVisible(false);
  CancelButton->setVisible(false);
}

void TMainScreen::CancelButtonClick(QObject*) {
  if (!diaryOpen_) return;
  LoadRichText();
  SaveButton->setVisible(false);
  CancelButton->setVisible(false);
}

// ---------------------------------------------------------------------------------------
// Day navigation

void TMainScreen::NextButtonClick(QObject* Sender) { StepDays(Sender, 1); }

void TMainScreen::PriorButtonClick(QObject* Sender) { StepDays(Sender, -1); }

void TMainScreen::ShapeButPop1Click(QObject* Sender) { ShowEndEntry(Sender, true); }

void TMainScreen::ShapeButPop2Click(QObject* Sender) { ShowEndEntry(Sender, false); }

void TMainScreen::StepDays(QObject* Sender, int days) {
  if (!diaryOpen_) return;
  SaveButtonClick(Sender);
  // The diary ends with the four-digit years; a step past either end stays put.
  const QDate next = CurrentDate.addDays(days);
  if (!IsDiaryDay(next)) return;
  CurrentDate = next;
  FindDateRecord();
  LoadRichText();
}

void TMainScreen::ShowEndEntry(QObject* Sender, bool last) {
  if (!diaryOpen_) return;
  SaveButtonClick(Sender);
  // The day is read from the record's key and sought again, so every day shown has
  // gone through the seek.
  if (last)
    DiaryTable->last();
  else
    DiaryTable->first();
  CurrentDate = STOD(CurrentRecordDateText());
  FindDateRecord();
  LoadRichText();
}

QString TMainScreen::CurrentRecordDateText() const {
  // An empty table has no current record; its date text is empty.
  if (!DiaryTableDATE || (DiaryTable->eof() && DiaryTable->bof())) return QString();
  return QString::fromStdString(DiaryTableDATE->asString());
}

void TMainScreen::FormKeyDown(QObject*, platform::Word& Key, platform::ShiftState Shift) {
  if (!platform::isExactlyCtrl(Shift)) return;
  if (Key == platform::vk::Next)
    NextButtonClick(this);
  else if (Key == platform::vk::Prior)
    PriorButtonClick(this);
}

// ---------------------------------------------------------------------------------------
// Commands that stay on the entry

void TMainScreen::EnterDate1Click(QObject*) {
  WPRichText1->insertText(FormatShortDate(platform::today()) + QLatin1Char(' '));
  WPRichText1->paintNow();
  platform::Application::instance().processMessages();
}

void TMainScreen::mnuFindClick(QObject*) { WPRichText1->showFindDialog(); }

void TMainScreen::Replace1Click(QObject*) { WPRichText1->showReplaceDialog(); }

void TMainScreen::mnuWrapTexttofitScreenClick(QObject*) {
  mnuWrapTexttofitScreen->setChecked(!mnuWrapTexttofitScreen->isChecked());
  WPRichText1->setWordWrap(mnuWrapTexttofitScreen->isChecked());
  WPRichText1->invalidate();
}

void TMainScreen::HideButtonClick(QObject*) { platform::Application::instance().minimize(); }

void TMainScreen::Contents1Click(QObject*) {
  platform::Application::instance().helpContext(kContentsHelpContext);
}

void TMainScreen::exit1Click(QObject* Sender) {
  SaveButtonClick(Sender);
  close();
}

void TMainScreen::TransTextButton1Click(QObject*) { close(); }

// ---------------------------------------------------------------------------------------
// Layout

void TMainScreen::FormResize(QObject*) {
  FitToScreen(this);
  if (!RingPanel1) return;
  const int W = RingPanel1->width();
  const int H = RingPanel1->height();
  const int L = RingPanel1->leftEdge();
  const int R = RingPanel1->rightEdge();
  const int left = L + 15;
  const int width = W - (L + 15) - (R + 5);
  DateLabel->setGeometry(left, 8, width, DateLabel->height());
  TopLine->setGeometry(left, 28, width, TopLine->height());
  BottomLine->setGeometry(left, H - 20, width, BottomLine->height());
  WPRichText1->setGeometry(left, 35, width, H - 35 - 22);
  WPRichText1->cursorToStart();
  WPRichText1->invalidate();
}

namespace {

// Qt forgets a window's maximised state as soon as its size is set from code, so the
// corrections decide on the state once and run the nested pass here, as the resize that
// each correction raises would: first the height, then, in the nested pass, the width.
void FitMaximised(QWidget* window, const QSize& full) {
  const int fullHeight = full.height();
  const int fullWidth = full.width();
  if (window->height() > fullHeight) {
    window->resize(window->width(), fullHeight);
    window->move(window->x(), 0);
    FitMaximised(window, full);
  } else if (window->width() > fullWidth) {
    window->resize(fullWidth, window->height());
    window->move(0, window->y());
  }
}

// The frame a window manager draws around the window; none without one.
QMargins WindowFrame(const QWidget* window) {
  // The offscreen platform only pretends to draw one.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return {};
  const QWindow* handle = window->windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

}  // namespace

void FitToScreen(QWidget* window) {
  if (!(window->windowState() & Qt::WindowMaximized)) return;
  // A window manager maximises a window to its work area less the frame it draws, which
  // is the full-screen client size there: its maximised window already fits. Correcting
  // it from here would measure against the frame of the state before (the manager redraws
  // the frame after the size) and make the window forget that it is maximised, so that
  // restoring it could not give back the size it had.
  if (!WindowFrame(window).isNull()) return;
  FitMaximised(window, platform::fullScreenClientSize());
}

void FitOuterSize(QWidget* window, const QSize& outer) {
  // Without a window manager the window has no frame and its size is the outer size.
  const QMargins frame = WindowFrame(window);
  if (frame.isNull() || window->windowState() != Qt::WindowNoState) return;
  const QRect before = window->frameGeometry();
  window->resize(outer.width() - frame.left() - frame.right(),
                 outer.height() - frame.top() - frame.bottom());
  window->move(before.topLeft());
}
