#include "platform/gauge.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace platform {

TGauge::TGauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TGauge::SetProgress(int value) {
  value = std::clamp(value, MinValue, MaxValue);
  if (value == progress_) return;
  progress_ = value;
  ++repaintRequests_;
  update();
}

QSize TGauge::sizeHint() const { return {100, 24}; }

void TGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect frame = rect();
  const QRect inner = frame.adjusted(1, 1, -1, -1);
  p.fillRect(frame, palette().color(QPalette::Mid));
  p.fillRect(inner, Qt::white);

  const int filledWidth = inner.width() * progress_ / MaxValue;
  const QRect filled(inner.left(), inner.top(), filledWidth, inner.height());
  p.fillRect(filled, Qt::black);

  // The percentage reads in black over the empty part and in white over the bar, so it
  // stays legible wherever the bar's edge crosses it.
  const QString text = QStringLiteral("%1%").arg(progress_);
  p.setPen(Qt::black);
  p.drawText(inner, Qt::AlignCenter, text);
  p.setClipRect(filled);
  p.setPen(Qt::white);
  p.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace platform
