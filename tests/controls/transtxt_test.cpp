#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QSignalSpy>

#include <functional>
#include <optional>
#include <vector>

#include "controls/transtxt.h"
#include "helpers.h"

using controls::TButtonState;
using controls::TTransTextButton;
using namespace testing_controls;

namespace {

const QRgb kGround = qRgb(0x12, 0x34, 0x56);

QFont captionFont(int pixels = 19) {
  QFont f("Arial");
  f.setPixelSize(pixels);
  f.setBold(true);
  return f;
}

struct Look {
  platform::TColor shadow = platform::clBlack;
  platform::TColor face = platform::clWhite;
  platform::TColor hilite = platform::clSilver;
};

// What the caption should look like: each letter three times (highlight up-left, shadow
// down-right, face on top), the letter after "&" underlined, pens moving by
// `advance(width)` per letter.
QImage expected(QSize size, const QFont& font, const QString& caption, Look look, bool pressed,
                const std::function<int(int)>& advance = &TTransTextButton::letterAdvance) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(kGround);
  QPainter p(&img);
  QFont f = font;
  const QFontMetrics fm(f);
  QString bare = caption;
  bare.remove('&');
  int x = (size.width() - fm.horizontalAdvance(bare)) / 2;
  const int top = (size.height() - fm.height()) / 2 + fm.ascent();
  const QColor up = platform::toQColor(pressed ? look.shadow : look.hilite);
  const QColor down = platform::toQColor(pressed ? look.hilite : look.shadow);
  for (QChar c : caption) {
    if (c == '&') {
      f.setUnderline(true);
      continue;
    }
    p.setFont(f);
    p.setPen(up);
    p.drawText(x - 1, top - 1, QString(c));
    p.setPen(down);
    p.drawText(x + 1, top + 1, QString(c));
    p.setPen(platform::toQColor(look.face));
    p.drawText(x, top, QString(c));
    f.setUnderline(false);
    x += advance(fm.horizontalAdvance(c));
  }
  return img;
}

void dress(TTransTextButton& b, const QString& caption, QSize size, Look look = {},
           const QFont& font = captionFont()) {
  b.setFont(font);
  b.resize(size);
  b.setCaption(caption);
  b.setColorShadow(look.shadow);
  b.setColorFont(look.face);
  b.setColorHilite(look.hilite);
}

QImage paint(TTransTextButton& b) { return renderOn(b, kGround); }

// Columns in which two images differ.
std::pair<int, int> differingColumns(const QImage& a, const QImage& b) {
  int lo = a.width(), hi = -1;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) lo = std::min(lo, x), hi = std::max(hi, x);
  return {lo, hi};
}

}  // namespace

TEST(TransTextButton, StartsWithItsDefaults) {
  TTransTextButton b;
  EXPECT_EQ(b.size(), QSize(25, 25));
  EXPECT_EQ(b.colorShadow(), platform::clBlack);
  EXPECT_EQ(b.colorFont(), platform::clBlue);
  EXPECT_EQ(b.colorHilite(), platform::clWhite);
  EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(b.state(), TButtonState::bsUp);
}

TEST(TransTextButton, LetterAdvanceRoundsHalvesToEven) {
  const std::pair<int, int> cases[] = {{5, 6},   {10, 11}, {15, 16},    {16, 18}, {25, 28},
                                       {0, 0},   {1, 1},   {4, 4},      {35, 38}, {45, 50},
                                       {55, 60}, {65, 72}, {1005, 1106}};
  for (auto [width, advance] : cases)
    EXPECT_EQ(TTransTextButton::letterAdvance(width), advance) << width;
}

