#pragma once
// Rendering and repaint counting shared by the control tests.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "platform/color.h"

namespace testing_controls {

inline QRgb rgbOf(platform::TColor c) { return platform::toQColor(c).rgb(); }

// Paints the widget and its children onto an image filled with `ground`, the way its
// parent's surface would show beneath it.
inline QImage renderOn(QWidget& w, QRgb ground = qRgb(0x12, 0x34, 0x56)) {
  QImage img(w.size(), QImage::Format_RGB32);
  img.fill(ground);
  w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  return img;
}

inline std::string hex(QRgb c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06x", c & 0xFFFFFFu);
  return buf;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

// Delivers pending update requests, so a repaint that was asked for has happened.
inline void flushPaints() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QTest::qWait(5);
  }
}

// Shows the widget in a window of its own and waits until its first paint is done.
inline void showAndSettle(QWidget& w) {
  w.show();
  (void)QTest::qWaitForWindowExposed(&w);
  flushPaints();
}

// One setter call and whether it must repaint the control.
struct RepaintStep {
  const char* what;
  std::function<void()> act;
  bool repaints;
};

// Runs each step in order and checks that only the steps that change a value repaint.
inline void expectRepaints(PaintCounter& paints, std::initializer_list<RepaintStep> steps) {
  for (const RepaintStep& s : steps) {
    SCOPED_TRACE(s.what);
    paints.count = 0;
    s.act();
    flushPaints();
    EXPECT_EQ(paints.count > 0, s.repaints);
  }
}

}  // namespace testing_controls
