#include "Prnstat.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <exception>
#include <stdexcept>

#include "FormFonts.h"
#include "Main.h"
#include "Splash.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/printer.h"
#include "platform/system.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

const QString kModeCurrentOnly = QStringLiteral("CURRENTONLY");
const QString kModeMerge = QStringLiteral("MULTIPLEMERGE");
const QString kModeSeparate = QStringLiteral("MULTIPLESEPARATE");
const QString kMergedTitle = QStringLiteral("Diary Entries");

// A day whose record is there but whose entry cannot be read (a damaged memo, a wrong
// key). The run stops at it: printing on would put a gap in the printout, or worse, the
// text still held from the day before.
struct UnreadableEntry {
  QDate day;
  QString reason;
};

QString LongDate(const QDate& day) { return QLocale::system().toString(day, QLocale::LongFormat); }

TWPRichText* PrintEditor(QWidget* parent, const char* name) {
  auto* e = new TWPRichText(parent);
  e->setObjectName(QLatin1String(name));
  e->setFont(ArialPx(13));
  e->setScrollBars(TScrollStyle::ssNone);
  e->language = TWPLanguage::twpGerman;
  e->setGeometry(0, 0, 185, 89);
  e->setVisible(false);
  return e;
}

// The print editors never need to undo; a merged run over years of entries would
// otherwise keep every append twice in memory.
void ClearForPrinting(TWPRichText* editor) {
  editor->clearText();
  editor->document()->setUndoRedoEnabled(false);
}

}  // namespace

TPrintStatusForm::TPrintStatusForm(QWidget* parent) : QDialog(parent) {
  CreateComponents();
  FormCreate(this);
}

TPrintStatusForm::~TPrintStatusForm() = default;

void TPrintStatusForm::CreateComponents() {
  setObjectName(QStringLiteral("PrintStatusForm"));
  setWindowTitle(QStringLiteral("Print Status"));
  // A dialog frame without title-bar buttons: the window's own button is the only way out.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(ArialPx(11));
  setFixedSize(307, 154);

  printerstatus = new QLabel(QStringLiteral("printerstatus"), this);
  printerstatus->setObjectName(QStringLiteral("printerstatus"));
  printerstatus->setGeometry(29, 22, 259, 50);
  printerstatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  printerstatus->setWordWrap(true);

  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setGeometry(109, 104, 89, 33);
  CancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  CancelButton->setAutoDefault(false);
  connect(CancelButton, &QPushButton::clicked, this, [this] {
    if (buttonIsOK_)
      accept();
    else
      CancelButtonClick(CancelButton);
  });

  WPRichTextAllPurpose = PrintEditor(this, "WPRichTextAllPurpose");
  WPRichTextAllPurpose->onPrintHeader = [this](TWPRichText* s, QPainter* c, int x, int y, int w,
                                               int h, int page, int line) {
    WPRichTextAllPurposePrintHeader(s, c, x, y, w, h, page, line);
  };
  WPRichTextAllPurpose->onPrintFooter = [this](TWPRichText* s, QPainter* c, int x, int y, int w,
                                               int h, int page, int line) {
    WPRichTextAllPurposePrintFooter(s, c, x, y, w, h, page, line);
  };
  WPRichTextLoader = PrintEditor(this, "WPRichTextLoader");

  CancelButton->setFocus();
}

void TPrintStatusForm::FormCreate(QObject*) {
  Cancelled = false;
  printerstatus->setText(QStringLiteral("Printing"));
}

void TPrintStatusForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Showing is the window's activation: the run starts as soon as the window is up and
  // the modal wait has begun, whether or not a window manager ever activates it.
  QTimer::singleShot(0, this, [this] { Activate(); });
}

bool TPrintStatusForm::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && !activated_) Activate();
  return QDialog::event(e);
}

void TPrintStatusForm::Activate() {
  try {
    FormActivate(this);
  } catch (const std::exception& e) {
    // The run ends where the error arose; the window stays for its button.
    WPRichTextAllPurpose->setVisible(false);
    ShowMessageBox(QString::fromUtf8(e.what()), platform::Application::instance().title(),
                   platform::MB_OK | platform::MB_ICONHAND);
  }
}

