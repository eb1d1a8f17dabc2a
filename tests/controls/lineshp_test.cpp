/*
 * Checks a line-drawing control by painting it and comparing pixels. draw() puts a line into a
 * larger host widget with a strip of ground around it, and the Drawn it returns answers questions
 * in the line's own coordinates, so paint that leaves the control is noticed too. A pixel counts
 * as painted when it differs from the ground colour. The tests go from the default line through
 * bands, diagonals and pen settings; the last one works on a shown widget and counts repaints
 * instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls/lineshp.h"
#include "helpers.h"

using controls::TLineShape;
using controls::TLineStyle;
using controls::TPen;
using controls::TPenMode;
using namespace testing_controls;

namespace {

const QRgb kGround = qRgb(0x12, 0x34, 0x56);

// The line painted into a host surface, the line at (margin, margin); returns the set of
// painted pixels in the line's own coordinates.
struct Drawn {
  // The image covers the whole host, margin included: a 12 by 8 line with a margin of 3 gives 18
  // by 14 pixels, and at(0, 0) reads image pixel (3, 3).
  QImage img;
  int margin;
  // Coordinates may run from -margin up to the line's size plus margin, less one; beyond that the
  // lookup would leave the image.
  bool painted(int x, int y) const { return img.pixel(x + margin, y + margin) != kGround; }
  QRgb at(int x, int y) const { return img.pixel(x + margin, y + margin); }
  // The margin is counted as well, so an exact count also shows that nothing was painted outside
  // the line.
  int count() const {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != kGround;
    return n;
  }
  std::string picture() const {
    std::string s;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) s += img.pixel(x, y) != kGround ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

Drawn draw(TLineShape& line, int margin = 3) {
  QWidget host;
  host.resize(line.width() + 2 * margin, line.height() + 2 * margin);
  line.setParent(&host);
  line.move(margin, margin);
  Drawn d{renderOn(host, kGround), margin};
  // The line belongs to the caller, and a host deletes its remaining children when it is destroyed
  // at the end of this function. Detaching first prevents that and lets the same line be drawn
  // again.
  line.setParent(nullptr);
  return d;
}

}  // namespace

TEST(LineShape, NewLineIsOneBlackPixel) {
  TLineShape line;
  EXPECT_EQ(line.size(), QSize(1, 1));
  EXPECT_EQ(line.lineStyle(), TLineStyle::stHorizontal);
  EXPECT_EQ(line.pen()->color(), platform::clBlack);
  EXPECT_EQ(line.pen()->width(), 1);
  const Drawn d = draw(line);
  // One painted pixel in the whole 7 by 7 image, together with the black one at (0, 0), means the
  // margin is untouched.
  EXPECT_EQ(d.count(), 1) << d.picture();
  EXPECT_EQ(hex(d.at(0, 0)), hex(rgbOf(platform::clBlack)));
}

// What each example width covers: the pen is a square of its width, so the line fills the
// top rows of the control (left columns when vertical) and never reaches outside it.
TEST(LineShape, StraightLinesFillTheirBandForEachPenWidth) {
  const int W = 12, H = 8;
  for (TLineStyle style : {TLineStyle::stHorizontal, TLineStyle::stVertical}) {
    for (int w = 0; w <= 4; ++w) {
      SCOPED_TRACE("width " + std::to_string(w) +
                   (style == TLineStyle::stHorizontal ? " horizontal" : " vertical"));
      TLineShape line;
      line.resize(W, H);
      line.setLineStyle(style);
      line.pen()->setWidth(w);
      const Drawn d = draw(line);
      // A pen of width 0 still draws a line one pixel thick, so widths 0 and 1 expect the same
      // picture.
      const int band = std::max(w, 1);
      std::string want;
      // The loops include the margin so that the text matches picture() character by character.
      // For a horizontal pen of width 3, rows 0 to 2 hold '#' in columns 0 to 11 and all the rest
      // is '.'.
      for (int y = -d.margin; y < H + d.margin; ++y) {
        for (int x = -d.margin; x < W + d.margin; ++x) {
          const bool inBox = x >= 0 && y >= 0 && x < W && y < H;
          const bool inBand = style == TLineStyle::stHorizontal ? y < band : x < band;
          want += inBox && inBand ? '#' : '.';
        }
        want += '\n';
      }
      EXPECT_EQ(d.picture(), want);
    }
  }
}

TEST(LineShape, DiagonalRunsFromTopLeftToBottomRight) {
  {
    TLineShape line;
    line.resize(10, 10);
    line.setLineStyle(TLineStyle::stAngle);
    const Drawn d = draw(line);
    // Ten painted pixels, with all ten (i, i) among them, leave no room for any other.
    EXPECT_EQ(d.count(), 10) << d.picture();
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(d.painted(i, i)) << i;
  }
  for (int w = 0; w <= 4; ++w) {
    SCOPED_TRACE(w);
    TLineShape line;
    line.resize(12, 12);
    line.setLineStyle(TLineStyle::stAngle);
    line.pen()->setWidth(w);
    const Drawn d = draw(line);
    // Corner to corner, the pen's square just inside the box at both ends.
    for (int i = 0; i < std::max(w, 1); ++i) {
      // With width 3 the top row has to be painted in columns 0 to 2 and the bottom row in columns
      // 9 to 11.
      EXPECT_TRUE(d.painted(i, 0)) << d.picture();
      EXPECT_TRUE(d.painted(11 - i, 11)) << d.picture();
    }
    EXPECT_FALSE(d.painted(11, 0)) << d.picture();
    EXPECT_FALSE(d.painted(0, 11)) << d.picture();
    EXPECT_FALSE(d.painted(-1, -1));
    EXPECT_FALSE(d.painted(12, 12));
  }
}

TEST(LineShape, PenColourStyleAndModeShowInTheLine) {
  TLineShape line;
  line.resize(12, 1);

  line.pen()->setColor(platform::clRed);
  EXPECT_EQ(hex(draw(line).at(5, 0)), hex(rgbOf(platform::clRed)));

  // One-pixel dots: three on, three off.
  line.pen()->setStyle(controls::TPenStyle::psDot);
  {
    const Drawn d = draw(line);
    std::string row;
    // Twelve pixels hold two full periods of the pattern, which also shows that it starts with a
    // dot at the line's left end.
    for (int x = 0; x < 12; ++x) row += d.painted(x, 0) ? '#' : '.';
    EXPECT_EQ(row, "###...###...");
  }
  line.pen()->setStyle(controls::TPenStyle::psClear);
  EXPECT_EQ(draw(line).count(), 0);
  // The pen is shared by the following checks, so the solid style has to return before the modes
  // are tried; a clear pen would hide them all.
  line.pen()->setStyle(controls::TPenStyle::psSolid);

  // Raster modes combine with what lies beneath the line.
  line.pen()->setColor(platform::clWhite);
  line.pen()->setMode(TPenMode::pmXor);
  // XOR with white flips the colour bits and leaves alpha alone: 0x123456 becomes 0xEDCBA9.
  EXPECT_EQ(hex(draw(line).at(5, 0)), hex(kGround ^ 0x00FFFFFFu));
  line.pen()->setMode(TPenMode::pmNop);
  EXPECT_EQ(draw(line).count(), 0);
}

TEST(LineShape, PenTakesNoNegativeWidthAndCopiesAreIndependent) {
  TLineShape line;
  line.pen()->setWidth(3);
  // A negative width is ignored rather than clamped, so the earlier 3 stays.
  line.pen()->setWidth(-2);
  EXPECT_EQ(line.pen()->width(), 3);

  TPen mine;
  mine.setColor(platform::clGreen);
  mine.setWidth(2);
  line.setPen(mine);
  EXPECT_EQ(line.pen()->color(), platform::clGreen);
  EXPECT_EQ(line.pen()->width(), 2);
  mine.setColor(platform::clRed);  // the line keeps its own copy
  EXPECT_EQ(line.pen()->color(), platform::clGreen);
  EXPECT_NE(line.pen(), &mine);
}

TEST(LineShape, RepaintsExactlyWhenTheLineWouldChange) {
  QWidget host;
  host.resize(40, 20);
  // The line is a child on the heap, so the host deletes it.
  auto* line = new TLineShape(&host);
  line->setGeometry(2, 2, 30, 8);
  showAndSettle(host);
  PaintCounter paints(line);

  TPen same;  // equal to the line's new pen
  TPen thick;
  thick.setWidth(3);
  // The entries act on one line in turn. The equal pen has to come while the line still has its
  // default black pen of width 1; after "new colour" the same call would be a change.
  expectRepaints(
      paints, {
                  {"same line style", [&] { line->setLineStyle(TLineStyle::stHorizontal); }, false},
                  {"equal pen", [&] { line->setPen(same); }, false},
                  {"same colour", [&] { line->pen()->setColor(platform::clBlack); }, false},
                  {"negative width", [&] { line->pen()->setWidth(-1); }, false},
                  {"new line style", [&] { line->setLineStyle(TLineStyle::stVertical); }, true},
                  {"new colour", [&] { line->pen()->setColor(platform::clRed); }, true},
                  {"other pen", [&] { line->setPen(thick); }, true},
                  {"new mode", [&] { line->pen()->setMode(TPenMode::pmXor); }, true},
                  {"new style", [&] { line->pen()->setStyle(controls::TPenStyle::psDash); }, true},
              });
}
