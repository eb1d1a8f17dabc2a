#include "platform/printer.h"

#include <QPrinterInfo>
#include <stdexcept>

namespace platform {

Printer& Printer::instance() {
  static Printer printer;
  return printer;
}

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

}  // namespace platform
