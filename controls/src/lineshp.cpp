#include "controls/lineshp.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace controls {

TLineShape::TLineShape(QWidget* parent) : QWidget(parent), pen_(new TPen(this)) {
  resize(1, 1);
  connect(pen_, &TPen::changed, this, &TLineShape::styleChanged);
}

TLineShape::~TLineShape() = default;

void TLineShape::setLineStyle(TLineStyle s) {
  if (s == lineStyle_) return;
  lineStyle_ = s;
  update();
}

void TLineShape::setPen(const TPen& pen) { pen_->assign(pen); }

void TLineShape::styleChanged() { update(); }

namespace {

// Dash patterns of the one-pixel pen, in pixels on and off.
std::vector<int> dashPattern(TPenStyle style) {
  switch (style) {
    case TPenStyle::psDash:
      return {18, 6};
    case TPenStyle::psDot:
      return {3, 3};
    case TPenStyle::psDashDot:
      return {9, 6, 3, 6};
    case TPenStyle::psDashDotDot:
      return {9, 3, 3, 3, 3, 3};
    default:
      return {};
  }
}

bool patternOn(const std::vector<int>& pattern, int step) {
  if (pattern.empty()) return true;
  int period = 0;
  for (int n : pattern) period += n;
  int pos = step % period;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pos < pattern[i]) return i % 2 == 0;
    pos -= pattern[i];
  }
  return true;
}

}  // namespace

void TLineShape::paintEvent(QPaintEvent*) {
  if (pen_->style() == TPenStyle::psClear) return;
  const int w = pen_->width();
  const int h = w / 2;
  QPoint end;
  switch (lineStyle_) {
    case TLineStyle::stHorizontal:
      end = QPoint(width() - w + 1 + h, h);
      break;
    case TLineStyle::stVertical:
      end = QPoint(h, height() - w + 1 + h);
      break;
    case TLineStyle::stAngle:
      end = QPoint(width() - w + 1 + h, height() - w + 1 + h);
      break;
  }
  const QPoint start(h, h);

  // The pen is a square of its width whose top-left corner lies h pixels up and left of
  // each point of the line, so the formulas above make the line fill the control's box.
  // Points run from the start up to, not including, the end point. Wide pens draw solid.
  const int side = std::max(w, 1);
  const std::vector<int> pattern = side == 1 ? dashPattern(pen_->style()) : std::vector<int>{};
  QRegion covered;
  const int dx = std::abs(end.x() - start.x()), dy = std::abs(end.y() - start.y());
  const int sx = end.x() >= start.x() ? 1 : -1, sy = end.y() >= start.y() ? 1 : -1;
  const int steps = std::max(dx, dy);
  if (steps == 0) return;
  if (pattern.empty() && (dx == 0 || dy == 0)) {
    // A straight run is one rectangle.
    const QPoint last(end.x() - (dx ? sx : 0), end.y() - (dy ? sy : 0));
    covered = QRegion(QRect(start, last).normalized().adjusted(-h, -h, side - 1 - h, side - 1 - h));
  } else {
    int err = dx - dy;
    QPoint pt = start;
    for (int i = 0; i < steps; ++i) {
      if (patternOn(pattern, i)) covered += QRect(pt.x() - h, pt.y() - h, side, side);
      const int e2 = 2 * err;
      if (e2 > -dy) {
        err -= dy;
        pt.rx() += sx;
      }
      if (e2 < dx) {
        err += dx;
        pt.ry() += sy;
      }
    }
  }

  QPainter p(this);
  p.setCompositionMode(pen_->compositionMode());
  p.setClipRegion(covered);
  p.fillRect(covered.boundingRect(), platform::toQColor(pen_->color()));
}

}  // namespace controls
