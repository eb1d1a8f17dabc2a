#pragma once
// The printer object: the list of installed printers as the system's print service reports
// it, read on first use and then kept (the program may remove entries from it), and the
// current printer that every print job goes to, with the device facts the page layout is
// computed from.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace platform {

class Printer {
 public:
  static Printer& instance();
  ~Printer();

  // The list of installed printers, filled on first use. Throws whatever reading the
  // list throws; the list then stays unread and the next call tries again.
  QStringList& printers();

  // Removes entry index from the list; std::out_of_range when there is no such entry.
  void erase(int index);

  // Where the list comes from: by default Qt's list of available printers. Installing a
  // source (or an empty function for the default) forgets the list read so far.
  using Source = std::function<QStringList()>;
  void setSource(Source source);

  // The current printer: the system's default printer (the first one of the list when
  // there is no default) until the setup dialog picks another. What the setup dialog
  // chose (printer, paper, orientation) stays for every later job.
  QPrinter& current();
  // Replaces the current printer (tests print to a PDF device); null goes back to the
  // system's printer, made afresh on next use.
  void setCurrent(std::unique_ptr<QPrinter> printer);

  // The printable area in device pixels.
  int pageWidth();
  int pageHeight();
  // Distance of the printable area from the paper's left and top edges, in device pixels;
  // (0, 0) for a printer that prints up to the edges.
  QPoint printingOffset();
  // Device pixels per inch.
  int pixelsPerInchX();
  int pixelsPerInchY();

  // Runs the printer setup dialog on the current printer, modally over parent (through
  // the application's modal seam, so tests answer it). The choice made there is kept in
  // the current printer; the dialog's answer is handed back.
  int runSetupDialog(QWidget* parent);

  // One print job on the current printer under the given title (the name the print
  // service shows for it). job draws the whole document and answers success. The job
  // hook sees the printer just before each job begins: tests send each job to a file of
  // its own there.
  bool printJob(const QString& title, const std::function<bool(QPrinter&)>& job);
  using JobHook = std::function<void(QPrinter& printer, const QString& title)>;
  void setJobHook(JobHook hook);

 private:
  Printer() = default;
  Source source_;
  QStringList printers_;
  bool loaded_ = false;
  std::unique_ptr<QPrinter> current_;
  JobHook jobHook_;
};

}  // namespace platform
