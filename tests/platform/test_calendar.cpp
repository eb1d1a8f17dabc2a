// The month calendar of the date selector: month and year steps, the bounds of the diary's
// dates, the grid under its weekday row, and selection by mouse and keyboard.
#include <gtest/gtest.h>

#include <QTest>

#include <vector>

#include "platform/calendar.h"
#include "platform/system.h"

using platform::TCalendar;

namespace {

// A calendar that records the date at every change.
struct Recorded {
  TCalendar cal;
  std::vector<QDate> changes;
  explicit Recorded(QDate start) {
    // Set before onChange is attached, so the starting date is not among the recorded changes.
    cal.setCalendarDate(start);
    // The callback reads the calendar, so the new date must be in place when it is called. It
    // holds this, so a Recorded has to stay where it was built.
    cal.onChange = [this] { changes.push_back(cal.calendarDate()); };
    cal.resize(253, 111);
  }
};

TEST(Calendar, StartsOnTodayAndReportsEveryWrite) {
  // The override is needed only while the calendar is constructed: the date stays at 5 March after
  // it is lifted.
  platform::setTodayOverride(QDate(2024, 3, 5));
  TCalendar cal;
  platform::setTodayOverride(std::nullopt);
  EXPECT_EQ(cal.calendarDate(), QDate(2024, 3, 5));
  int changes = 0;
  cal.onChange = [&] { ++changes; };
  cal.setCalendarDate(QDate(2024, 3, 5));  // the same day is a change too
  cal.setCalendarDate(QDate(1999, 12, 31));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(cal.year(), 1999);
  EXPECT_EQ(cal.month(), 12);
  EXPECT_EQ(cal.day(), 31);
  cal.setCalendarDate(QDate());
  EXPECT_EQ(changes, 2) << "an invalid date is ignored";
}

// The day is kept where the target month has it, otherwise cut to that month's last: 31 January
// 2024 gives 29 February. Being last is not carried along, so 29 February gives 29 March, not the
// 31st.
TEST(Calendar, MonthStepsKeepTheDayOrTakeTheMonthsLastDay) {
  struct Case {
    QDate from;
    int months;
    QDate to;
  } cases[] = {
      {{2024, 1, 31}, 1, {2024, 2, 29}},  {{2023, 1, 31}, 1, {2023, 2, 28}},
      {{2024, 3, 30}, -1, {2024, 2, 29}}, {{2023, 3, 31}, -1, {2023, 2, 28}},
      {{2024, 12, 15}, 1, {2025, 1, 15}}, {{2024, 1, 15}, -1, {2023, 12, 15}},
      {{2024, 5, 31}, 1, {2024, 6, 30}},  {{2024, 2, 29}, 1, {2024, 3, 29}},
  };
  for (const Case& c : cases) {
    Recorded r(c.from);
    // Only the sign of months matters; each case takes a single step.
    c.months > 0 ? r.cal.nextMonth() : r.cal.prevMonth();
    EXPECT_EQ(r.cal.calendarDate(), c.to) << c.from.toString(Qt::ISODate).toStdString();
    // One step reports one change, even when the day had to be cut.
    EXPECT_EQ(r.changes, std::vector<QDate>{c.to});
  }
}

// From 29 February a year step reports twice, first the 28th of the same year and then the 28th of
// the target year. Other days, such as 4 July, report once.
TEST(Calendar, YearStepsFromALeapDayPassThroughThe28th) {
  Recorded next({2000, 2, 29});
  next.cal.nextYear();
  EXPECT_EQ(next.changes, (std::vector<QDate>{{2000, 2, 28}, {2001, 2, 28}}));
  Recorded prev({2000, 2, 29});
  prev.cal.prevYear();
  EXPECT_EQ(prev.changes, (std::vector<QDate>{{2000, 2, 28}, {1999, 2, 28}}));
  Recorded plain({2023, 7, 4});
  plain.cal.nextYear();
  EXPECT_EQ(plain.changes, std::vector<QDate>{QDate(2024, 7, 4)});
}

// Steps past either bound do nothing and report nothing, while setCalendarDate moves a date
// outside the range to the nearest bound: 1 January 10000 becomes 31 December 9999.
TEST(Calendar, NeverLeavesTheYearsOneTo9999) {
  Recorded first({1, 1, 20});
  first.cal.prevMonth();
  first.cal.prevYear();
  EXPECT_EQ(first.cal.calendarDate(), QDate(1, 1, 20));
  EXPECT_TRUE(first.changes.empty());
  Recorded last({9999, 12, 1});
  last.cal.nextMonth();
  last.cal.nextYear();
  EXPECT_EQ(last.cal.calendarDate(), QDate(9999, 12, 1));
  EXPECT_TRUE(last.changes.empty());
  last.cal.setCalendarDate(QDate(10000, 1, 1));
  EXPECT_EQ(last.cal.calendarDate(), QDate(9999, 12, 31));
  last.cal.setCalendarDate(QDate(-5, 6, 1));
  EXPECT_EQ(last.cal.calendarDate(), QDate(1, 1, 1));
  Recorded febOne({1, 2, 28});
  febOne.cal.prevYear();  // no year 0
  EXPECT_EQ(febOne.cal.calendarDate(), QDate(1, 2, 28));
}

// dayAt takes column, then row, with row 0 for the weekday names and 0 for a blank cell. With
// Sunday first, 1 March 2024 falls in column 5, so column 0 of row 6 holds 5 * 7 + 0 - 5 + 1 = 31.
// With Monday first everything moves one column left and the 31st ends row 5.
TEST(Calendar, GridStartsOnTheChosenWeekdayWithBlankCellsAround) {
  Recorded r({2024, 3, 5});  // 1 March 2024 is a Friday
  r.cal.setStartOfWeek(0);
  EXPECT_EQ(r.cal.dayAt(5, 1), 1);
  EXPECT_EQ(r.cal.dayAt(4, 1), 0);
  EXPECT_EQ(r.cal.dayAt(0, 0), 0) << "the weekday row holds no day";
  EXPECT_EQ(r.cal.dayAt(0, 6), 31);  // 31 March is a Sunday
  EXPECT_EQ(r.cal.dayAt(1, 6), 0);
  r.cal.setStartOfWeek(1);
  EXPECT_EQ(r.cal.dayAt(4, 1), 1);
  EXPECT_EQ(r.cal.dayAt(6, 5), 31);
  // The shortest grid: no blanks before the 1st, and four full rows, so row 5 is already empty.
  r.cal.setCalendarDate(QDate(2026, 2, 10));  // Sunday the 1st, 28 days
  r.cal.setStartOfWeek(0);
  EXPECT_EQ(r.cal.dayAt(0, 1), 1);
  EXPECT_EQ(r.cal.dayAt(6, 4), 28);
  EXPECT_EQ(r.cal.dayAt(0, 5), 0);
}

TEST(Calendar, MouseSelectsDaysButNotBlankOrWeekdayCells) {
  Recorded r({2024, 3, 5});
  r.cal.setStartOfWeek(0);
  // Clicks the centre of a cell, found through the calendar's own cellRect.
  auto click = [&](int column, int row) {
    QTest::mouseClick(&r.cal, Qt::LeftButton, {}, r.cal.cellRect(column, row).center());
  };
  click(0, 1);  // blank, before the 1st
  click(3, 0);  // weekday names
  click(1, 6);  // blank, after the 31st
  EXPECT_TRUE(r.changes.empty());
  click(2, 3);  // Tuesday of the third row: the 12th
  EXPECT_EQ(r.changes, std::vector<QDate>{QDate(2024, 3, 12)});
}

// Left and Right run on across row ends: the 30th is a Saturday in the last column and Right
// reaches Sunday the 31st, while Left from Sunday the 24th returns to the 23rd. A key that would
// land on a blank cell leaves the date alone.
TEST(Calendar, ArrowKeysMoveWithinTheShownMonthOnly) {
  Recorded r({2024, 3, 29});
  r.cal.setStartOfWeek(0);
  const struct {
    Qt::Key key;
    QDate expected;
  } steps[] = {
      {Qt::Key_Right, {2024, 3, 30}}, {Qt::Key_Right, {2024, 3, 31}},
      {Qt::Key_Right, {2024, 3, 31}},  // the cell after the 31st is blank
      {Qt::Key_Down, {2024, 3, 31}},  {Qt::Key_Up, {2024, 3, 24}},
      {Qt::Key_Left, {2024, 3, 23}},  {Qt::Key_Up, {2024, 3, 16}},
      {Qt::Key_Up, {2024, 3, 9}},     {Qt::Key_Up, {2024, 3, 2}},
      {Qt::Key_Up, {2024, 3, 2}},
  };
  for (const auto& s : steps) {
    QTest::keyClick(&r.cal, s.key);
    EXPECT_EQ(r.cal.calendarDate(), s.expected);
  }
  // Ten keys, of which three are blocked (Right and Down on the 31st, Up on the 2nd), and blocked
  // keys report no change.
  EXPECT_EQ(r.changes.size(), 7u);
}

}  // namespace