void TPrintStatusForm::FormActivate(QObject*) {
  // Activations after the first (the user switching back to the program) must not print
  // everything again.
  if (activated_) return;
  activated_ = true;
  if (PrintMode == kModeCurrentOnly) {
    StartDate = MainScreen->CurrentDate;
    EndDate = MainScreen->CurrentDate;
    PrintCurrentEntryForwardSeperate();
  } else if (PrintMode == kModeMerge) {
    StartDate = MainScreen->CurrentDate;
    PrintCurrentEntryForwardMerged();
  } else if (PrintMode == kModeSeparate) {
    StartDate = MainScreen->CurrentDate;
    EndDate = platform::today();
    PrintCurrentEntryForwardSeperate();
  }
}

QByteArray TPrintStatusForm::ReadEntry(const QDate& day) {
  try {
    xbase::TApollo& apollo = *MainScreen->DiaryApollo;
    apollo.setOrder(1);
    if (!apollo.seek(MainScreen->DateKey(day))) return {};
    return QByteArray::fromStdString(MainScreen->DBMemo1->text());
  } catch (const std::exception& e) {
    throw UnreadableEntry{day, QString::fromUtf8(e.what())};
  }
}

void TPrintStatusForm::PrintDocument() {
  const bool ok = platform::Printer::instance().printJob(
      PrintTitle, [this](QPrinter& printer) { return WPRichTextAllPurpose->print(printer); });
  if (!ok) throw std::runtime_error("The printer could not start the print job.");
}

void TPrintStatusForm::StopAtUnreadableEntry(const QDate& day, const QString& reason) {
  // Nothing of the run stays in the window's editors, and the user learns which day
  // stopped it.
  ClearForPrinting(WPRichTextAllPurpose);
  ClearForPrinting(WPRichTextLoader);
  WPRichTextAllPurpose->setVisible(false);
  printerstatus->setText(
      QStringLiteral("Stopped: the entry of %1 cannot be read").arg(FormatShortDate(day)));
  SetButtonKindOK();
  ShowInformation(QStringLiteral("The entry of %1 cannot be read, so printing stopped there.\n\n%2")
                      .arg(LongDate(day), reason));
}

void TPrintStatusForm::PrintCurrentEntryForwardSeperate() {
  ClearForPrinting(WPRichTextAllPurpose);
  WPRichTextAllPurpose->move(frameGeometry().width(), WPRichTextAllPurpose->y());
  WPRichTextAllPurpose->setVisible(true);
  platform::Application& app = platform::Application::instance();
  QDate day = StartDate;
  try {
    while (day <= EndDate) {
      const QByteArray entry = ReadEntry(day);
      if (!entry.isEmpty()) {
        PrintTitle = LongDate(day);
        ClearForPrinting(WPRichTextAllPurpose);
        WPRichTextAllPurpose->loadFromBytes(entry);
        if (!WPRichTextAllPurpose->isEmptyText()) {
          SetWPPageSize();
          WPRichTextAllPurpose->reformat();
          PrintDocument();
        }
      }
      printerstatus->setText(QStringLiteral("Printed ") + FormatShortDate(day));
      day = day.addDays(1);
      app.processMessages();
      if (Cancelled) break;
    }
  } catch (const UnreadableEntry& u) {
    StopAtUnreadableEntry(u.day, u.reason);
    return;
  }
  WPRichTextAllPurpose->setVisible(false);
  if (!Cancelled) printerstatus->setText(QStringLiteral("Completed"));
  SetButtonKindOK();
}

