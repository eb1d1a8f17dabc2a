/*
 * Renders shaped and speed buttons onto a known ground colour and reads pixels back, and sends
 * them mouse events while a signal spy counts the clicks. The shape tests use a made-up 10 by 10
 * mask, white where the button is and grey elsewhere, so the expected result at a given point is
 * known. The picture tests take the program's own day, OK and calendar pictures and judge them by
 * measured properties, such as column heights and pixel counts, not by stored reference images.
 * Each test builds its own widgets, so none relies on another having run.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "controls/pictures.h"
#include "controls/shapebp.h"
#include "controls/spdpop.h"
#include "helpers.h"

using controls::DayButton;
using controls::ShapePictures;
using controls::TPSpeedButton;
using controls::TShapeButPop;
using controls::TShapeButton;
using namespace testing_controls;

namespace {

// The test pictures avoid this colour, so a pixel that still has it after rendering was left
// unpainted.
const QRgb kGround = qRgb(0x12, 0x34, 0x56);

QImage solid(QSize size, QRgb c) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

// A 10 by 10 shape whose left half is the button.
QImage halfShape() {
  // Columns 0 to 4 end up white and 5 to 9 stay grey, so the tests use x = 1 or 2 for a point on
  // the button and x = 7 or 8 for one beside it.
  QImage img = solid({10, 10}, rgbOf(platform::clGray));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 5; ++x) img.setPixel(x, y, rgbOf(platform::clWhite));
  return img;
}

// Count of white pixels per column of a shape picture.
std::vector<int> columnFill(const QImage& shape) {
  // The mask in the comparison drops the alpha byte, so only the colour decides what counts as
  // white.
  std::vector<int> n(shape.width(), 0);
  for (int x = 0; x < shape.width(); ++x)
    for (int y = 0; y < shape.height(); ++y) n[x] += (shape.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
  return n;
}

// Both ends are included, so `to` must be a valid index; a range of one column passes.
bool nonDecreasing(const std::vector<int>& v, int from, int to) {
  for (int i = from + 1; i <= to; ++i)
    if (v[i] < v[i - 1]) return false;
  return true;
}

}  // namespace

TEST(ShapeButton, ShowsTheStatePictureInsideItsShape) {
  const QRgb up = qRgb(10, 200, 10), down = qRgb(200, 10, 10), off = qRgb(90, 90, 90);
  TShapeButPop b;
  b.resize(10, 10);
  b.setPicture(halfShape());
  b.setPictureUp(solid({10, 10}, up));
  b.setPictureDown(QPixmap::fromImage(solid({10, 10}, down)));
  b.setPictureDisabled(solid({10, 10}, off));

  // The second pixel lies in the grey half: finding the ground there shows that the state picture,
  // which fills all 10 by 10 pixels, was cut to the shape.
  auto shows = [&](QRgb c) {
    const QImage img = renderOn(b, kGround);
    return img.pixel(2, 5) == c && img.pixel(7, 5) == kGround;
  };
  EXPECT_TRUE(shows(up));
  // The press is sent without its release, so the button is still held down when the next line
  // renders it.
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(2, 5));
  EXPECT_TRUE(shows(down));
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(2, 5));
  EXPECT_TRUE(shows(up));
  b.setEnabled(false);
  EXPECT_TRUE(shows(off));
  b.setPictureDisabled(QImage());  // falls back to the raised picture
  EXPECT_TRUE(shows(up));
}

TEST(ShapeButton, ClicksCountOnlyOnTheShape) {
  TShapeButton b;
  b.resize(10, 10);
  b.setPictureUp(solid({10, 10}, qRgb(1, 2, 3)));
  QSignalSpy clicks(&b, &QAbstractButton::clicked);

  // Without a shape the whole rectangle is the button.
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(clicks.count(), 1);

  b.setPicture(halfShape());
  // The same point counted as a click before the shape was set; now it is in the grey half and the
  // total stays at 1.
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(clicks.count(), 1);
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(1, 8));
  EXPECT_EQ(clicks.count(), 2);

  b.setEnabled(false);
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(1, 8));
  EXPECT_EQ(clicks.count(), 2);
}

TEST(ShapeButton, WithoutPicturesDrawsNothing) {
  TShapeButton b;
  b.resize(12, 12);
  EXPECT_EQ(renderOn(b, kGround), solid({12, 12}, kGround));
}

TEST(Pictures, DayButtonsHaveTheirSizesAndPointTheRightWay) {
  const struct {
    DayButton which;
    const char* name;
    QSize size;
  } cases[] = {{DayButton::FirstEntry, "first", {30, 28}},
               {DayButton::PreviousDay, "previous", {20, 29}},
               {DayButton::NextDay, "next", {20, 28}},
               {DayButton::LastEntry, "last", {30, 28}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShapePictures p = controls::dayButtonPictures(c.which);
    for (const QImage* img : {&p.picture, &p.up, &p.down, &p.disabled})
      EXPECT_EQ(img->size(), c.size);
    EXPECT_NE(p.up, p.down);
    EXPECT_NE(p.up, p.disabled);

    // The shape is white on grey only.
    const QImage shape = p.picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shape.height(); ++y)
      for (int x = 0; x < shape.width(); ++x) {
        const QRgb px = shape.pixel(x, y) & 0xFFFFFF;
        ASSERT_TRUE(px == 0xFFFFFF || px == 0x808080) << x << "," << y;
      }

    // A triangle pointing left grows from left to right; a bar is a tall column apart from
    // it, with an empty column between.
    std::vector<int> fill = columnFill(shape);
    const bool pointsLeft = c.which == DayButton::FirstEntry || c.which == DayButton::PreviousDay;
    // Mirroring the columns lets one check serve both directions. It also moves the bar of the
    // last-entry picture from the right of its triangle to the left, where the scan below expects
    // it.
    if (!pointsLeft) std::reverse(fill.begin(), fill.end());
    const bool hasBar = c.which == DayButton::FirstEntry || c.which == DayButton::LastEntry;
    int first = 0;
    while (first < int(fill.size()) && fill[first] == 0) ++first;
    // The scan starts on the bar, which must be at least 18 pixels tall, then steps over it and
    // over the gap, leaving `first` on the triangle's tip.
    if (hasBar) {
      EXPECT_GE(fill[first], 18);
      while (first < int(fill.size()) && fill[first] > 0) ++first;
      while (first < int(fill.size()) && fill[first] == 0) ++first;
    }
    int last = int(fill.size()) - 1;
    while (last > first && fill[last] == 0) --last;
    EXPECT_GT(last - first, 10);
    EXPECT_TRUE(nonDecreasing(fill, first, last));
    // The base must be more than three times as tall as the tip: a tip of 2 pixels needs a base of
    // at least 7.
    EXPECT_GT(fill[last], 3 * std::max(fill[first], 1));
  }
}

TEST(Pictures, OkButtonIsGreenLetters) {
  const ShapePictures p = controls::okButtonPictures();
  for (const QImage* img : {&p.picture, &p.up, &p.down, &p.disabled})
    EXPECT_EQ(img->size(), QSize(64, 39));
  TShapeButPop ok;
  ok.resize(64, 39);
  controls::setOkButtonPictures(ok);
  const QImage img = renderOn(ok, kGround);
  int inside = 0, green = 0;
  for (int y = 0; y < 39; ++y)
    for (int x = 0; x < 64; ++x) {
      // The hit test and the painting must agree: a pixel outside the shape has to keep the ground
      // colour.
      if (!ok.insideShape({x, y})) {
        ASSERT_EQ(img.pixel(x, y), kGround);
        continue;
      }
      ++inside;
      const QColor c(img.pixel(x, y));
      // Adds 1 when green is strictly the strongest channel, so shades of green count as well as
      // the pure colour.
      green += c.green() > c.red() && c.green() > c.blue();
    }
  // Two letters cover a good part of the box but far from all of it.
  EXPECT_GT(inside, 64 * 39 / 5);
  // Of the 2496 pixels in the box, the letters must cover more than 499 and fewer than 1872.
  EXPECT_LT(inside, 64 * 39 * 3 / 4);
  EXPECT_GT(green, inside / 2);
  // The middle of the O is a hole.
  EXPECT_FALSE(ok.insideShape({17, 19}));
}

TEST(Pictures, CalendarGlyphShowsItsDisabledHalfWhenDisabled) {
  const QImage glyph = controls::calendarGlyph();
  // Two 16 by 16 glyphs side by side, the enabled one and the disabled one, which is why the
  // button reports two below.
  ASSERT_EQ(glyph.size(), QSize(32, 16));
  TPSpeedButton b;
  b.resize(24, 27);
  controls::setCalendarGlyph(b);
  EXPECT_EQ(b.numGlyphs(), 2);
  const QImage enabled = renderOn(b, kGround);
  b.setEnabled(false);
  const QImage disabled = renderOn(b, kGround);
  EXPECT_NE(enabled, disabled);
  // The glyph sits centred: its red title band shows only while enabled.
  auto hasRed = [](const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) == 0xFF0000) return true;
    return false;
  };
  EXPECT_TRUE(hasRed(enabled));
  EXPECT_FALSE(hasRed(disabled));
}

TEST(SpeedButton, GlyphStripSetsTheNumberOfGlyphs) {
  const struct {
    QSize size;
    int glyphs;
  } cases[] = {{{16, 16}, 1}, {{32, 16}, 2}, {{64, 16}, 4}, {{80, 16}, 1}, {{20, 16}, 1}};
  for (const auto& c : cases) {
    TPSpeedButton b;
    b.setGlyph(solid(c.size, qRgb(1, 1, 1)));
    EXPECT_EQ(b.numGlyphs(), c.glyphs) << c.size.width();
  }
}

TEST(SpeedButton, ClickFiresAndPopupMenuIsKept) {
  TPSpeedButton b;
  QSignalSpy clicks(&b, &QAbstractButton::clicked);
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(b.popupMenu(), nullptr);
  {
    // The menu dies at the end of this block while the button lives on, so the button must drop
    // its pointer by itself.
    QMenu menu;
    b.setPopupMenu(&menu);
    EXPECT_EQ(b.popupMenu(), &menu);
  }
  EXPECT_EQ(b.popupMenu(), nullptr);  // a freed menu is forgotten
}