// The same rule with letters of the installed fonts: find letters 5, 10, 15, 16 and 25
// pixels wide and check where the letter after them lands.
TEST(TransTextButton, LettersOfGivenWidthsMoveThePenByTheRoundedTenthMore) {
  const std::pair<int, int> cases[] = {{5, 6}, {10, 11}, {15, 16}, {16, 18}, {25, 28}};
  const QString candidates = "il.|!ftrjIJ1sceaoxznuvkhdbgpqyTLFEPZBSRCDGHKNUVXYAOQmwMW@%";
  for (const auto& widthAndAdvance : cases) {
    // Plain names: a lambda below captures them, which structured bindings do not allow in C++20.
    const int width = widthAndAdvance.first, advance = widthAndAdvance.second;
    SCOPED_TRACE(width);
    std::optional<std::pair<QFont, QChar>> found;
    for (int px = 6; px <= 60 && !found; ++px) {
      const QFont f = captionFont(px);
      const QFontMetrics fm(f);
      for (QChar c : candidates)
        if (fm.horizontalAdvance(c) == width) {
          found = {f, c};
          break;
        }
    }
    ASSERT_TRUE(found) << "no letter of that width in the installed fonts";
    const QFont font = found->first;
    const QChar letter = found->second;
    const QString caption = QString(letter) + "I";
    TTransTextButton b;
    dress(b, caption, QSize(90, 70), {}, font);
    const int step = advance;
    EXPECT_EQ(paint(b), expected(b.size(), font, caption, {}, false,
                                 [&](int w) {
                                   return w == width ? step : TTransTextButton::letterAdvance(w);
                                 }))
        << "letter '" << QString(letter).toStdString() << "' at " << font.pixelSize() << " px";
  }
}

using Mask = std::vector<std::vector<bool>>;

// Which pixels of an image show colour c.
Mask maskOf(const QImage& img, QRgb c) {
  std::vector<std::vector<bool>> m(img.height(), std::vector<bool>(img.width()));
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) m[y][x] = img.pixel(x, y) == c;
  return m;
}

// Mask a moved by (dx, dy); what moves in from outside is empty.
Mask shifted(const Mask& a, int dx, int dy) {
  const int h = int(a.size()), w = h ? int(a[0].size()) : 0;
  Mask out(h, std::vector<bool>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = x - dx, sy = y - dy;
      out[y][x] = sx >= 0 && sy >= 0 && sx < w && sy < h && a[sy][sx];
    }
  return out;
}

// The pixels of a that none of the others cover.
Mask minus(Mask a, std::initializer_list<const Mask*> others) {
  for (std::size_t y = 0; y < a.size(); ++y)
    for (std::size_t x = 0; x < a[y].size(); ++x)
      for (const Mask* o : others)
        if ((*o)[y][x]) a[y][x] = false;
  return a;
}

// Where two masks first differ, leaving out the outermost pixels, whose neighbours beyond the
// button's edge were cut off; empty when they agree.
std::string firstDifference(const Mask& a, const Mask& b) {
  for (std::size_t y = 1; y + 1 < a.size(); ++y)
    for (std::size_t x = 1; x + 1 < a[y].size(); ++x)
      if (a[y][x] != b[y][x]) return "differ at " + std::to_string(x) + "," + std::to_string(y);
  return {};
}

int count(const Mask& m) {
  int n = 0;
  for (const auto& row : m)
    for (bool v : row) n += v;
  return n;
}