void TPrintStatusForm::PrintCurrentEntryForwardMerged() {
  ClearForPrinting(WPRichTextAllPurpose);
  PrintTitle = kMergedTitle;
  QDate day = StartDate;

  TParProps spacer;
  spacer.text = QStringLiteral(" ");
  spacer.fontNumber = 0;
  spacer.style = 0;
  spacer.size = 10;
  TParProps heading;
  heading.style = 1 | 2;  // bold, italic
  heading.size = 10;

  WPRichTextAllPurpose->takeOverHeader(*MainScreen->WPRichText1);
  // Looked up in the table the document has from here on, so that the slot names Arial
  // whatever the main editor's table holds.
  heading.fontNumber = WPRichTextAllPurpose->fontNumber(QStringLiteral("arial"));

  platform::Application& app = platform::Application::instance();
  try {
    while (day <= platform::today()) {
      const QByteArray entry = ReadEntry(day);
      if (!entry.isEmpty()) {
        heading.text = LongDate(day);
        ClearForPrinting(WPRichTextLoader);
        WPRichTextLoader->loadFromBytes(entry);
        if (!WPRichTextLoader->isEmptyText()) {
          WPRichTextAllPurpose->appendParagraph(spacer);
          WPRichTextAllPurpose->appendParagraph(heading);
          WPRichTextAllPurpose->appendParagraph(spacer);
          WPRichTextAllPurpose->FastAppendText(*WPRichTextLoader);
        }
      }
      printerstatus->setText(QStringLiteral("Printed ") + FormatShortDate(day));
      day = day.addDays(1);
      app.processMessages();
      if (Cancelled) break;
    }
    ClearForPrinting(WPRichTextLoader);
    if (!Cancelled) {
      SetWPPageSize();
      WPRichTextAllPurpose->move(frameGeometry().width(), WPRichTextAllPurpose->y());
      WPRichTextAllPurpose->setVisible(true);
      WPRichTextAllPurpose->reformat();
      PrintDocument();
      WPRichTextAllPurpose->setVisible(false);
    }
    SetButtonKindOK();
    if (!Cancelled) printerstatus->setText(QStringLiteral("Completed"));
  } catch (const UnreadableEntry& u) {
    StopAtUnreadableEntry(u.day, u.reason);
  } catch (...) {
    QApplication::beep();
    WPRichTextAllPurpose->setVisible(false);
    printerstatus->setText(QStringLiteral("Error - too many pages"));
  }
}

int TPrintStatusForm::TruePrinterPageWidth() {
  platform::Printer& printer = platform::Printer::instance();
  return printer.pageWidth() + 2 * printer.printingOffset().x();
}

int TPrintStatusForm::TruePrinterPageHeight() {
  platform::Printer& printer = platform::Printer::instance();
  return printer.pageHeight() + 2 * printer.printingOffset().y();
}

void TPrintStatusForm::SetWPPageSize() {
  platform::Printer& printer = platform::Printer::instance();
  const int ppiY = printer.pixelsPerInchY();
  const int ppiX = printer.pixelsPerInchX();
  const int height = static_cast<int>(std::trunc(double(TruePrinterPageHeight()) / ppiY * 1440));
  const int width = static_cast<int>(std::trunc(double(TruePrinterPageWidth()) / ppiX * 1440));
  WPRichTextAllPurpose->setPageLayout(1440, 1440, 1440, 1440, width, height);
}

void TPrintStatusForm::WPRichTextAllPurposePrintHeader(TWPRichText*, QPainter* prCanvas, int x,
                                                       int y, int w, int h, int, int) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(12);
  font.setBold(true);
  font.setItalic(true);
  prCanvas->setFont(font);
  // The title's top-left corner goes to the point; the painter draws from the baseline.
  const int top = static_cast<int>(std::trunc(y + h * 0.5));
  prCanvas->drawText(x, top + prCanvas->fontMetrics().ascent(), PrintTitle);
  const int ruleY = y + h - (h / 4);
  prCanvas->drawLine(x, ruleY, x + w, ruleY);
}

void TPrintStatusForm::WPRichTextAllPurposePrintFooter(TWPRichText*, QPainter* prCanvas, int x,
                                                       int y, int w, int, int, int) {
  prCanvas->drawLine(x, y, x + w, y);
}

void TPrintStatusForm::CancelButtonClick(QObject*) {
  Cancelled = true;
  SetButtonKindOK();
  printerstatus->setText(QStringLiteral("Cancelled"));
}

void TPrintStatusForm::SetButtonKindOK() {
  buttonIsOK_ = true;
  CancelButton->setText(QStringLiteral("OK"));
  CancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  CancelButton->setDefault(true);
}

void TPrintStatusForm::reject() {
  // Escape (and a close from the window manager) is the Cancel button while there is one;
  // once the button is OK only the button itself closes the window.
  if (!buttonIsOK_) CancelButton->click();
}
