/*
 * Holds the colour, width, style and mode of a pen and emits changed() when one of them really
 * changes, so an owner can connect that signal to a repaint. Setting an equal value is silent.
 * compositionMode() translates the mode for QPainter.
 */
#include "controls/pen.h"

namespace controls {

TPen::TPen(QObject* parent) : QObject(parent) {}

void TPen::setColor(platform::TColor c) {
  if (c == color_) return;
  color_ = c;
  emit changed();
}

void TPen::setWidth(int w) {
  // A negative width is ignored and the old one stays; zero is accepted.
  if (w < 0 || w == width_) return;
  width_ = w;
  emit changed();
}

void TPen::setStyle(TPenStyle s) {
  if (s == style_) return;
  style_ = s;
  emit changed();
}

void TPen::setMode(TPenMode m) {
  if (m == mode_) return;
  mode_ = m;
  emit changed();
}

// Copies the four values but not the QObject parent or connections, and emits one changed()
// however many of them differ.
void TPen::assign(const TPen& other) {
  if (&other == this || sameAs(other)) return;
  color_ = other.color_;
  width_ = other.width_;
  style_ = other.style_;
  mode_ = other.mode_;
  emit changed();
}

// A field added to the pen must be compared here too, or assign() would skip a pen that differs in
// that field alone.
bool TPen::sameAs(const TPen& other) const {
  return color_ == other.color_ && width_ == other.width_ && style_ == other.style_ &&
         mode_ == other.mode_;
}

// The raster operations combine source and destination bits: pmXor, for instance, restores the old
// pixels when the same line is drawn twice.
QPainter::CompositionMode TPen::compositionMode() const {
  using CM = QPainter::CompositionMode;
  switch (mode_) {
    case TPenMode::pmBlack:
      return CM::RasterOp_ClearDestination;
    case TPenMode::pmWhite:
      return CM::RasterOp_SetDestination;
    case TPenMode::pmNop:
      return CM::CompositionMode_Destination;
    case TPenMode::pmNot:
      return CM::RasterOp_NotDestination;
    case TPenMode::pmCopy:
      return CM::CompositionMode_SourceOver;
    case TPenMode::pmNotCopy:
      return CM::RasterOp_NotSource;
    case TPenMode::pmMergePenNot:
      return CM::RasterOp_SourceOrNotDestination;
    case TPenMode::pmMaskPenNot:
      return CM::RasterOp_SourceAndNotDestination;
    case TPenMode::pmMergeNotPen:
      return CM::RasterOp_NotSourceOrDestination;
    case TPenMode::pmMaskNotPen:
      return CM::RasterOp_NotSourceAndDestination;
    case TPenMode::pmMerge:
      return CM::RasterOp_SourceOrDestination;
    case TPenMode::pmNotMerge:
      return CM::RasterOp_NotSourceAndNotDestination;
    case TPenMode::pmMask:
      return CM::RasterOp_SourceAndDestination;
    case TPenMode::pmNotMask:
      return CM::RasterOp_NotSourceOrNotDestination;
    case TPenMode::pmXor:
      return CM::RasterOp_SourceXorDestination;
    case TPenMode::pmNotXor:
      return CM::RasterOp_NotSourceXorDestination;
  }
  // Reached when the mode holds a value outside the enumeration; it then paints like pmCopy.
  return CM::CompositionMode_SourceOver;
}

}  // namespace controls
