#pragma once
// The printer object: the list of installed printers as the system's print service reports
// it, read on first use and then kept (the program may remove entries from it).
#include <QStringList>
#include <functional>

namespace platform {

class Printer {
 public:
  static Printer& instance();

  // The list of installed printers, filled on first use. Throws whatever reading the
  // list throws; the list then stays unread and the next call tries again.
  QStringList& printers();

  // Removes entry index from the list; std::out_of_range when there is no such entry.
  void erase(int index);

  // Where the list comes from: by default Qt's list of available printers. Installing a
  // source (or an empty function for the default) forgets the list read so far.
  using Source = std::function<QStringList()>;
  void setSource(Source source);

 private:
  Printer() = default;
  Source source_;
  QStringList printers_;
  bool loaded_ = false;
};

}  // namespace platform
