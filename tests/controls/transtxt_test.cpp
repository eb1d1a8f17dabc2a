#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QSignalSpy>

#include <functional>
#include <optional>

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
QImage expected(QSize size, const QFont& font, const QString& caption, Look look,
                bool pressed, const std::function<int(int)>& advance =
                                  &TTransTextButton::letterAdvance) {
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
  const std::pair<int, int> cases[] = {{5, 6},   {10, 11}, {15, 16}, {16, 18}, {25, 28},
                                       {0, 0},   {1, 1},   {4, 4},   {35, 38}, {45, 50},
                                       {55, 60}, {65, 72}, {1005, 1106}};
  for (auto [width, advance] : cases)
    EXPECT_EQ(TTransTextButton::letterAdvance(width), advance) << width;
}

// The same rule with letters of the installed fonts: find letters 5, 10, 15, 16 and 25
// pixels wide and check where the letter after them lands.
TEST(TransTextButton, LettersOfGivenWidthsMoveThePenByTheRoundedTenthMore) {
  const std::pair<int, int> cases[] = {{5, 6}, {10, 11}, {15, 16}, {16, 18}, {25, 28}};
  const QString candidates = "il.|!ftrjIJ1sceaoxznuvkhdbgpqyTLFEPZBSRCDGHKNUVXYAOQmwMW@%";
  for (auto [width, advance] : cases) {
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
    const auto& [font, letter] = *found;
    const QString caption = QString(letter) + "I";
    TTransTextButton b;
    dress(b, caption, QSize(90, 70), {}, font);
    const int step = advance;
    EXPECT_EQ(paint(b), expected(b.size(), font, caption, {}, false, [&](int w) {
                return w == width ? step : TTransTextButton::letterAdvance(w);
              })) << "letter '" << QString(letter).toStdString() << "' at " << font.pixelSize() << " px";
  }
}

TEST(TransTextButton, CaptionsPaintEmbossedLetterByLetter) {
  const struct {
    const char* caption;
    QSize size;
    Look look;
  } cases[] = {
      {"E&xit", {56, 22}, {platform::clBlack, platform::clWhite, platform::clSilver}},
      {"&Save", {60, 22}, {platform::clBlack, platform::clGreen, platform::clSilver}},
      {"&Hide!", {69, 22}, {platform::clBlack, platform::clGray, platform::clSilver}},
      // Wider than the button: starts left of it, and what lies outside is cut off.
      {"&Cancel the whole thing", {40, 12}, {platform::clBlack, platform::clRed, platform::clWhite}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    TTransTextButton b;
    dress(b, c.caption, c.size, c.look);
    const QImage got = paint(b);
    EXPECT_EQ(got, expected(c.size, captionFont(), c.caption, c.look, false));
    // All three colours really show.
    for (platform::TColor col : {c.look.shadow, c.look.face, c.look.hilite}) {
      bool seen = false;
      for (int y = 0; y < got.height() && !seen; ++y)
        for (int x = 0; x < got.width() && !seen; ++x) seen = got.pixel(x, y) == rgbOf(col);
      EXPECT_TRUE(seen) << hex(rgbOf(col));
    }
  }
}

TEST(TransTextButton, AmpersandsNeverShow) {
  // Pairs that must paint alike.
  const std::pair<const char*, const char*> same[] = {
      {"Ab&", "Ab"},    // a trailing "&" draws nothing
      {"&&A", "&A"},    // both dropped, the next letter underlined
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

  expectRepaints(paints, {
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
