// The date selector's form description: its components, their places and settings.
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "Datesel.h"
#include "FormFonts.h"
#include "controls/pictures.h"
#include "platform/bitbtn.h"
#include "platform/calendar.h"

// Creates the child widgets and fills the public pointers. The constructor wires the calendar and
// five of the buttons right after this returns, so those must not be left null.
void TDateSelector::CreateComponents() {
  setObjectName(QStringLiteral("DateSelector"));
  setWindowTitle(QStringLiteral("Select a Date"));
  // A dialog border without system menu or close box: only OK, Cancel, Enter and Escape
  // end it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Places below are absolute pixels with no layout behind them, so the size is fixed. The lowest
  // button ends at 185 + 33 = 218, just inside the 222.
  setFixedSize(308, 222);
  setFont(ArialPx(11));

  DateLabel = new QLabel(QStringLiteral("DateLabel"), this);
  DateLabel->setObjectName(QStringLiteral("DateLabel"));
  DateLabel->setGeometry(0, 3, 266, 17);
  DateLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  DateLabel->setFont(ArialPx(13, true));
  {
    QPalette pal = DateLabel->palette();
    // Fixed black, whatever text colour the system palette would give.
    pal.setColor(QPalette::WindowText, Qt::black);
    DateLabel->setPalette(pal);
  }

  Calendar = new TCalendar(this);
  Calendar->setObjectName(QStringLiteral("Calendar"));
  Calendar->setGeometry(32, 20, 253, 111);
  Calendar->setStartOfWeek(0);

  // Builds the four arrow buttons, which differ only in name, place and glyph. "Today" is made on
  // its own below because it carries text instead of a picture.
  auto stepButton = [this](const char* name, const QRect& place, controls::StepGlyph glyph) {
    QPushButton* b = platform::makeBitBtn(this, platform::BitBtnKind::bkCustom, place);
    b->setObjectName(QLatin1String(name));
    platform::setTwoImageGlyph(*b, controls::stepGlyph(glyph));
    return b;
  };
  // The row lines up with the calendar above: it runs from 33 to 259 + 26 = 285, the calendar's
  // right edge (32 + 253), and starts 3 pixels below its bottom at 131.
  PrevYear = stepButton("PrevYear", {33, 134, 26, 27}, controls::StepGlyph::PrevYear);
  PrevMonth = stepButton("PrevMonth", {90, 134, 26, 27}, controls::StepGlyph::PrevMonth);
  CurrentDate = platform::makeBitBtn(this, platform::BitBtnKind::bkCustom, {140, 134, 40, 27});
  CurrentDate->setObjectName(QStringLiteral("CurrentDate"));
  CurrentDate->setText(QStringLiteral("Today"));
  NextMonth = stepButton("NextMonth", {205, 134, 26, 27}, controls::StepGlyph::NextMonth);
  NextYear = stepButton("NextYear", {259, 134, 26, 27}, controls::StepGlyph::NextYear);
  OKButton = platform::makeBitBtn(this, platform::BitBtnKind::bkOK, {35, 185, 54, 33});
  OKButton->setObjectName(QStringLiteral("OKButton"));
  CancelButton = platform::makeBitBtn(this, platform::BitBtnKind::bkCancel, {220, 184, 66, 33});
  CancelButton->setObjectName(QStringLiteral("CancelButton"));

  // Each call links one pair, so together they form a chain; a control added in between needs both
  // of its neighbours' links changed.
  setTabOrder(Calendar, PrevYear);
  setTabOrder(PrevYear, PrevMonth);
  setTabOrder(PrevMonth, CurrentDate);
  setTabOrder(CurrentDate, NextMonth);
  setTabOrder(NextMonth, NextYear);
  setTabOrder(NextYear, OKButton);
  setTabOrder(OKButton, CancelButton);
  Calendar->setFocus();
}
