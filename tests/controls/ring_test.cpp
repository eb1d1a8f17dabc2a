/*
 * Checks the ring pictures and the panel that paints a white page with those rings down its left
 * side. The pictures are first compared with run-length descriptions; the panel tests then use the
 * loaded pictures as templates and search a painted panel for the rows where a whole one appears.
 * The panel works out its left and right edges while painting, so a test has to paint before it
 * reads them. The last test works on a shown panel and checks which setters repaint.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "controls/resources.h"
#include "controls/ring.h"
#include "helpers.h"

using controls::TLabelShapeType;
using controls::TRingPanel;
using namespace testing_controls;

namespace {

// A row of the ring pictures in runs: "g15 k1 w7" is 15 grey, 1 black, 7 white pixels
// (s: silver).
std::vector<QRgb> runs(const std::string& layout) {
  // Runs are separated by blanks and appended left to right. What follows the letter has to be a
  // number, because std::stoul throws when it finds no digits.
  std::vector<QRgb> row;
  std::istringstream in(layout);
  std::string run;
  while (in >> run) {
    QRgb c = 0;
    switch (run[0]) {
      case 'g':
        c = rgbOf(platform::clGray);
        break;
      case 'k':
        c = rgbOf(platform::clBlack);
        break;
      case 's':
        c = rgbOf(platform::clSilver);
        break;
      case 'w':
        c = rgbOf(platform::clWhite);
        break;
    }
    row.insert(row.end(), std::stoul(run.substr(1)), c);
  }
  return row;
}

struct RingCase {
  const char* name;
  // The run lengths in each row must add up to this width: "g22 k1 w12 k5 w3" is 22 + 1 + 12 + 5 +
  // 3 = 43. The same widths, 43 and 31, return below as the panel's left edge after painting.
  int width;
  std::vector<std::string> rows;  // 11 rows, top first
};

const RingCase kRings[] = {
    {"RINGIMAGE",
     43,
     {"g22 k1 w12 k5 w3", "g22 k1 w11 k7 w2", "g4 k38 w1", "g3 k2 s36 k2", "g3 k1 s3 w18 s17 k1",
      "g3 k1 s38 k1", "g3 k1 s38 k1", "g3 k2 s36 k2", "g4 k38 w1", "g22 k1 w11 k7 w2",
      "g22 k1 w12 k5 w3"}},
    {"RINGIMAGES",
     31,
     {"g15 k1 w7 k5 w3", "g15 k1 w6 k7 w2", "g4 k26 w1", "g3 k2 s24 k2", "g3 k1 s3 w11 s12 k1",
      "g3 k1 s26 k1", "g3 k1 s26 k1", "g3 k2 s24 k2", "g4 k26 w1", "g15 k1 w6 k7 w2",
      "g15 k1 w7 k5 w3"}},
};

// QImage treats images of different formats as unequal, so the picture is brought to RGB32 before
// it is compared with parts of a painted page.
QImage ringPicture(bool small) {
  return controls::loadNamedImage(small ? "RINGIMAGES" : "RINGIMAGE")
      .convertToFormat(QImage::Format_RGB32);
}

// True when the ring picture shows, whole, with its top-left corner at (0, y).
bool ringAt(const QImage& page, const QImage& ring, int y) {
  // QImage::copy() accepts a rectangle that reaches outside the image and fills the rest, so
  // positions where the ring would not fit whole are turned down first.
  if (y < 0 || y + ring.height() > page.height()) return false;
  return page.copy(0, y, ring.width(), ring.height()) == ring;
}

// Every y at which a whole ring picture shows down the left side.
std::vector<int> ringRows(const QImage& page, const QImage& ring) {
  // The result is in ascending order, which lets tests compare it directly with a written list. A
  // page lower than the ring gives an empty list.
  std::vector<int> ys;
  for (int y = 0; y + ring.height() <= page.height(); ++y)
    if (ringAt(page, ring, y)) ys.push_back(y);
  return ys;
}

QImage paintPanel(TRingPanel& panel) { return renderOn(panel); }

}  // namespace

TEST(RingImages, MatchTheirDescriptionPixelByPixel) {
  for (const RingCase& rc : kRings) {
    SCOPED_TRACE(rc.name);
    const QImage img = controls::loadNamedImage(rc.name).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), QSize(rc.width, 11));
    for (int y = 0; y < 11; ++y) {
      const std::vector<QRgb> want = runs(rc.rows[y]);
      // The length is checked before the pixels are, since want[x] below would read past the end
      // of a row that is too short.
      ASSERT_EQ(int(want.size()), rc.width) << "bad fixture row " << y;
      for (int x = 0; x < rc.width; ++x)
        ASSERT_EQ(hex(img.pixel(x, y)), hex(want[x])) << "at (" << x << ", " << y << ")";
    }
  }
}

TEST(RingImages, UnknownNameGivesNullImage) {
  EXPECT_TRUE(controls::loadNamedImage("NOSUCHIMAGE").isNull());
  EXPECT_TRUE(controls::loadNamedImage("").isNull());
}

TEST(RingPanel, StartsWithDefaultsAndZeroEdges) {
  TRingPanel panel;
  EXPECT_EQ(panel.shape(), TLabelShapeType::lsRoundRect);
  EXPECT_FALSE(panel.doubleRing());
  EXPECT_FALSE(panel.smallRing());
  // Both edges are 0 until the first paint sets them.
  EXPECT_EQ(panel.leftEdge(), 0);
  EXPECT_EQ(panel.rightEdge(), 0);
}

// The margin is the distance from the panel's sides to the page and is also the expected right
// edge. The rings are the top rows of the ring pictures, in ascending order.
struct PageCase {
  bool small;
  bool twin;
  int margin;
  int leftEdge;
  std::vector<int> rings;
};

class RingPanelPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(RingPanelPage, PaintsGroundPageRingsAndEdges) {
  const PageCase& pc = GetParam();
  TRingPanel panel;
  panel.resize(597, 336);
  panel.setSmallRing(pc.small);
  panel.setDoubleRing(pc.twin);
  const QImage img = paintPanel(panel);

  // The edges are read after paintPanel() above, because painting is what sets them.
  EXPECT_EQ(panel.leftEdge(), pc.leftEdge);
  EXPECT_EQ(panel.rightEdge(), pc.margin);

  const QRgb grey = rgbOf(platform::clGray), white = rgbOf(platform::clWhite),
             black = rgbOf(platform::clBlack);
  const int m = pc.margin;
  // Ring pictures are 11 rows high. Those starting at 120 and 135 end at 130 and 145, and the next
  // start at 170, so row 168 shows plain page in both cases.
  const int midX = 300, midY = 168;  // row 168 lies between rings
  // The outline runs on the first and last columns and rows of the page, (m, 5) to
  // (597 - m, 331) exclusive; grey lies just outside it.
  EXPECT_EQ(hex(img.pixel(m, midY)), hex(black));
  // With a margin of 15 the last page column is 581, which carries the outline, and column 582 is
  // ground again.
  EXPECT_EQ(hex(img.pixel(596 - m, midY)), hex(black));
  EXPECT_EQ(hex(img.pixel(midX, 5)), hex(black));
  EXPECT_EQ(hex(img.pixel(midX, 330)), hex(black));
  EXPECT_EQ(hex(img.pixel(m - 1, midY)), hex(grey));
  EXPECT_EQ(hex(img.pixel(597 - m, midY)), hex(grey));
  EXPECT_EQ(hex(img.pixel(midX, 4)), hex(grey));
  EXPECT_EQ(hex(img.pixel(midX, 331)), hex(grey));
  EXPECT_EQ(hex(img.pixel(midX, midY)), hex(white));
  EXPECT_EQ(hex(img.pixel(m + 1, midY)), hex(white));
  // Rounded corners: the very corner of the page box stays ground, a point on the diagonal
  // well inside is page.
  for (QPoint corner : {QPoint(m, 5), QPoint(596 - m, 5), QPoint(m, 330), QPoint(596 - m, 330)})
    EXPECT_EQ(hex(img.pixel(corner)), hex(grey)) << corner.x() << "," << corner.y();
  // Six pixels in from the corner box the page is white, so the rounding is small: with a margin
  // of 15 this is the point (575, 11).
  EXPECT_EQ(hex(img.pixel(596 - m - 6, 11)), hex(white));
  EXPECT_EQ(hex(img.pixel(596 - m - 6, 324)), hex(white));
  // The ground shows all round.
  for (QPoint p : {QPoint(0, 0), QPoint(596, 0), QPoint(0, 335), QPoint(596, 335), QPoint(2, midY)})
    EXPECT_EQ(hex(img.pixel(p)), hex(grey));

  EXPECT_EQ(ringRows(img, ringPicture(pc.small)), pc.rings);
}

// Rings start at 20 and repeat every 50 pixels; the double ring adds a second one 15 lower. In a
// panel 336 high the last row is 270, because 320 would leave just 16 pixels below.
INSTANTIATE_TEST_SUITE_P(
    FormSize, RingPanelPage,
    ::testing::Values(
        PageCase{true, true, 15, 31, {20, 35, 70, 85, 120, 135, 170, 185, 220, 235, 270, 285}},
        PageCase{false, false, 22, 43, {20, 70, 120, 170, 220, 270}}),
    [](const ::testing::TestParamInfo<PageCase>& info) {
      // The name depends on the small flag alone, and GoogleTest needs unique names, so a third
      // case would need a finer name.
      return std::string(info.param.small ? "SmallDoubleRings" : "LargeSingleRings");
    });

TEST(RingPanel, RingsNeedFortyPixelsBelowTheirRow) {
  // A row at y is painted when y + 40 is at most the height: 20 needs 60 and 70 needs 110, so 59
  // and 109 each fall one pixel short. A panel 5 high has no room for any ring.
  const struct {
    int height;
    std::vector<int> rings;
  } cases[] = {{59, {}}, {60, {20}}, {109, {20}}, {110, {20, 70}}, {5, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    TRingPanel panel;
    panel.resize(200, c.height);
    const QImage img = paintPanel(panel);
    EXPECT_EQ(ringRows(img, ringPicture(false)), c.rings);
  }
}

TEST(RingPanel, SmallRingReachesEdgesOnlyAtTheNextPaint) {
  TRingPanel panel;
  panel.resize(300, 200);
  paintPanel(panel);
  EXPECT_EQ(panel.leftEdge(), 43);
  EXPECT_EQ(panel.rightEdge(), 22);

  panel.setSmallRing(true);
  // The setter leaves the edges alone; they keep the values for the large ring, 43 and 22, until
  // the next paint.
  EXPECT_EQ(panel.leftEdge(), 43);
  EXPECT_EQ(panel.rightEdge(), 22);
  const QImage img = paintPanel(panel);
  EXPECT_EQ(panel.leftEdge(), 31);
  EXPECT_EQ(panel.rightEdge(), 15);
  // At a height of 200 the row at 120 fits and the one at 170 does not, since 170 + 40 is 210.
  EXPECT_EQ(ringRows(img, ringPicture(true)), (std::vector<int>{20, 70, 120}));
  EXPECT_TRUE(ringRows(img, ringPicture(false)).empty());

  // Edges written by hand hold only until the panel paints again.
  panel.setLeftEdge(99);
  panel.setRightEdge(98);
  EXPECT_EQ(panel.leftEdge(), 99);
  EXPECT_EQ(panel.rightEdge(), 98);
  paintPanel(panel);
  EXPECT_EQ(panel.leftEdge(), 31);
  EXPECT_EQ(panel.rightEdge(), 15);
}

TEST(RingPanel, ShapeIsStoredButThePageStaysRounded) {
  TRingPanel panel;
  panel.resize(200, 120);
  const QImage rounded = paintPanel(panel);
  for (TLabelShapeType s : {TLabelShapeType::lsRectangle, TLabelShapeType::lsEllipse}) {
    panel.setShape(s);
    EXPECT_EQ(panel.shape(), s);
    // The whole picture has to stay the same, so the stored shape must not affect the painting at
    // all.
    EXPECT_EQ(paintPanel(panel), rounded);
  }
}

TEST(RingPanel, ChildWidgetsShowOnThePage) {
  TRingPanel panel;
  panel.resize(200, 120);
  // The child is declared after the panel, so it is destroyed first and removes itself from the
  // panel, which would otherwise try to delete it.
  QWidget child(&panel);
  child.setGeometry(60, 40, 10, 10);
  // Without this a plain child widget does not fill itself with its Window colour, and the page
  // would show through. The pixel checked below, (65, 45), lies in the middle of the child.
  child.setAutoFillBackground(true);
  QPalette pal = child.palette();
  pal.setColor(QPalette::Window, Qt::red);
  child.setPalette(pal);
  const QImage img = paintPanel(panel);
  EXPECT_EQ(hex(img.pixel(65, 45)), hex(qRgb(255, 0, 0)));
}

TEST(RingPanel, SettersRepaintOnlyOnChange) {
  TRingPanel panel;
  panel.resize(200, 120);
  showAndSettle(panel);
  PaintCounter paints(&panel);

  // Setting an edge changes its value without a repaint, which fits the rule that the next paint
  // overwrites it. The first three entries repeat the defaults, so they have to come before the
  // entries that change those properties.
  expectRepaints(paints,
                 {
                     {"same shape", [&] { panel.setShape(TLabelShapeType::lsRoundRect); }, false},
                     {"same double ring", [&] { panel.setDoubleRing(false); }, false},
                     {"same small ring", [&] { panel.setSmallRing(false); }, false},
                     {"left edge", [&] { panel.setLeftEdge(7); }, false},
                     {"right edge", [&] { panel.setRightEdge(7); }, false},
                     {"new shape", [&] { panel.setShape(TLabelShapeType::lsEllipse); }, true},
                     {"new double ring", [&] { panel.setDoubleRing(true); }, true},
                     {"new small ring", [&] { panel.setSmallRing(true); }, true},
                 });
}