// The caption is painted three times per letter: highlight one pixel up and left, shadow one
// pixel down and right, the face on top. Checked through the layers' own pixels, with
// antialiasing off so every pixel is exactly one colour, whatever font the system picks.
TEST(TransTextButton, CaptionsPaintEmbossedLetterByLetter) {
  const struct {
    const char* caption;
    QSize size;
  } cases[] = {
      {"E&xit", {56, 22}},
      {"&Save", {60, 22}},
      {"&Hide!", {69, 22}},
      // Wider than the button: starts left of it, and what lies outside is cut off.
      {"&Cancel the whole thing", {40, 12}},
  };
  const platform::TColor ground = platform::TColor(0x563412);  // kGround as a TColor
  const platform::TColor shadow = platform::clBlack, face = platform::clRed,
                         hilite = platform::clWhite;
  QFont font = captionFont();
  font.setStyleStrategy(QFont::NoAntialias);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    auto render = [&](Look look, bool pressed) {
      TTransTextButton b;
      dress(b, c.caption, c.size, look, font);
      if (pressed)
        QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(c.size.width() / 2, c.size.height() / 2));
      return paint(b);
    };
    // Each colour alone, the other two painted in the ground's colour: the face shows
    // whole, the shadow where it peeks out below and right of it, the highlight where it
    // peeks out above and left of both.
    const Mask face0 = maskOf(render({ground, face, ground}, false), rgbOf(face));
    ASSERT_GT(count(face0), 10) << "the caption shows";
    const Mask down = shifted(face0, 1, 1), up = shifted(face0, -1, -1);
    EXPECT_EQ(firstDifference(maskOf(render({shadow, ground, ground}, false), rgbOf(shadow)),
                              minus(down, {&face0})),
              "")
        << "shadow one pixel down and right, under the face";
    EXPECT_EQ(firstDifference(maskOf(render({ground, ground, hilite}, false), rgbOf(hilite)),
                              minus(up, {&face0, &down})),
              "")
        << "highlight one pixel up and left, under the shadow";

    // Pressed, the shadow and highlight trade places; the face stays.
    EXPECT_EQ(firstDifference(maskOf(render({ground, face, ground}, true), rgbOf(face)), face0),
              "");
    EXPECT_EQ(firstDifference(maskOf(render({shadow, ground, ground}, true), rgbOf(shadow)),
                              minus(up, {&face0, &down})),
              "");
    EXPECT_EQ(firstDifference(maskOf(render({ground, ground, hilite}, true), rgbOf(hilite)),
                              minus(down, {&face0})),
              "");

    // All three together: no pixel of any other colour.
    const QImage all = render({shadow, face, hilite}, false);
    for (int y = 1; y + 1 < all.height(); ++y)
      for (int x = 1; x + 1 < all.width(); ++x) {
        QRgb want = kGround;
        if (face0[y][x])
          want = rgbOf(face);
        else if (down[y][x])
          want = rgbOf(shadow);
        else if (up[y][x])
          want = rgbOf(hilite);
        ASSERT_EQ(hex(all.pixel(x, y)), hex(want)) << "at " << x << "," << y;
      }
  }
}

TEST(TransTextButton, AmpersandsNeverShow) {
  // Pairs that must paint alike.
  const std::pair<const char*, const char*> same[] = {
      {"Ab&", "Ab"},  // a trailing "&" draws nothing
      {"&&A", "&A"},  // both dropped, the next letter underlined
      {"&", ""},
      {"&&", ""},
  };
  for (auto [a, b] : same) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    TTransTextButton ba, bb;
    dress(ba, a, {60, 22});
    dress(bb, b, {60, 22});
    EXPECT_EQ(paint(ba), paint(bb));
  }

  // "E&xit" is "Exit" with the x underlined: the two differ only under the x.
  TTransTextButton accel, plain;
  dress(accel, "E&xit", {56, 22});
  dress(plain, "Exit", {56, 22});
  const QImage a = paint(accel), p = paint(plain);
  ASSERT_NE(a, p);
  const QFontMetrics fm(captionFont());
  const int x0 = (56 - fm.horizontalAdvance("Exit")) / 2;
  const int xStart = x0 + TTransTextButton::letterAdvance(fm.horizontalAdvance('E'));
  const int xEnd = xStart + fm.horizontalAdvance('x');
  const auto [lo, hi] = differingColumns(a, p);
  EXPECT_GE(lo, xStart - 1);
  EXPECT_LE(hi, xEnd + 1);
}

TEST(TransTextButton, EmptyCaptionDrawsNothing) {
  TTransTextButton b;
  dress(b, "", {40, 20});
  QImage blank(b.size(), QImage::Format_RGB32);
  blank.fill(kGround);
  EXPECT_EQ(paint(b), blank);
}

TEST(TransTextButton, PressedSwapsHighlightAndShadowOnly) {
  const Look look{platform::clBlack, platform::clWhite, platform::clSilver};
  TTransTextButton b;
  dress(b, "E&xit", {56, 22}, look);
  QSignalSpy clicks(&b, &QAbstractButton::clicked);
  const QImage up = expected(b.size(), captionFont(), "E&xit", look, false);
  const QImage down = expected(b.size(), captionFont(), "E&xit", look, true);
  ASSERT_NE(up, down);

  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(28, 11));
  EXPECT_EQ(b.state(), TButtonState::bsDown);
  EXPECT_EQ(paint(b), down);
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(28, 11));
  EXPECT_EQ(b.state(), TButtonState::bsUp);
  EXPECT_EQ(paint(b), up);
  EXPECT_EQ(clicks.count(), 1);

  // Released away from the button: no click.
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(28, 11));
  QTest::mouseMove(&b, QPoint(200, 200));
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_EQ(clicks.count(), 1);

  // Disabled: looks like enabled and never presses in.
  b.setEnabled(false);
  EXPECT_EQ(b.state(), TButtonState::bsDisabled);
  EXPECT_EQ(paint(b), up);
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(28, 11));
  EXPECT_EQ(paint(b), up);
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(28, 11));
  EXPECT_EQ(clicks.count(), 1);
}

