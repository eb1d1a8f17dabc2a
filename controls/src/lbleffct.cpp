/*
 * Draws a caption as three shifted copies, shadow first, then highlight, then face, upright or
 * turned, and can let it act as a push button by changing its effect. Setters store a value and
 * call update(); paintEvent then works from Offsets() and, for a turned caption, Rotated(). Styles
 * and schemes are presets that go through the single-value setters, while such a setter called
 * from outside switches the preset to custom; changingStyle_ and changingScheme_ tell the two
 * cases apart. Qt mouse events are translated for MouseDown, MouseMove and MouseUp, which either
 * emit signals or switch between sunken and raised.
 */
#include "controls/lbleffct.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace controls {

namespace {

using platform::TColor;

constexpr std::size_t idx(TColourScheme s) { return static_cast<std::size_t>(s); }

QPoint offsetOf(TEffectDirection direction, TEffectDepth depth) {
  const TDirectionOffset o = DirectionOffsets[static_cast<std::size_t>(direction)];
  return {o.dx * depth, o.dy * depth};
}

// v × 0.5 × f, truncated toward zero.
int half(int v, double f) { return static_cast<int>(v * 0.5 * f); }

platform::ShiftState shiftOf(const QMouseEvent& e) {
  platform::ShiftState s = 0;
  const Qt::KeyboardModifiers m = e.modifiers();
  if (m & Qt::ShiftModifier) s |= platform::ssShift;
  if (m & Qt::AltModifier) s |= platform::ssAlt;
  if (m & Qt::ControlModifier) s |= platform::ssCtrl;
  const Qt::MouseButtons b = e.buttons();
  if (b & Qt::LeftButton) s |= platform::ssLeft;
  if (b & Qt::RightButton) s |= platform::ssRight;
  if (b & Qt::MiddleButton) s |= platform::ssMiddle;
  return s;
}

// Returns false for a button with no counterpart and leaves out unset, so callers must return
// before reading it.
bool buttonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton:
      out = TMouseButton::mbLeft;
      return true;
    case Qt::RightButton:
      out = TMouseButton::mbRight;
      return true;
    case Qt::MiddleButton:
      out = TMouseButton::mbMiddle;
      return true;
    default:
      return false;
  }
}

}  // namespace

// The font holds tenths of a degree: an angle of 45 is stored as 450, and TextOutRotated divides
// by ten again.
void SetFontAngle(TCanvasFont& canvasFont, TAngleRange angle) {
  canvasFont.escapement = angle * 10;
}

// Moves the origin to (x, y) before turning, so that point is the pivot. The painter state is
// saved and restored because the next layer must start from an unturned canvas.
void TextOutRotated(QPainter& canvas, const TCanvasFont& canvasFont, int x, int y,
                    const QString& text) {
  canvas.save();
  canvas.setFont(canvasFont.font);
  canvas.translate(x, y);
  // The escapement turns counter-clockwise on the screen, where y grows downward.
  canvas.rotate(-canvasFont.escapement / 10.0);
  // drawText() takes a baseline position; going down by the ascent makes (x, y) the top left
  // corner of the text instead.
  canvas.drawText(QPoint(0, QFontMetrics(canvasFont.font).ascent()), text);
  canvas.restore();
}

TLabelEffect::TLabelEffect(QWidget* parent) : QWidget(parent) {
  row(TColourScheme::csText) = {platform::clWhite, platform::clGray, platform::clBlack};
  row(TColourScheme::csWindows) = {platform::clWhite, platform::clBlack, platform::clGray};
  row(TColourScheme::csEmbossed) = {platform::clWhite, platform::clBlack, platform::clSilver};
  row(TColourScheme::csGold) = {platform::clYellow, platform::clBlack, platform::clOlive};
  row(TColourScheme::csSteel) = {platform::clAqua, platform::clNavy, platform::clTeal};
  // The custom row starts as a copy, so changing one colour before any scheme was chosen still
  // finds usable values for the others.
  row(TColourScheme::csCustom) = row(TColourScheme::csWindows);

  const SchemeRow& windows = row(TColourScheme::csWindows);
  // The colours are assigned directly, since the highlight and shadow setters could switch the
  // scheme to csCustom during construction.
  colourHighlight_ = windows.highlight;
  colourShadow_ = windows.shadow;
  fontColor_ = windows.font;
  degToRad_ = std::numbers::pi / 180.0;
  angleCos_ = 1.0;
  angleSin_ = 0.0;

  resize(142, 33);
  transparent_ = true;
  QFont f = font();
  f.setFamily(QStringLiteral("Times New Roman"));
  f.setPointSize(20);
  setFont(f);
}

