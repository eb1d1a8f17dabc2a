#pragma once
// The drawing pen of the controls: colour, width, style and raster mode, with a change
// notification that fires only when an attribute really changes, so an owner can repaint
// exactly when its line would look different.
#include <QObject>
#include <QPainter>

#include "platform/color.h"

namespace controls {

enum class TPenStyle : unsigned char {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame
};

// The sixteen binary raster operations of a pen, in their usual order.
enum class TPenMode : unsigned char {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};

class TPen : public QObject {
  Q_OBJECT
 public:
  explicit TPen(QObject* parent = nullptr);

  platform::TColor color() const { return color_; }
  int width() const { return width_; }
  TPenStyle style() const { return style_; }
  TPenMode mode() const { return mode_; }

  void setColor(platform::TColor c);
  // Negative widths are ignored; 0 draws one pixel thick.
  void setWidth(int w);
  void setStyle(TPenStyle s);
  void setMode(TPenMode m);
  // Takes over the other pen's attributes (never the object itself); one notification
  // at most, and none when nothing differs.
  void assign(const TPen& other);

  bool sameAs(const TPen& other) const;

  // How the pen's colour combines with what lies beneath.
  QPainter::CompositionMode compositionMode() const;

 signals:
  void changed();

 private:
  platform::TColor color_ = platform::clBlack;
  int width_ = 1;
  TPenStyle style_ = TPenStyle::psSolid;
  TPenMode mode_ = TPenMode::pmCopy;
};

}  // namespace controls
