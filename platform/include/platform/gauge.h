#pragma once
// A progress gauge: a horizontal bar filled to its percentage, with the percentage written
// across it. Long operations feed it from the engine's progress reports, which may arrive far
// more often than the shown value changes, so it repaints only when the shown value moves.
#include <QWidget>

namespace platform {

class TGauge : public QWidget {
  Q_OBJECT
 public:
  explicit TGauge(QWidget* parent = nullptr);

  static constexpr int MinValue = 0;
  static constexpr int MaxValue = 100;

  int Progress() const { return progress_; }
  // Values outside 0..100 are held at the nearer limit.
  void SetProgress(int value);

  // How many times the gauge has asked to be repainted; lets tests see that a report which
  // does not move the shown value costs no repaint.
  int repaintRequests() const { return repaintRequests_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int progress_ = 0;
  int repaintRequests_ = 0;
};

}  // namespace platform