// --------------------------------------------------------------------------- writers

void TLabelEffect::SetDepthHighlight(TEffectDepth value) {
  value = std::min<TEffectDepth>(value, 10);
  if (value == depthHighlight_) return;
  depthHighlight_ = value;
  if (!changingStyle_) SetEffectStyle(TEffectStyle::esCustom);
  update();
}

void TLabelEffect::SetDepthShadow(TEffectDepth value) {
  value = std::min<TEffectDepth>(value, 10);
  if (value == depthShadow_) return;
  depthShadow_ = value;
  if (!changingStyle_) SetEffectStyle(TEffectStyle::esCustom);
  update();
}

void TLabelEffect::SetDirectionHighlight(TEffectDirection value) {
  if (value == directionHighlight_) return;
  directionHighlight_ = value;
  if (!changingStyle_) SetEffectStyle(TEffectStyle::esCustom);
  update();
}

void TLabelEffect::SetDirectionShadow(TEffectDirection value) {
  if (value == directionShadow_) return;
  directionShadow_ = value;
  if (!changingStyle_) SetEffectStyle(TEffectStyle::esCustom);
  update();
}

// The csCustom row is updated before the switch to csCustom, because SetColourScheme reads its
// colours back from that row. In the other order the new colour would be overwritten by the old
// one.
void TLabelEffect::SetColourHighlight(TColor value) {
  if (value == colourHighlight_) return;
  colourHighlight_ = value;
  row(TColourScheme::csCustom).highlight = value;
  if (!changingScheme_) SetColourScheme(TColourScheme::csCustom);
  update();
}

void TLabelEffect::SetColourShadow(TColor value) {
  if (value == colourShadow_) return;
  colourShadow_ = value;
  row(TColourScheme::csCustom).shadow = value;
  if (!changingScheme_) SetColourScheme(TColourScheme::csCustom);
  update();
}

// Applies a preset through the ordinary setters, with both flags raised so that they don't switch
// style or scheme to custom halfway. esRaised and esSunken are the two styles that leave asButton_
// alone, which is what lets the mouse handlers alternate between them.
void TLabelEffect::SetEffectStyle(TEffectStyle value) {
  if (value == effectStyle_) return;
  changingStyle_ = true;
  changingScheme_ = true;
  effectStyle_ = value;
  // A copy, not a reference: SetColourHighlight writes into the csCustom row, which may be the row
  // in use.
  const SchemeRow scheme = schemeColours_[idx(colourScheme_)];
  // Puts the scheme's highlight back first, because esFlying replaces it with the shadow colour.
  SetColourHighlight(scheme.highlight);
  using D = TEffectDirection;
  auto apply = [this](D hi, D sh, TEffectDepth dhi, TEffectDepth dsh) {
    SetDirectionHighlight(hi);
    SetDirectionShadow(sh);
    SetDepthHighlight(dhi);
    SetDepthShadow(dsh);
  };
  switch (value) {
    case TEffectStyle::esNone:
      apply(D::edNone, D::edNone, 0, 0);
      SetAsButton(false);
      break;
    case TEffectStyle::esCustom:
      SetAsButton(false);
      break;
    case TEffectStyle::esRaised:
      apply(D::edUpLeft, D::edDownRight, 1, 1);
      break;
    case TEffectStyle::esSunken:
      apply(D::edDownRight, D::edUpLeft, 1, 1);
      break;
    case TEffectStyle::esShadow:
      apply(D::edNone, D::edDownRight, 0, 2);
      SetAsButton(false);
      break;
    case TEffectStyle::esFlying:
      apply(D::edDownRight, D::edDownRight, 1, 5);
      SetColourHighlight(scheme.shadow);
      SetAsButton(false);
      break;
  }
  changingStyle_ = false;
  changingScheme_ = false;
}

void TLabelEffect::SetColourScheme(TColourScheme value) {
  if (value == colourScheme_) return;
  changingScheme_ = true;
  colourScheme_ = value;
  const SchemeRow r = schemeColours_[idx(value)];
  SetColourHighlight(r.highlight);
  SetFontColor(r.font);
  SetColourShadow(r.shadow);
  // Seeds the custom row with the chosen scheme, so a later change of one colour keeps the rest.
  // After csGold, for example, a new shadow colour leads to csCustom with the gold highlight and
  // font colour unchanged.
  if (value != TColourScheme::csCustom) row(TColourScheme::csCustom) = r;
  changingScheme_ = false;
}

