#include "platform/printer.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <stdexcept>

#include "platform/application.h"

namespace platform {

Printer& Printer::instance() {
  static Printer printer;
  return printer;
}

Printer::~Printer() = default;

QStringList& Printer::printers() {
  if (!loaded_) {
    printers_ = source_ ? source_() : QPrinterInfo::availablePrinterNames();
    loaded_ = true;
  }
  return printers_;
}

void Printer::erase(int index) {
  QStringList& list = printers();
  if (index < 0 || index >= list.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  list.removeAt(index);
}

void Printer::setSource(Source source) {
  source_ = std::move(source);
  printers_.clear();
  loaded_ = false;
}

QPrinter& Printer::current() {
  if (!current_) {
    current_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Without a default printer Qt would fall back to writing a PDF file; the diary prints
    // on paper, so it takes the first printer it lists instead.
    if (QPrinterInfo::defaultPrinterName().isEmpty()) {
      const QStringList& list = printers();
      if (!list.isEmpty()) current_->setPrinterName(list.first());
    }
  }
  return *current_;
}

void Printer::setCurrent(std::unique_ptr<QPrinter> printer) { current_ = std::move(printer); }

int Printer::pageWidth() {
  QPrinter& p = current();
  return p.pageLayout().paintRectPixels(p.resolution()).width();
}

int Printer::pageHeight() {
  QPrinter& p = current();
  return p.pageLayout().paintRectPixels(p.resolution()).height();
}

QPoint Printer::printingOffset() {
  QPrinter& p = current();
  if (p.fullPage()) return {0, 0};
  const QPoint offset = p.pageLayout().paintRectPixels(p.resolution()).topLeft();
  return {std::max(0, offset.x()), std::max(0, offset.y())};
}

int Printer::pixelsPerInchX() { return current().logicalDpiX(); }

int Printer::pixelsPerInchY() { return current().logicalDpiY(); }

int Printer::runSetupDialog(QWidget* parent) {
  QPrintDialog dialog(&current(), parent);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  // Only the choice of printer and its paper: pages are always the whole document, and a
  // diary is never printed to a file (an encrypted diary's entries would land on disk in
  // the clear).
  dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
  if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
    if (QAbstractButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("OK"));
  }
  return Application::instance().showModal(dialog);
}

bool Printer::printJob(const QString& title, const std::function<bool(QPrinter&)>& job) {
  QPrinter& p = current();
  p.setDocName(title);
  if (jobHook_) jobHook_(p, title);
  return job(p);
}

void Printer::setJobHook(JobHook hook) { jobHook_ = std::move(hook); }

}  // namespace platform
