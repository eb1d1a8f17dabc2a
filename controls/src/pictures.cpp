/*
 * Maps button kinds to named images and loads them through loadNamedImage(), either returning them
 * or handing them straight to a button. A name with no resource gives a null image, which the
 * buttons accept.
 */
#include "controls/pictures.h"

#include "controls/resources.h"
#include "controls/shapebut.h"
#include "controls/speedbtn.h"

namespace controls {

namespace {
// The base name is the shape and the suffixes are the states: "OKBUTTON" also loads "OKBUTTON_UP",
// "OKBUTTON_DOWN" and "OKBUTTON_DISABLED". The order must match the fields of ShapePictures.
ShapePictures loadSet(const QString& base) {
  return {loadNamedImage(base), loadNamedImage(base + QStringLiteral("_UP")),
          loadNamedImage(base + QStringLiteral("_DOWN")),
          loadNamedImage(base + QStringLiteral("_DISABLED"))};
}
}  // namespace

ShapePictures dayButtonPictures(DayButton which) {
  switch (which) {
    case DayButton::FirstEntry:
      return loadSet(QStringLiteral("FIRSTENTRY"));
    case DayButton::PreviousDay:
      return loadSet(QStringLiteral("PREVIOUSDAY"));
    case DayButton::NextDay:
      return loadSet(QStringLiteral("NEXTDAY"));
    case DayButton::LastEntry:
      return loadSet(QStringLiteral("LASTENTRY"));
  }
  return {};
}

ShapePictures okButtonPictures() { return loadSet(QStringLiteral("OKBUTTON")); }

QImage calendarGlyph() { return loadNamedImage(QStringLiteral("CALENDAR")); }

QImage stepGlyph(StepGlyph which) {
  switch (which) {
    case StepGlyph::PrevYear:
      return loadNamedImage(QStringLiteral("PREVYEAR"));
    case StepGlyph::PrevMonth:
      return loadNamedImage(QStringLiteral("PREVMONTH"));
    case StepGlyph::NextMonth:
      return loadNamedImage(QStringLiteral("NEXTMONTH"));
    case StepGlyph::NextYear:
      return loadNamedImage(QStringLiteral("NEXTYEAR"));
  }
  return {};
}

// Sets all four pictures even when some are null, so nothing from an earlier set remains on the
// button.
void applyPictures(TShapeButton& button, const ShapePictures& pictures) {
  button.setPicture(pictures.picture);
  button.setPictureUp(pictures.up);
  button.setPictureDown(pictures.down);
  button.setPictureDisabled(pictures.disabled);
}

void setDayButtonPictures(TShapeButton& button, DayButton which) {
  applyPictures(button, dayButtonPictures(which));
}

void setOkButtonPictures(TShapeButton& button) { applyPictures(button, okButtonPictures()); }

// setGlyph() may also change the number of pictures, depending on the strip's proportions.
void setCalendarGlyph(TSpeedButton& button) { button.setGlyph(calendarGlyph()); }

}  // namespace controls
