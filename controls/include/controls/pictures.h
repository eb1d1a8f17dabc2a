#pragma once
// The pictures of the diary's picture buttons and glyph buttons, stored with the controls:
// each setter below dresses one button in a single call.
#include <QImage>

namespace controls {

class TShapeButton;
class TSpeedButton;

// The four pictures of a shaped button: its shape (white on grey) and its raised, pressed
// and disabled faces, all of one size.
struct ShapePictures {
  QImage picture;
  QImage up;
  QImage down;
  QImage disabled;
};

enum class DayButton {
  FirstEntry,   // bar, then a left-pointing triangle; 30 by 28
  PreviousDay,  // left-pointing triangle; 20 by 29
  NextDay,      // right-pointing triangle; 20 by 28
  LastEntry,    // right-pointing triangle, then a bar; 30 by 28
};

ShapePictures dayButtonPictures(DayButton which);
// The letters "OK" in green italic; 64 by 39.
ShapePictures okButtonPictures();
// A calendar page, normal and disabled side by side: 32 by 16 (two 16 by 16 glyphs).
QImage calendarGlyph();

// The glyphs of the date selector's step buttons: a 15 by 12 triangle (two for a year) and
// its greyed form side by side, 30 by 12.
enum class StepGlyph { PrevYear, PrevMonth, NextMonth, NextYear };
QImage stepGlyph(StepGlyph which);

void applyPictures(TShapeButton& button, const ShapePictures& pictures);
void setDayButtonPictures(TShapeButton& button, DayButton which);
void setOkButtonPictures(TShapeButton& button);
void setCalendarGlyph(TSpeedButton& button);

}  // namespace controls
