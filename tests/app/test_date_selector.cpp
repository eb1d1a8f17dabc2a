// The date selector, opened from the main window's date button and answered through the
// modal-dialog seam: where it opens, what OK and Cancel do to the shown entry, its keys and
// its buttons.
#include <gtest/gtest.h>

#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <functional>

#include "Datesel.h"
#include "Main.h"
#include "controls/spdpop.h"
#include "diary_window_fixture.h"
#include "platform/application.h"
#include "platform/calendar.h"
#include "richtext/wprichtext.h"

namespace {

// Drives the date selector the way a user would, with a callback taking the place of the modal
// loop. pick() installs the callback and clicks the date button. The callback inspects or operates
// the open dialog, and the result it returns is what the main window then acts on. Checks on the
// dialog therefore sit inside the callback, and checks on the window follow pick(). The form test
// at the end builds a selector directly, with no main window taking part.
class DateSelectorTest : public DiaryWindowTest {
 protected:
  // Presses the date button; `answer` plays the user in the dialog and gives its result.
  void pick(std::function<int(TDateSelector&)> answer) {
    opened_ = 0;
    // `answer` is captured by copy because the handler stays installed after pick() has returned.
    platform::Application::instance().setModalHandler([this, answer](QDialog& d) {
      ++opened_;
      auto* selector = qobject_cast<TDateSelector*>(&d);
      EXPECT_NE(selector, nullptr);
      // A dialog of another type fails the test and is cancelled, so `answer` never receives a
      // null selector.
      return selector ? answer(*selector) : platform::mrCancel;
    });
    window_->PSpeedButton1->click();
  }
  static QString longDate(const QDate& d) {
    return QLocale::system().toString(d, QLocale::LongFormat);
  }
  int opened_ = 0;
};

// The fixture's today is 5 March 2024, so a selector that started from today instead of the shown
// day would fail on 20 November 2023.
TEST_F(DateSelectorTest, OpensOnTheShownDayNotToday) {
  goTo(QDate(2023, 11, 20));
  pick([&](TDateSelector& s) {
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Select a Date"));
    EXPECT_EQ(s.Calendar->calendarDate(), QDate(2023, 11, 20));
    EXPECT_EQ(s.DateLabel->text(), longDate(QDate(2023, 11, 20)));
    EXPECT_EQ(s.Calendar->startOfWeek(), 0);
    EXPECT_FALSE(s.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(s.windowFlags() & Qt::WindowSystemMenuHint);
    return platform::mrCancel;
  });
  // Without this count the test would pass if the button opened nothing, since the checks above
  // would simply not run.
  EXPECT_EQ(opened_, 1);
}

TEST_F(DateSelectorTest, CancelAfterBrowsingKeepsTheDayAndItsPendingEdits) {
  type(QStringLiteral("not yet saved"));
  pick([](TDateSelector& s) {
    // The two steps lead from 5 March 2024 to 5 April 2025, so Cancel has a real change to throw
    // away.
    s.NextMonthClick(nullptr);
    s.NextYearClick(nullptr);
    return platform::mrCancel;
  });
  EXPECT_EQ(window_->CurrentDate, today_);
  EXPECT_TRUE(window_->HasPendingEdits());
  EXPECT_EQ(window_->WPRichText1->toPlainText(), QStringLiteral("not yet saved"));
  EXPECT_FALSE(window_->RecordExists) << "nothing was stored";
}

// An unchanged date is no shortcut: OK still stores the pending text and loads the day again,
// which is why the record exists afterwards.
TEST_F(DateSelectorTest, OkOnTheSameDayStillSavesAndReloads) {
  type(QStringLiteral("kept words"));
  pick([](TDateSelector&) { return platform::mrOk; });
  EXPECT_EQ(window_->CurrentDate, today_);
  EXPECT_FALSE(window_->HasPendingEdits());
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(window_->WPRichText1->toPlainText(), QStringLiteral("kept words"));
}

TEST_F(DateSelectorTest, OkOnAnotherDaySavesUnderTheOldDayAndShowsTheNewOneEmpty) {
  type(QStringLiteral("the fifth"));
  pick([](TDateSelector& s) {
    s.PrevMonthClick(nullptr);  // 5 February
    return platform::mrOk;
  });
  EXPECT_EQ(window_->CurrentDate, QDate(2024, 2, 5));
  EXPECT_EQ(window_->DateLabel->text(), longDate(QDate(2024, 2, 5)));
  EXPECT_FALSE(window_->RecordExists) << "no record until the user types and saves";
  EXPECT_TRUE(window_->WPRichText1->isEmptyText());
  EXPECT_FALSE(window_->HasPendingEdits());
  // Going back shows where the text was filed. Had the date changed before the save, it would be
  // under 5 February.
  goTo(today_);
  EXPECT_TRUE(window_->RecordExists);
  EXPECT_EQ(window_->WPRichText1->toPlainText(), QStringLiteral("the fifth"));
}

TEST_F(DateSelectorTest, TodayButtonThenOkComesBackToToday) {
  goTo(QDate(1999, 1, 31));
  pick([](TDateSelector& s) {
    s.NextMonthClick(nullptr);
    // 31 January has no match in February 1999, so the step falls back to that month's last day,
    // the 28th.
    EXPECT_EQ(s.Calendar->calendarDate(), QDate(1999, 2, 28));
    EXPECT_EQ(s.DateLabel->text(), longDate(QDate(1999, 2, 28)));
    // In the dialog CurrentDate is the Today button; in the main window the same name is the shown
    // date.
    s.CurrentDate->click();
    EXPECT_EQ(s.DateLabel->text(), longDate(QDate(2024, 3, 5)));
    return platform::mrOk;
  });
  EXPECT_EQ(window_->CurrentDate, today_);
}

TEST_F(DateSelectorTest, ArrowButtonsStepTheCalendarAndKeepTheLabelCurrent) {
  goTo(QDate(2000, 2, 29));
  pick([](TDateSelector& s) {
    // Each step starts from the day the previous one left. 29 February 2000 becomes 28 February
    // 2001, and going back gives 28 February 2000: the lost 29th is not remembered.
    const struct {
      QPushButton* button;
      QDate expected;
    } steps[] = {{s.NextYear, {2001, 2, 28}},
                 {s.PrevYear, {2000, 2, 28}},
                 {s.NextMonth, {2000, 3, 28}},
                 {s.PrevMonth, {2000, 2, 28}}};
    for (const auto& step : steps) {
      step.button->click();
      EXPECT_EQ(s.Calendar->calendarDate(), step.expected);
      EXPECT_EQ(s.DateLabel->text(), longDate(step.expected));
      EXPECT_EQ(s.result(), 0) << "no step button closes the dialog";
    }
    s.Calendar->setCalendarDate(QDate(2000, 2, 29));
    s.PrevYear->click();
    EXPECT_EQ(s.Calendar->calendarDate(), QDate(1999, 2, 28));
    return platform::mrCancel;
  });
}

TEST_F(DateSelectorTest, NeverHandsBackADayBeyondTheDiarysYears) {
  EXPECT_EQ(TCalendar::firstDate(), kFirstDiaryDay);
  EXPECT_EQ(TCalendar::lastDate(), kLastDiaryDay);
  goTo(QDate(9999, 12, 20));
  pick([](TDateSelector& s) {
    // Either step would reach the year 10000. The date stays at 20 December and is not moved to
    // the nearest allowed day.
    s.NextMonthClick(nullptr);
    s.NextYearClick(nullptr);
    EXPECT_EQ(s.Calendar->calendarDate(), QDate(9999, 12, 20));
    return platform::mrOk;
  });
  EXPECT_EQ(window_->CurrentDate, QDate(9999, 12, 20));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DateSelectorTest, EnterAcceptsAndEscapeCancels) {
  // The cases build on each other: Right and Return move the window from the 5th to the 6th,
  // Escape drops the move to the 7th, and Enter then makes it.
  const struct {
    Qt::Key key;
    QDate expected;
  } cases[] = {{Qt::Key_Return, {2024, 3, 6}},
               {Qt::Key_Escape, {2024, 3, 6}},
               {Qt::Key_Enter, {2024, 3, 7}}};
  for (const auto& c : cases) {
    pick([&](TDateSelector& s) {
      s.show();
      QTest::keyClick(s.Calendar, Qt::Key_Right);  // one day on
      QTest::keyClick(s.Calendar, c.key);
      EXPECT_FALSE(s.isVisible());
      // A rejected dialog reports Qt's own code, which is turned into the mrCancel that the window
      // is given elsewhere.
      return s.result() == QDialog::Rejected ? platform::mrCancel : s.result();
    });
    EXPECT_EQ(window_->CurrentDate, c.expected);
  }
}

TEST_F(DateSelectorTest, FormHasItsTabOrderAndTwoImageGlyphs) {
  TDateSelector s;
  const QWidget* chain[] = {s.Calendar,  s.PrevYear, s.PrevMonth, s.CurrentDate,
                            s.NextMonth, s.NextYear, s.OKButton,  s.CancelButton};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
    EXPECT_EQ(chain[i]->nextInFocusChain(), chain[i + 1]) << i;
  EXPECT_TRUE(s.OKButton->isDefault());
  EXPECT_EQ(s.CurrentDate->text(), QStringLiteral("Today"));
  EXPECT_EQ(s.size(), QSize(308, 222));
  for (QPushButton* b : {s.PrevYear, s.PrevMonth, s.NextMonth, s.NextYear}) {
    // Images are compared because QPixmap has no equality operator.
    const QImage normal = b->icon().pixmap(QSize(15, 12), QIcon::Normal).toImage();
    const QImage greyed = b->icon().pixmap(QSize(15, 12), QIcon::Disabled).toImage();
    EXPECT_EQ(normal.size(), QSize(15, 12)) << b->objectName().toStdString();
    EXPECT_NE(normal, greyed) << b->objectName().toStdString();
  }
  EXPECT_NE(s.PrevYear->icon().pixmap(QSize(15, 12)).toImage(),
            s.PrevMonth->icon().pixmap(QSize(15, 12)).toImage());
}

}  // namespace
