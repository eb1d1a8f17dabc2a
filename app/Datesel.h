#pragma once
// The date selector: a month calendar on which the user picks any day to jump to.
#include <QDialog>

class QLabel;
class QPushButton;

namespace platform {
class TCalendar;
}
using platform::TCalendar;

class TDateSelector : public QDialog {
  Q_OBJECT
 public:
  explicit TDateSelector(QWidget* parent = nullptr);
  ~TDateSelector() override;

  // Components, in the order the form declares them.
  QLabel* DateLabel = nullptr;
  TCalendar* Calendar = nullptr;
  QPushButton* PrevYear = nullptr;
  QPushButton* PrevMonth = nullptr;
  QPushButton* CurrentDate = nullptr;  // "Today"
  QPushButton* NextMonth = nullptr;
  QPushButton* NextYear = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

  void FormCreate(QObject* Sender);
  void CalendarChange(QObject* Sender);
  void PrevYearClick(QObject* Sender);
  void PrevMonthClick(QObject* Sender);
  void CurrentDateClick(QObject* Sender);
  void NextMonthClick(QObject* Sender);
  void NextYearClick(QObject* Sender);

 private:
  void CreateComponents();  // the form description (DateselForm.cpp)
};
