#pragma once
// A label that paints its caption three times, as a shadow, a highlight and a face layer,
// each displaced by a direction and a depth of its own, so that the text looks raised,
// sunken, shadowed or floating above its ground; optionally turned by an angle. A style
// sets both directions and depths at once, a colour scheme the three colours; AsButton
// makes the caption sink while the left mouse button holds it.
#include <QFont>
#include <QPoint>
#include <QPolygon>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

#include "platform/color.h"
#include "platform/keys.h"

class QPainter;

namespace controls {

using TEffectDepth = std::uint8_t;  // 0..10
enum class TEffectDirection : std::uint8_t {
  edNone,
  edUp,
  edUpRight,
  edRight,
  edDownRight,
  edDown,
  edDownLeft,
  edLeft,
  edUpLeft
};
enum class TEffectStyle : std::uint8_t { esNone, esCustom, esRaised, esSunken, esShadow, esFlying };
enum class TColourScheme : std::uint8_t {
  csCustom,
  csText,
  csWindows,
  csEmbossed,
  csGold,
  csSteel
};
using TAngleRange = std::uint16_t;  // 0..360 degrees, counter-clockwise
enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

struct TDirectionOffset {
  std::int8_t dx, dy;
};
// Screen axes: x grows to the right, y downward.
inline constexpr std::array<TDirectionOffset, 9> DirectionOffsets = {
    {{0, 0}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

// The smaller of the two (b when they are equal).
constexpr int MinInt(int a, int b) { return a < b ? a : b; }

// The font the painting draws with: the control's font with an escapement in tenths of a
// degree, counter-clockwise, which the text output turns the text by.
struct TCanvasFont {
  QFont font;
  int escapement = 0;
};
void SetFontAngle(TCanvasFont& canvasFont, TAngleRange angle);
// Draws text on one line with its top-left reference point at (x, y), turned by the
// font's escapement about that point.
void TextOutRotated(QPainter& canvas, const TCanvasFont& canvasFont, int x, int y,
                    const QString& text);

class TLabelEffect : public QWidget {
  Q_OBJECT
 public:
  explicit TLabelEffect(QWidget* parent = nullptr);

  TEffectDepth DepthHighlight() const { return depthHighlight_; }
  TEffectDepth DepthShadow() const { return depthShadow_; }
  TEffectDirection DirectionHighlight() const { return directionHighlight_; }
  TEffectDirection DirectionShadow() const { return directionShadow_; }
  platform::TColor ColourHighlight() const { return colourHighlight_; }
  platform::TColor ColourShadow() const { return colourShadow_; }
  TEffectStyle EffectStyle() const { return effectStyle_; }
  TColourScheme ColourScheme() const { return colourScheme_; }
  bool AsButton() const { return asButton_; }
  TAngleRange Angle() const { return angle_; }

  void SetDepthHighlight(TEffectDepth value);
  void SetDepthShadow(TEffectDepth value);
  void SetDirectionHighlight(TEffectDirection value);
  void SetDirectionShadow(TEffectDirection value);
  void SetColourHighlight(platform::TColor value);
  void SetColourShadow(platform::TColor value);
  void SetEffectStyle(TEffectStyle value);
  void SetColourScheme(TColourScheme value);
  void SetAsButton(bool value);
  void SetAngle(TAngleRange value);

  // The label's own properties.
  QString Caption() const { return caption_; }
  void SetCaption(const QString& value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor value);
  // The face layer's colour (the font's colour).
  platform::TColor FontColor() const { return fontColor_; }
  void SetFontColor(platform::TColor value);

  // One scheme's row: highlight, shadow and font colour.
  struct SchemeRow {
    platform::TColor highlight, shadow, font;
    bool operator==(const SchemeRow&) const = default;
  };
  SchemeRow SchemeColours(TColourScheme scheme) const {
    return schemeColours_[static_cast<std::size_t>(scheme)];
  }

  // Where each layer is drawn, relative to the client rectangle; never negative.
  struct LayerOffsets {
    QPoint shadow, highlight, face;
  };
  LayerOffsets Offsets() const;

  // The turned caption's geometry for the current font and angle: P, the caption's width
  // W and height H, the text origin and the corners of the opaque box.
  struct RotatedGeometry {
    int P = 0, W = 0, H = 0;
    QPoint origin;
    QPolygon box;
  };
  RotatedGeometry Rotated() const;

  double AngleCos() const { return angleCos_; }
  double AngleSin() const { return angleSin_; }

  // The mouse notifications, X and Y in client coordinates.
  void MouseDown(TMouseButton Button, platform::ShiftState Shift, int X, int Y);
  void MouseMove(platform::ShiftState Shift, int X, int Y);
  void MouseUp(TMouseButton Button, platform::ShiftState Shift, int X, int Y);

 signals:
  void clicked();
  void doubleClicked();
  void mouseDown(controls::TMouseButton button, platform::ShiftState shift, int x, int y);
  void mouseMoved(platform::ShiftState shift, int x, int y);
  void mouseUp(controls::TMouseButton button, platform::ShiftState shift, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool Inside(int X, int Y) const;
  SchemeRow& row(TColourScheme scheme) { return schemeColours_[static_cast<std::size_t>(scheme)]; }

  TEffectDepth depthHighlight_ = 1;
  TEffectDepth depthShadow_ = 1;
  TEffectDirection directionHighlight_ = TEffectDirection::edUpLeft;
  TEffectDirection directionShadow_ = TEffectDirection::edDownRight;
  platform::TColor colourHighlight_ = platform::clWhite;
  platform::TColor colourShadow_ = platform::clBlack;
  TEffectStyle effectStyle_ = TEffectStyle::esRaised;
  TColourScheme colourScheme_ = TColourScheme::csWindows;
  bool asButton_ = false;
  TAngleRange angle_ = 0;
  bool changingStyle_ = false;
  bool changingScheme_ = false;
  std::array<SchemeRow, 6> schemeColours_{};
  double degToRad_ = 0;
  double angleCos_ = 1.0;
  double angleSin_ = 0.0;

  QString caption_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool transparent_ = false;
  platform::TColor color_ = platform::clBtnFace;
  platform::TColor fontColor_ = platform::clWindowText;
  bool leftPressed_ = false;  // a click needs the press and the release on the label
};

}  // namespace controls
