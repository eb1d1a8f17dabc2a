/*
 * Paints a white page with rounded corners on a grey ground and a column of ring images down its
 * left side. Setters just store a flag and request a repaint; paintEvent picks the image and
 * updates leftEdge_ and rightEdge_, so those follow a change of ring size at the next paint.
 */
#include "controls/ring.h"

#include <QPainter>

#include "controls/resources.h"
#include "platform/color.h"

namespace controls {

namespace {
constexpr int kRingTop = 20;
constexpr int kRingStep = 50;
constexpr int kSecondRingOffset = 15;
constexpr int kPageTopBottom = 5;
constexpr double kCornerRadius = 12.5;  // a 25 by 25 corner ellipse
}  // namespace

TRingPanel::TRingPanel(QWidget* parent) : QWidget(parent) {
  ringImage_ = loadNamedImage(QStringLiteral("RINGIMAGE"));
}

TRingPanel::~TRingPanel() = default;

void TRingPanel::setShape(TLabelShapeType s) {
  if (s == shape_) return;
  shape_ = s;
  update();
}

void TRingPanel::setDoubleRing(bool on) {
  if (on == doubleRing_) return;
  doubleRing_ = on;
  update();
}

void TRingPanel::setSmallRing(bool on) {
  if (on == smallRing_) return;
  smallRing_ = on;
  update();
}

void TRingPanel::paintEvent(QPaintEvent*) {
  ringImage_ =
      loadNamedImage(smallRing_ ? QStringLiteral("RINGIMAGES") : QStringLiteral("RINGIMAGE"));
  const int margin = smallRing_ ? 15 : 22;
  // The container's layout reads these; they follow the picture actually drawn.
  leftEdge_ = ringImage_.width();
  rightEdge_ = margin;

  const int w = width();
  const int h = height();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(rect(), platform::toQColor(platform::clGray));

  // Right and bottom are exclusive, so the outline's last column is w - margin - 1.
  p.setBrush(platform::toQColor(platform::clWhite));
  p.setPen(QPen(platform::toQColor(platform::clBlack), 0));
  // A width of 200 with small rings gives 200 - 15 - 15 - 1 = 169, so the outline runs from 15 to
  // 184.
  const int pageW = (w - margin) - margin - 1;
  const int pageH = (h - kPageTopBottom) - kPageTopBottom - 1;
  // In a widget smaller than its margins the page is left out.
  if (pageW >= 0 && pageH >= 0)
    p.drawRoundedRect(QRectF(margin, kPageTopBottom, pageW, pageH), kCornerRadius, kCornerRadius,
                      Qt::AbsoluteSize);

  if (ringImage_.isNull()) return;
  // At a height of 200 the last allowed y is 160, so rings start at 20, 70 and 120; double rings
  // add 35, 85 and 135.
  for (int y = kRingTop; y <= h - 40; y += kRingStep) {
    p.drawImage(0, y, ringImage_);
    if (doubleRing_) p.drawImage(0, y + kSecondRingOffset, ringImage_);
  }
}

}  // namespace controls