void TLabelEffect::SetAsButton(bool value) {
  if (value == asButton_) return;
  asButton_ = value;
  // Switching button mode on starts it in the raised state; switching it off leaves the present
  // effect as it is.
  if (value) SetEffectStyle(TEffectStyle::esRaised);
}

// Caches the cosine and sine that Rotated() uses. The angle is cut to 360, and 360 is not folded
// to 0, so it still takes the turned painting path.
void TLabelEffect::SetAngle(TAngleRange value) {
  value = std::min<TAngleRange>(value, 360);
  if (value == angle_) return;
  angle_ = value;
  const long double radians = static_cast<long double>(angle_) * degToRad_;
  angleCos_ = static_cast<double>(std::cos(radians));
  angleSin_ = static_cast<double>(std::sin(radians));
  // A turned caption is laid out from its start, never aligned within the rectangle.
  if (angle_ != 0) SetAlignment(TAlignment::taLeftJustify);
  update();
}

void TLabelEffect::SetCaption(const QString& value) {
  if (value == caption_) return;
  caption_ = value;
  update();
}

void TLabelEffect::SetAlignment(TAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  update();
}

void TLabelEffect::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  update();
}

void TLabelEffect::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  update();
}

// Unlike the highlight and shadow setters, this neither writes the csCustom row nor changes the
// scheme, so the next change of scheme replaces the colour.
void TLabelEffect::SetFontColor(TColor value) {
  if (value == fontColor_) return;
  fontColor_ = value;
  update();
}

// --------------------------------------------------------------------------- painting

TLabelEffect::LayerOffsets TLabelEffect::Offsets() const {
  const QPoint h = offsetOf(directionHighlight_, depthHighlight_);
  const QPoint s = offsetOf(directionShadow_, depthShadow_);
  // One shift for both axes, so that no layer lies left of or above the rectangle.
  const int c = MinInt(MinInt(MinInt(MinInt(h.x(), s.x()), h.y()), s.y()), 0);
  return {s - QPoint(c, c), h - QPoint(c, c), QPoint(-c, -c)};
}

// Turns the text about the point (P, P), where P is half the width of the caption plus three
// spaces. The origin is the text's top left corner after the turn. With P = 55, W = 100, H = 20
// and an angle of 90 it is (55 - 0 - 10, 55 + 50 - 0) = (45, 105), from where the text runs
// upward.
TLabelEffect::RotatedGeometry TLabelEffect::Rotated() const {
  TCanvasFont canvasFont{font()};
  SetFontAngle(canvasFont, angle_);
  const QFontMetrics fm(canvasFont.font);
  RotatedGeometry g;
  g.P = fm.horizontalAdvance(caption_ + QStringLiteral("   ")) / 2;
  g.W = fm.horizontalAdvance(caption_);
  g.H = fm.height();
  const double c = angleCos_, s = angleSin_;
  const int P = g.P;
  g.origin = {P - half(g.W, c) - half(g.H, s), P + half(g.W, s) - half(g.H, c)};
  // The ground is 7 wider and 5 higher than the text and shares its centre, which leaves a margin
  // around the letters.
  const int W2 = g.W + 7, H2 = g.H + 5;
  g.box = QPolygon({
      QPoint(P - half(W2, c) - half(H2, s), P + half(W2, s) - half(H2, c)),
      QPoint(P + half(W2, c) - half(H2, s), P - half(W2, s) - half(H2, c)),
      QPoint(P + half(W2, c) + half(H2, s), P - half(W2, s) + half(H2, c)),
      QPoint(P - half(W2, c) + half(H2, s), P + half(W2, s) + half(H2, c)),
  });
  return g;
}

