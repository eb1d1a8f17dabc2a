#pragma once
// A rule line: one straight line, horizontal, vertical or diagonal, drawn with a pen of
// its own on whatever lies beneath (the control paints no background).
#include <QWidget>

#include "controls/pen.h"

namespace controls {

enum class TLineStyle : unsigned char { stHorizontal, stVertical, stAngle };

class TLineShape : public QWidget {
  Q_OBJECT
 public:
  explicit TLineShape(QWidget* parent = nullptr);
  ~TLineShape() override;

  TLineStyle lineStyle() const { return lineStyle_; }
  void setLineStyle(TLineStyle s);

  // The line's own pen; changing any of its attributes repaints the line.
  TPen* pen() const { return pen_; }
  // Copies the given pen's attributes; the caller keeps its object.
  void setPen(const TPen& pen);

 public slots:
  void styleChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TLineStyle lineStyle_ = TLineStyle::stHorizontal;
  TPen* pen_;
};

}  // namespace controls
