#pragma once
// A flat speed button that paints nothing but its caption, letter by letter in three
// layers: a highlight copy up and left, a shadow copy down and right, the face on top. The
// letters look embossed on whatever lies beneath; while pressed, highlight and shadow swap
// and the letters look pressed in. The widget's own font applies, never its text colour.
#include "controls/speedbtn.h"
#include "platform/color.h"

namespace controls {

class TTransTextButton : public TSpeedButton {
  Q_OBJECT
 public:
  explicit TTransTextButton(QWidget* parent = nullptr);

  platform::TColor colorShadow() const { return colorShadow_; }
  void setColorShadow(platform::TColor c);
  platform::TColor colorFont() const { return colorFont_; }
  void setColorFont(platform::TColor c);
  platform::TColor colorHilite() const { return colorHilite_; }
  void setColorHilite(platform::TColor c);

  // How far the pen moves after a letter of the given width: a tenth more, rounded to the
  // nearest pixel with an exact half going to the even neighbour.
  static int letterAdvance(int letterWidth);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::TColor colorShadow_ = platform::clBlack;
  platform::TColor colorFont_ = platform::clBlue;
  platform::TColor colorHilite_ = platform::clWhite;
};

}  // namespace controls