void TLabelEffect::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  const LayerOffsets offsets = Offsets();
  TCanvasFont canvasFont{font()};
  if (angle_ != 0) SetFontAngle(canvasFont, angle_);
  canvas.setFont(canvasFont.font);

  RotatedGeometry g;
  if (angle_ != 0) g = Rotated();

  if (!transparent_) {
    const QColor ground = platform::toQColor(color_);
    if (angle_ == 0) {
      canvas.fillRect(rect(), ground);
    } else {
      // The canvas pen stays the default one: solid, black, one pixel.
      canvas.setBrush(ground);
      canvas.setPen(QPen(Qt::black, 1));
      canvas.drawPolygon(g.box);
    }
  }
  canvas.setBrush(Qt::NoBrush);

  // Painted in this order, so the face covers the highlight and the highlight covers the shadow
  // where they overlap.
  const struct {
    QPoint at;
    TColor colour;
  } layers[] = {{offsets.shadow, colourShadow_},
                {offsets.highlight, colourHighlight_},
                {offsets.face, fontColor_}};

  if (angle_ == 0) {
    // The caption goes through a buffer of 255 characters and its terminator; it always
    // breaks at words and expands tabs, and "&" marks the next letter.
    QString text = caption_.left(255);
    // Cutting at 255 can split a surrogate pair; dropping the lone first half avoids drawing a
    // broken character.
    if (text.size() == 255 && text.at(254).isHighSurrogate()) text.chop(1);
    int flags = Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs | Qt::TextShowMnemonic;
    switch (alignment_) {
      case TAlignment::taLeftJustify:
        flags |= Qt::AlignLeft;
        break;
      case TAlignment::taRightJustify:
        flags |= Qt::AlignRight;
        break;
      case TAlignment::taCenter:
        flags |= Qt::AlignHCenter;
        break;
    }
    for (const auto& layer : layers) {
      canvas.setPen(platform::toQColor(layer.colour));
      canvas.drawText(rect().translated(layer.at), flags, text);
    }
  } else {
    for (const auto& layer : layers) {
      canvas.setPen(platform::toQColor(layer.colour));
      // The layer offset is added before the turn, so highlight and shadow keep their screen
      // direction at any angle. This form of drawText() neither wraps words nor treats "&" as a
      // marker.
      TextOutRotated(canvas, canvasFont, g.origin.x() + layer.at.x(), g.origin.y() + layer.at.y(),
                     caption_);
    }
    SetFontAngle(canvasFont, 0);
  }
}

// --------------------------------------------------------------------------- mouse

bool TLabelEffect::Inside(int X, int Y) const {
  // The far edges count as inside: X equal to width() passes here, though rect().contains() in
  // mouseReleaseEvent rejects it.
  return X >= 0 && X <= width() && Y >= 0 && Y <= height();
}

void TLabelEffect::MouseDown(TMouseButton Button, platform::ShiftState Shift, int X, int Y) {
  if (!asButton_) {
    emit mouseDown(Button, Shift, X, Y);
    return;
  }
  if (Button == TMouseButton::mbLeft && effectStyle_ != TEffectStyle::esSunken && isEnabled())
    SetEffectStyle(TEffectStyle::esSunken);
}

void TLabelEffect::MouseMove(platform::ShiftState Shift, int X, int Y) {
  if (!asButton_) {
    emit mouseMoved(Shift, X, Y);
    return;
  }
  // Requires exactly the left button: a held Shift key or a second button leaves the effect
  // unchanged. Qt keeps sending moves to the pressed widget, so dragging out raises the label and
  // dragging back sinks it.
  if (Shift != platform::ssLeft) return;
  SetEffectStyle(Inside(X, Y) ? TEffectStyle::esSunken : TEffectStyle::esRaised);
}

void TLabelEffect::MouseUp(TMouseButton Button, platform::ShiftState Shift, int X, int Y) {
  if (!asButton_) {
    emit mouseUp(Button, Shift, X, Y);
    return;
  }
  if (Inside(X, Y)) SetEffectStyle(TEffectStyle::esRaised);
}

void TLabelEffect::mousePressEvent(QMouseEvent* e) {
  TMouseButton b;
  if (!buttonOf(e->button(), b)) return;
  if (b == TMouseButton::mbLeft) leftPressed_ = true;
  const QPoint p = e->position().toPoint();
  MouseDown(b, shiftOf(*e), p.x(), p.y());
}

void TLabelEffect::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  MouseMove(shiftOf(*e), p.x(), p.y());
}

void TLabelEffect::mouseReleaseEvent(QMouseEvent* e) {
  TMouseButton b;
  if (!buttonOf(e->button(), b)) return;
  const QPoint p = e->position().toPoint();
  // The shift state of a release still names the button that went up.
  platform::ShiftState shift = shiftOf(*e);
  // Runs before clicked() is emitted, so in button mode a release inside has already raised the
  // label when the slots run.
  MouseUp(b, shift, p.x(), p.y());
  if (b == TMouseButton::mbLeft) {
    // A click needs both the press and the release of the left button on this widget, and is
    // reported with or without button mode.
    const bool click = leftPressed_ && rect().contains(p);
    leftPressed_ = false;
    if (click) emit clicked();
  }
}

void TLabelEffect::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit doubleClicked();
  // Qt delivers the second press of a double click as this event alone. Passing it on keeps
  // presses and releases paired, so the second release fires clicked() as well.
  mousePressEvent(e);
}

}  // namespace controls
