/*
 * Paints a bevelled button with a glyph or a caption and adds latching groups to QAbstractButton.
 * state() reduces the enabled, checked and pressed flags to one value, from which paintEvent
 * derives the bevel, the picture and the offset. The base class handles the mouse and calls
 * nextCheckState() on a click, where the group is rearranged.
 */
#include "controls/speedbtn.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include "platform/color.h"

namespace controls {

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  resize(25, 25);
}

void TSpeedButton::setGlyph(const QImage& glyph) {
  glyph_ = glyph;
  // A 100 by 25 strip gives 4 pictures. A 125 by 25 strip would give 5, so it counts as 1, and a
  // 30 by 25 image keeps the number set before.
  if (!glyph_.isNull() && glyph_.height() > 0 && glyph_.width() % glyph_.height() == 0) {
    const int n = glyph_.width() / glyph_.height();
    numGlyphs_ = (n >= 1 && n <= 4) ? n : 1;
  }
  update();
}

void TSpeedButton::setNumGlyphs(int n) {
  n = std::clamp(n, 1, 4);
  if (n == numGlyphs_) return;
  numGlyphs_ = n;
  update();
}

void TSpeedButton::setGroupIndex(int index) {
  if (index == groupIndex_) return;
  groupIndex_ = index;
  setCheckable(index != 0);
  update();
}

// The order of the tests decides: disabled wins over latched, and latched wins over pressed.
TButtonState TSpeedButton::state() const {
  if (!isEnabled()) return TButtonState::bsDisabled;
  // A latched button is not pressed in again by the mouse.
  if (groupIndex_ != 0 && isChecked()) return TButtonState::bsExclusive;
  if (isDown()) return TButtonState::bsDown;
  return TButtonState::bsUp;
}

// Replaces the base class's toggle, so clicking a latched button leaves it latched. The others are
// released first, so at most this one is down when its own signal goes out. Without a parent it
// simply latches.
void TSpeedButton::nextCheckState() {
  if (groupIndex_ == 0) return;
  // Clicking latches the button down; it stays down until another of its group is clicked.
  if (auto* parent = parentWidget()) {
    // The search also finds classes derived from TSpeedButton, so different kinds of speed button
    // can share a group.
    const auto siblings = parent->findChildren<TSpeedButton*>(Qt::FindDirectChildrenOnly);
    for (TSpeedButton* b : siblings)
      if (b != this && b->groupIndex_ == groupIndex_) b->setChecked(false);
  }
  setChecked(true);
}

void TSpeedButton::contextMenuEvent(QContextMenuEvent* event) {
  if (popupMenu_) {
    popupMenu_->popup(event->globalPos());
    event->accept();
  } else {
    QAbstractButton::contextMenuEvent(event);
  }
}

QImage TSpeedButton::glyphFor(TButtonState s) const {
  if (glyph_.isNull()) return {};
  int index = 0;
  switch (s) {
    case TButtonState::bsUp:
      index = 0;
      break;
    case TButtonState::bsDisabled:
      index = 1;
      break;
    case TButtonState::bsDown:
      index = 2;
      break;
    case TButtonState::bsExclusive:
      index = 3;
      break;
  }
  // A state without its own picture shows the first. In a 75 by 25 strip of 3, pressed copies from
  // x = 50, while latched has index 3 and falls back to 0.
  if (index >= numGlyphs_) index = 0;
  const int w = glyph_.width() / numGlyphs_;
  return glyph_.copy(index * w, 0, w, glyph_.height());
}

void TSpeedButton::paintEvent(QPaintEvent*) {
  using platform::toQColor;
  const TButtonState s = state();
  const bool sunken = s == TButtonState::bsDown || s == TButtonState::bsExclusive;
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, toQColor(platform::clBtnFace));
  // Two-pixel bevel: light outside upper-left when raised, dark when sunken.
  const QColor outerTL = sunken ? toQColor(platform::clBlack) : toQColor(platform::clWhite);
  const QColor outerBR = sunken ? toQColor(platform::clWhite) : toQColor(platform::clBlack);
  const QColor innerTL = sunken ? toQColor(platform::clGray) : toQColor(platform::clBtnFace);
  const QColor innerBR = sunken ? toQColor(platform::clBtnFace) : toQColor(platform::clGray);
  auto bevel = [&](QRect b, const QColor& tl, const QColor& br) {
    p.setPen(tl);
    p.drawLine(b.topLeft(), b.topRight());
    p.drawLine(b.topLeft(), b.bottomLeft());
    // The lower right colour is drawn second and therefore takes the two corners both pairs of
    // lines share.
    p.setPen(br);
    p.drawLine(b.bottomLeft(), b.bottomRight());
    p.drawLine(b.topRight(), b.bottomRight());
  };
  bevel(r, outerTL, outerBR);
  bevel(r.adjusted(1, 1, -1, -1), innerTL, innerBR);

  // Glyph or caption moves one pixel right and down with the sunken bevel. A glyph 20 wide in a 25
  // wide button starts at 2, or at 3 when sunken.
  const int shift = sunken ? 1 : 0;
  const QImage g = glyphFor(s);
  if (!g.isNull()) {
    QImage shown = g;
    if (s == TButtonState::bsDisabled && numGlyphs_ < 2)
      shown = g.convertToFormat(QImage::Format_Grayscale8);
    p.drawImage((width() - g.width()) / 2 + shift, (height() - g.height()) / 2 + shift, shown);
  } else if (!text().isEmpty()) {
    p.setPen(s == TButtonState::bsDisabled ? toQColor(platform::clGrayText)
                                           : toQColor(platform::clWindowText));
    p.drawText(r.translated(shift, shift), Qt::AlignCenter | Qt::TextShowMnemonic, text());
  }
}

}  // namespace controls
