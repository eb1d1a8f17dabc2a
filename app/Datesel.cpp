/*
 * Lets the user step a calendar by month or year, or jump to today, with the chosen date spelled
 * out above it. The click handlers only move the calendar; the label is rewritten from the
 * calendar's onChange callback, so no handler touches it.
 */
#include "Datesel.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "platform/calendar.h"
#include "platform/system.h"

TDateSelector::TDateSelector(QWidget* parent) : QDialog(parent) {
  // Must come first: the wiring below dereferences widget pointers that are null until this call.
  CreateComponents();
  Calendar->onChange = [this] { CalendarChange(Calendar); };
  auto onClick = [this](QPushButton* b, void (TDateSelector::*h)(QObject*)) {
    connect(b, &QPushButton::clicked, this, [this, b, h] { (this->*h)(b); });
  };
  onClick(PrevYear, &TDateSelector::PrevYearClick);
  onClick(PrevMonth, &TDateSelector::PrevMonthClick);
  onClick(CurrentDate, &TDateSelector::CurrentDateClick);
  onClick(NextMonth, &TDateSelector::NextMonthClick);
  onClick(NextYear, &TDateSelector::NextYearClick);
  // Replaces the label's placeholder text with the calendar's starting date.
  FormCreate(this);
}

TDateSelector::~TDateSelector() = default;

void TDateSelector::FormCreate(QObject*) {
  DateLabel->setText(QLocale::system().toString(Calendar->calendarDate(), QLocale::LongFormat));
}

void TDateSelector::CalendarChange(QObject* Sender) { FormCreate(Sender); }

void TDateSelector::PrevYearClick(QObject*) { Calendar->prevYear(); }

void TDateSelector::PrevMonthClick(QObject*) { Calendar->prevMonth(); }

void TDateSelector::CurrentDateClick(QObject*) { Calendar->setCalendarDate(platform::today()); }

void TDateSelector::NextMonthClick(QObject*) { Calendar->nextMonth(); }

void TDateSelector::NextYearClick(QObject*) { Calendar->nextYear(); }