TEST(TransTextButton, LatchedInAGroupShowsTheUpColours) {
  QWidget host;
  auto* a = new TTransTextButton(&host);
  auto* b = new TTransTextButton(&host);
  for (auto* btn : {a, b}) {
    dress(*btn, "&Go", {40, 22});
    btn->setGroupIndex(1);
  }
  const QImage up = expected({40, 22}, captionFont(), "&Go", {}, false);

  QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(20, 11));
  EXPECT_EQ(a->state(), TButtonState::bsExclusive);
  QTest::mousePress(a, Qt::LeftButton, {}, QPoint(20, 11));
  EXPECT_EQ(paint(*a), up);
  QTest::mouseRelease(a, Qt::LeftButton, {}, QPoint(20, 11));
  EXPECT_EQ(a->state(), TButtonState::bsExclusive);  // stays latched

  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(20, 11));
  EXPECT_EQ(b->state(), TButtonState::bsExclusive);
  EXPECT_EQ(a->state(), TButtonState::bsUp);
}

TEST(TransTextButton, LetterAfterAmpersandIsTheAccelerator) {
  QWidget host;
  host.resize(120, 40);
  auto* exit = new TTransTextButton(&host);
  dress(*exit, "E&xit", {56, 22});
  QSignalSpy clicks(exit, &QAbstractButton::clicked);
  host.show();
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));

  QTest::keyClick(&host, Qt::Key_X, Qt::AltModifier);
  EXPECT_TRUE(clicks.wait(1000) || clicks.count() == 1);
  EXPECT_EQ(clicks.count(), 1);

  exit->setEnabled(false);
  QTest::keyClick(&host, Qt::Key_X, Qt::AltModifier);
  flushPaints();
  EXPECT_EQ(clicks.count(), 1);
}

TEST(TransTextButton, RepaintsOnlyWhenSomethingShownChanges) {
  QWidget host;
  host.resize(100, 40);
  auto* b = new TTransTextButton(&host);
  dress(*b, "&Save", {60, 22});
  showAndSettle(host);
  PaintCounter paints(b);

  expectRepaints(paints,
                 {
                     {"same face colour", [&] { b->setColorFont(platform::clWhite); }, false},
                     {"same shadow", [&] { b->setColorShadow(platform::clBlack); }, false},
                     {"same highlight", [&] { b->setColorHilite(platform::clSilver); }, false},
                     {"same caption", [&] { b->setCaption("&Save"); }, false},
                     {"new face colour", [&] { b->setColorFont(platform::clGreen); }, true},
                     {"new shadow", [&] { b->setColorShadow(platform::clNavy); }, true},
                     {"new highlight", [&] { b->setColorHilite(platform::clYellow); }, true},
                     {"new caption", [&] { b->setCaption("&Cancel"); }, true},
                     {"new font", [&] { b->setFont(captionFont(14)); }, true},
                     {"disabled", [&] { b->setEnabled(false); }, true},
                 });
  EXPECT_EQ(paint(*b), expected({60, 22}, captionFont(14), "&Cancel",
                                {platform::clNavy, platform::clGreen, platform::clYellow}, false));
}

TEST(TransTextButton, TextColourOfTheFontChangesNothing) {
  TTransTextButton b;
  dress(b, "E&xit", {56, 22});
  const QImage before = paint(b);
  QPalette pal = b.palette();
  pal.setColor(QPalette::ButtonText, Qt::magenta);
  pal.setColor(QPalette::WindowText, Qt::magenta);
  pal.setColor(QPalette::Text, Qt::magenta);
  b.setPalette(pal);
  EXPECT_EQ(paint(b), before);
}
