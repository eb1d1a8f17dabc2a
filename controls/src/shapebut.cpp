/*
 * Uses one test, insideShape(), both for mouse hits and for cutting out the painted picture, so
 * the visible area and the clickable area follow the same mask.
 */
#include "controls/shapebut.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

namespace controls {

TShapeButton::TShapeButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void TShapeButton::setPicture(const QImage& image) {
  // RGB32 drops any transparency, so the mask depends on colour alone. A null image stays null,
  // which makes the whole rectangle clickable.
  picture_ = image.convertToFormat(QImage::Format_RGB32);
  update();
}

void TShapeButton::setPictureUp(const QImage& image) {
  pictureUp_ = image;
  update();
}

void TShapeButton::setPictureDown(const QImage& image) {
  pictureDown_ = image;
  update();
}

void TShapeButton::setPictureDisabled(const QImage& image) {
  pictureDisabled_ = image;
  update();
}

QSize TShapeButton::sizeHint() const {
  if (!picture_.isNull()) return picture_.size();
  if (!pictureUp_.isNull()) return pictureUp_.size();
  return {25, 25};
}

bool TShapeButton::insideShape(const QPoint& pos) const {
  if (!rect().contains(pos)) return false;
  if (picture_.isNull()) return true;
  if (!picture_.rect().contains(pos)) return false;
  // The alpha byte is masked off, and the match is exact: a nearly white 0xFEFFFF is outside.
  return (picture_.pixel(pos) & 0xFFFFFFu) == 0xFFFFFFu;
}

// QAbstractButton asks this on a press and while the mouse is dragged.
bool TShapeButton::hitButton(const QPoint& pos) const { return insideShape(pos); }

void TShapeButton::contextMenuEvent(QContextMenuEvent* event) {
  if (popupMenu_) {
    popupMenu_->popup(event->globalPos());
    event->accept();
  } else {
    QAbstractButton::contextMenuEvent(event);
  }
}

const QImage& TShapeButton::shownPicture() const {
  if (!isEnabled() && !pictureDisabled_.isNull()) return pictureDisabled_;
  if (isEnabled() && isDown() && !pictureDown_.isNull()) return pictureDown_;
  return pictureUp_;
}

void TShapeButton::paintEvent(QPaintEvent*) {
  const QImage& shown = shownPicture();
  if (shown.isNull()) return;
  // The conversion adds an alpha channel for the cut-out and leaves the stored picture untouched.
  QImage out = shown.convertToFormat(QImage::Format_ARGB32);
  if (!picture_.isNull()) {
    for (int y = 0; y < out.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      // Zero is fully transparent. Pixels beyond the edge of the mask are cleared too, since
      // insideShape() rejects them.
      for (int x = 0; x < out.width(); ++x)
        if (!insideShape(QPoint(x, y))) line[x] = 0;
    }
  }
  QPainter p(this);
  p.drawImage(0, 0, out);
}

}  // namespace controls
