/*
 * Derives a month grid from one stored date and turns clicks and arrow keys back into dates.
 * leadingBlanks() places day 1; dayAt() and cellOfDay() build on it and map in opposite directions
 * between cells and days. New dates go through change(), which stores, schedules a repaint and
 * then notifies. It checks nothing, so its callers must pass a valid date within the range.
 */
#include "platform/calendar.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>

#include "platform/system.h"

namespace platform {

namespace {
constexpr int kColumns = 7;
constexpr int kRows = 7;  // the weekday row and six weeks

// std::clamp returns a reference, possibly to one of the temporaries here; returning by value
// copies the date before they die.
QDate clampToRange(const QDate& d) {
  return std::clamp(d, TCalendar::firstDate(), TCalendar::lastDate());
}
}  // namespace

TCalendar::TCalendar(QWidget* parent) : QWidget(parent), date_(clampToRange(today())) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background, so paintEvent() has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCalendar::setCalendarDate(const QDate& date) {
  if (!date.isValid()) return;
  change(clampToRange(date));
}

// The date is stored before onChange runs, so the handler reads the new one. Old and new are not
// compared: a click on the selected day notifies too.
void TCalendar::change(const QDate& date) {
  date_ = date;
  update();
  if (onChange) onChange();
}

void TCalendar::setStartOfWeek(int day) {
  day = std::clamp(day, 0, 6);
  if (day == startOfWeek_) return;
  startOfWeek_ = day;
  update();
}

void TCalendar::stepMonths(int months) {
  // QDate::addMonths already keeps the day where the target month has it and takes the
  // month's last day otherwise.
  const QDate target = date_.addMonths(months);
  // From 15 December 9999 a step forward lands in January 10000, past lastDate(), and the date
  // stays as it was.
  if (!target.isValid() || target < firstDate() || target > lastDate()) return;
  change(target);
}

void TCalendar::prevMonth() { stepMonths(-1); }
void TCalendar::nextMonth() { stepMonths(1); }

void TCalendar::prevYear() {
  if (date_.year() <= firstDate().year()) return;
  // The years next to a leap year have no 29 February, so the direct step would build an invalid
  // date. 29 February 2024 goes to 28 February 2024, then to 28 February 2023, and onChange runs
  // twice.
  if (date_.month() == 2 && date_.day() == 29) change(QDate(date_.year(), 2, 28));
  change(QDate(date_.year() - 1, date_.month(), date_.day()));
}

void TCalendar::nextYear() {
  if (date_.year() >= lastDate().year()) return;
  if (date_.month() == 2 && date_.day() == 29) change(QDate(date_.year(), 2, 28));
  change(QDate(date_.year() + 1, date_.month(), date_.day()));
}

int TCalendar::leadingBlanks() const {
  // Qt numbers weekdays 1 (Monday) to 7 (Sunday); the calendar's own numbers run 0
  // (Sunday) to 6.
  const int firstWeekday = QDate(date_.year(), date_.month(), 1).dayOfWeek() % 7;
  // Adding 7 keeps the remainder from going negative: a month starting on Sunday (0) in a week
  // starting on Monday (1) gives (0 - 1 + 7) % 7 = 6 blanks.
  return (firstWeekday - startOfWeek_ + 7) % 7;
}

int TCalendar::dayAt(int column, int row) const {
  if (column < 0 || column >= kColumns || row < 1 || row >= kRows) return 0;
  // With 6 blanks, column 6 of row 1 gives 0 + 6 - 6 + 1 = day 1, and column 0 of row 2 gives day
  // 2.
  const int day = (row - 1) * kColumns + column - leadingBlanks() + 1;
  return (day >= 1 && day <= date_.daysInMonth()) ? day : 0;
}

QPoint TCalendar::cellOfDay(int day) const {
  // The latest possible cell is day 31 after 6 blanks: index 36, column 1, row 6. Six week rows
  // therefore hold any month.
  const int index = leadingBlanks() + day - 1;
  return {index % kColumns, index / kColumns + 1};
}

QRect TCalendar::cellRect(int column, int row) const {
  // Both edges use the same rounding, so neighbouring cells meet without gaps and the last one
  // ends at the widget's edge. At width 253 column 0 spans 0 to 36 and column 6 starts at 216, one
  // pixel wider.
  const int x0 = column * width() / kColumns, x1 = (column + 1) * width() / kColumns;
  const int y0 = row * height() / kRows, y1 = (row + 1) * height() / kRows;
  return {x0, y0, x1 - x0, y1 - y0};
}

void TCalendar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Base));
  const QLocale locale = QLocale::system();
  for (int column = 0; column < kColumns; ++column) {
    const QRect r = cellRect(column, 0);
    p.fillRect(r, pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::ButtonText));
    // Qt's weekday 7 is Sunday, the calendar's 0.
    const int weekday = (startOfWeek_ + column) % 7;
    p.drawText(r, Qt::AlignCenter,
               locale.dayName(weekday == 0 ? 7 : weekday, QLocale::ShortFormat));
  }
  const QPoint selected = cellOfDay(date_.day());
  for (int row = 1; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const int day = dayAt(column, row);
      if (day == 0) continue;
      const QRect r = cellRect(column, row);
      const bool isSelected = selected == QPoint(column, row);
      if (isSelected) p.fillRect(r, pal.color(QPalette::Highlight));
      p.setPen(pal.color(isSelected ? QPalette::HighlightedText : QPalette::Text));
      p.drawText(r, Qt::AlignCenter, QString::number(day));
      if (isSelected && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = r.adjusted(1, 1, -1, -1);
        option.backgroundColor = pal.color(QPalette::Highlight);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
      }
    }
  }
  // The grid lines come last because they lie on the cells' first pixels, which the header and
  // highlight fills would cover.
  p.setPen(pal.color(QPalette::Mid));
  for (int column = 1; column < kColumns; ++column) {
    const int x = cellRect(column, 0).left();
    p.drawLine(x, 0, x, height() - 1);
  }
  for (int row = 1; row < kRows; ++row) {
    const int y = cellRect(0, row).top();
    p.drawLine(0, y, width() - 1, y);
  }
}

void TCalendar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  const QPoint pos = event->position().toPoint();
  // std::max avoids a division by zero, and the clamp keeps the column within the grid.
  const int column = std::clamp(pos.x() * kColumns / std::max(1, width()), 0, kColumns - 1);
  const int row = std::clamp(pos.y() * kRows / std::max(1, height()), 0, kRows - 1);
  // A header or blank cell gives 0 and leaves the date alone, though the calendar has already
  // taken the focus.
  if (const int day = dayAt(column, row)) change(QDate(date_.year(), date_.month(), day));
}

void TCalendar::keyPressEvent(QKeyEvent* event) {
  // The arrows move the selection through the grid; a move onto a blank cell, outside the
  // shown month, is refused as a click there is.
  int step = 0;
  switch (event->key()) {
    case Qt::Key_Left:
      step = -1;
      break;
    case Qt::Key_Right:
      step = 1;
      break;
    case Qt::Key_Up:
      step = -kColumns;
      break;
    case Qt::Key_Down:
      step = kColumns;
      break;
    default:
      return QWidget::keyPressEvent(event);
  }
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
    return QWidget::keyPressEvent(event);
  // Left and Right count days, not columns, so Right from the last column continues in the first
  // column of the next row. From day 31 it would reach 32 and is refused.
  const int day = date_.day() + step;
  if (day >= 1 && day <= date_.daysInMonth()) change(QDate(date_.year(), date_.month(), day));
  // A refused move is accepted as well, so the arrow key does not travel on to the parent widget.
  event->accept();
}

}  // namespace platform
