#pragma once
// The print status window: carries out one print run (the current entry, or every entry
// from the current day up to today, merged into one job or one job per entry) and shows
// its progress, with a button that cancels between days and then closes the window.
#include <QDate>
#include <QDialog>
#include <QString>

class QLabel;
class QPainter;
class QPushButton;
class TWPRichText;

class TPrintStatusForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPrintStatusForm(QWidget* parent = nullptr);
  ~TPrintStatusForm() override;

  // Components.
  QLabel* printerstatus = nullptr;
  QPushButton* CancelButton = nullptr;
  TWPRichText* WPRichTextAllPurpose = nullptr;  // the document that is printed
  TWPRichText* WPRichTextLoader = nullptr;      // one entry at a time in a merged run

  // "CURRENTONLY", "MULTIPLEMERGE" or "MULTIPLESEPARATE"; set before the window shows.
  QString PrintMode;
  QDate StartDate;
  QDate EndDate;
  QString PrintTitle;
  bool Cancelled = false;

  void FormCreate(QObject* Sender);
  // Sets the days from the mode and runs the print; only the first activation prints.
  void FormActivate(QObject* Sender);
  void PrintCurrentEntryForwardSeperate();
  void PrintCurrentEntryForwardMerged();
  int TruePrinterPageWidth();
  int TruePrinterPageHeight();
  void SetWPPageSize();
  void WPRichTextAllPurposePrintHeader(TWPRichText* Sender, QPainter* prCanvas, int x, int y, int w,
                                       int h, int PageNumber, int LineNumber);
  void WPRichTextAllPurposePrintFooter(TWPRichText* Sender, QPainter* prCanvas, int x, int y, int w,
                                       int h, int PageNumber, int LineNumber);
  void CancelButtonClick(QObject* Sender);

  // Whether the button is the OK button that closes the window.
  bool ButtonIsOK() const { return buttonIsOK_; }

 public slots:
  void reject() override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateComponents();
  // FormActivate, with an error that ends the run reported the platform's way.
  void Activate();
  void SetButtonKindOK();
  // The stored RTF of day's entry, empty when the day has none. A day whose entry cannot
  // be read raises UnreadableEntry.
  QByteArray ReadEntry(const QDate& day);
  void PrintDocument();
  void StopAtUnreadableEntry(const QDate& day, const QString& reason);

  bool activated_ = false;
  bool buttonIsOK_ = false;
};
