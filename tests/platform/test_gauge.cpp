#include <gtest/gtest.h>

#include <QImage>

#include "platform/gauge.h"

using platform::TGauge;

namespace {

QImage render(TGauge& gauge) {
  QImage image(gauge.size(), QImage::Format_RGB32);
  image.fill(Qt::red);
  gauge.render(&image);
  return image;
}

// Counts the bar's black columns along the middle row, ignoring the frame; the text is
// drawn in the middle, so the row just below the top edge is read instead.
int filledColumns(const QImage& image) {
  int n = 0;
  for (int x = 1; x < image.width() - 1; ++x)
    if (image.pixel(x, 2) == qRgb(0, 0, 0)) ++n;
  return n;
}

TEST(GaugeTest, HoldsValuesWithinItsPercentageRange) {
  TGauge gauge;
  const struct {
    int in, shown;
  } cases[] = {{50, 50}, {-5, 0}, {100, 100}, {101, 100}, {0xFFFF, 100}, {-65536, 0}, {7, 7}};
  for (const auto& c : cases) {
    gauge.SetProgress(c.in);
    EXPECT_EQ(gauge.Progress(), c.shown) << "set to " << c.in;
  }
}

TEST(GaugeTest, RepaintsOnlyWhenTheShownValueChanges) {
  TGauge gauge;
  gauge.SetProgress(0);
  EXPECT_EQ(gauge.repaintRequests(), 0);
  gauge.SetProgress(40);
  gauge.SetProgress(40);
  EXPECT_EQ(gauge.repaintRequests(), 1);
  gauge.SetProgress(100);
  gauge.SetProgress(250);  // still shows 100
  EXPECT_EQ(gauge.repaintRequests(), 2);
}

TEST(GaugeTest, BarGrowsFromTheLeftInProportion) {
  TGauge gauge;
  gauge.resize(102, 30);  // a 100-pixel inside, one pixel per percent
  const struct { int progress, columns; } cases[] = {{0, 0}, {25, 25}, {100, 100}};
  for (const auto& c : cases) {
    gauge.SetProgress(c.progress);
    const QImage image = render(gauge);
    EXPECT_EQ(filledColumns(image), c.columns) << "at " << c.progress << "%";
    if (c.progress > 0) {
      EXPECT_EQ(image.pixel(1, 2), qRgb(0, 0, 0));
    }
    if (c.progress < 100) {
      EXPECT_EQ(image.pixel(100, 2), qRgb(255, 255, 255));
    }
  }
}

}  // namespace
