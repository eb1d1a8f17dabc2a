#pragma once
// The month calendar: a grid of seven columns under the locale's short weekday names, one
// week a row, the days of the shown month in its cells. Cells before the first and after
// the last day of the month stay blank and cannot be selected. The selected cell is the
// calendar's date; every change of it, by the mouse, the keyboard or the program, ends in
// onChange.
//
// Its dates stay within 1 January of year 1 and 31 December 9999, the days the diary's
// date keys can hold: a step that would leave that range does nothing.
#include <QDate>
#include <QWidget>

#include <functional>

namespace platform {

class TCalendar : public QWidget {
  Q_OBJECT
 public:
  explicit TCalendar(QWidget* parent = nullptr);

  // The date shown; today when the calendar is created. Writing a date outside the range
  // above takes its nearest end, an invalid date is ignored.
  QDate calendarDate() const { return date_; }
  void setCalendarDate(const QDate& date);
  int year() const { return date_.year(); }
  int month() const { return date_.month(); }
  int day() const { return date_.day(); }

  // The weekday of the first column: 0 Sunday, 1 Monday, ... 6 Saturday.
  int startOfWeek() const { return startOfWeek_; }
  void setStartOfWeek(int day);

  // One month back or forward; the day of the month stays when the target month has it
  // and becomes that month's last day otherwise.
  void prevMonth();
  void nextMonth();
  // One year back or forward; 29 February first becomes 28 February (a change of its
  // own), then the year changes.
  void prevYear();
  void nextYear();

  // Raised after every change of the date.
  std::function<void()> onChange;

  static QDate firstDate() { return {1, 1, 1}; }
  static QDate lastDate() { return {9999, 12, 31}; }

  // The cell (column 0..6, row 1..6 below the weekday row) that shows a day of the shown
  // month, and the day a cell shows (0 for a blank or header cell).
  QRect cellRect(int column, int row) const;
  int dayAt(int column, int row) const;
  QPoint cellOfDay(int day) const;

  QSize sizeHint() const override { return {253, 111}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void change(const QDate& date);
  void stepMonths(int months);
  int leadingBlanks() const;  // blank cells before day 1 in the first row

  QDate date_;
  int startOfWeek_ = 1;
};

}  // namespace platform
