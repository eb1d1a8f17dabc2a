#pragma once
// The ring-bound page: a white page with rounded corners on a dark grey ground, binder
// rings down its left side. Child widgets lie on it as on any panel. Painting also records
// where the usable part of the page lies, for the container's layout.
#include <QImage>
#include <QWidget>

namespace controls {

enum class TLabelShapeType : unsigned char { lsRectangle, lsRoundRect, lsEllipse };

class TRingPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TRingPanel(QWidget* parent = nullptr);
  ~TRingPanel() override;

  // Stored for the forms; the page is always drawn as a rounded rectangle.
  TLabelShapeType shape() const { return shape_; }
  void setShape(TLabelShapeType s);

  bool doubleRing() const { return doubleRing_; }
  void setDoubleRing(bool on);

  bool smallRing() const { return smallRing_; }
  void setSmallRing(bool on);

  // Width of the ring picture and the page's side margin, as of the last paint. Writing
  // them repaints nothing; the next paint overwrites them.
  int leftEdge() const { return leftEdge_; }
  void setLeftEdge(int v) { leftEdge_ = v; }
  int rightEdge() const { return rightEdge_; }
  void setRightEdge(int v) { rightEdge_ = v; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TLabelShapeType shape_ = TLabelShapeType::lsRoundRect;
  QImage ringImage_;
  bool doubleRing_ = false;
  bool smallRing_ = false;
  int leftEdge_ = 0;
  int rightEdge_ = 0;
};

}  // namespace controls
