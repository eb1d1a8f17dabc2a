// The effect label: its property interplay, where and in which colours it paints its
// three layers, the turned caption's geometry and its button behaviour.
//
// The pixel checks never depend on the shapes of the installed fonts: the expected image
// is built from the label's own single-layer painting (its glyph mask) shifted by each
// layer's offset, and glyphs are drawn without anti-aliasing so the mask is exact.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>

#include <cmath>
#include <vector>

#include "controls/lbleffct.h"
#include "helpers.h"

using namespace controls;
using namespace testing_controls;
using platform::TColor;

namespace {

// This colour differs from the label colours used in the tests, so a pixel that still has it was
// left unpainted.
const QRgb kGround = qRgb(0x12, 0x34, 0x56);

using D = TEffectDirection;
using S = TEffectStyle;
using C = TColourScheme;

struct Colours {
  TColor highlight, shadow, font;
};

// The colours are read back from the label, so this checks what the label holds; composite() is
// what ties those values to painted pixels.
void expectColours(const TLabelEffect& l, Colours want) {
  EXPECT_EQ(l.ColourHighlight(), want.highlight);
  EXPECT_EQ(l.ColourShadow(), want.shadow);
  EXPECT_EQ(l.FontColor(), want.font);
}

void expectOffsets(const TLabelEffect& l, QPoint shadow, QPoint highlight, QPoint face) {
  const auto o = l.Offsets();
  EXPECT_EQ(o.shadow, shadow);
  EXPECT_EQ(o.highlight, highlight);
  EXPECT_EQ(o.face, face);
}

// The size is in pixels, not points, so it does not vary with the screen's resolution. Without
// anti-aliasing a glyph pixel is either fully the text colour or untouched, and the exact
// comparisons in composite() and countColour() rely on that.
QFont crispFont(int pixels = 24) {
  QFont f(QStringLiteral("serif"));
  f.setPixelSize(pixels);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

void dress(TLabelEffect& l, const QString& caption = QStringLiteral("Dayleaf & Co"),
           QSize size = QSize(200, 60)) {
  // Style, colours and angle are left at their defaults, so a test can apply its own settings
  // afterwards. Alignment also stays as it was.
  l.setFont(crispFont());
  l.resize(size);
  l.SetCaption(caption);
}

// Where the label's glyphs fall when all three layers lie at (0, 0).
QImage glyphMask(const TLabelEffect& like) {
  // Font, size, caption and alignment are copied because they decide where glyphs fall. The angle
  // is not, so the mask describes unturned captions only. The fresh label is transparent, so the
  // black ground stays wherever there is no glyph.
  TLabelEffect m;
  m.setFont(like.font());
  m.resize(like.size());
  m.SetCaption(like.Caption());
  m.SetAlignment(like.Alignment());
  m.SetEffectStyle(S::esNone);
  // With all three layers white and lying on one another, their painting order cannot show, and a
  // white pixel means exactly "glyph here".
  m.SetColourHighlight(platform::clWhite);
  m.SetColourShadow(platform::clWhite);
  m.SetFontColor(platform::clWhite);
  return renderOn(m, qRgb(0, 0, 0));
}

// The three layers painted over the ground in order: shadow, highlight, face.
QImage composite(const TLabelEffect& l, QRgb ground = kGround) {
  const QImage mask = glyphMask(l);
  QImage out(l.size(), QImage::Format_RGB32);
  out.fill(ground);
  const auto o = l.Offsets();
  // The array order is the painting order: later layers overwrite earlier ones, so the face ends
  // on top. Swapping entries would change the pixels where glyphs overlap.
  const std::pair<QPoint, TColor> layers[] = {
      {o.shadow, l.ColourShadow()}, {o.highlight, l.ColourHighlight()}, {o.face, l.FontColor()}};
  for (const auto& [at, colour] : layers)
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) {
        // This maps an output pixel back into the mask. With a layer at (2, 2), output (10, 10)
        // reads mask (8, 8), while output (1, 5) gives mx = -1 and is skipped, since the shifted
        // layer has nothing there.
        const int mx = x - at.x(), my = y - at.y();
        if (mx >= 0 && my >= 0 && mx < mask.width() && my < mask.height() &&
            mask.pixel(mx, my) == qRgb(255, 255, 255))
          out.setPixel(x, y, rgbOf(colour));
      }
  return out;
}

// The comparison covers the whole QRgb value, alpha included, so the colour passed in has to be
// opaque, as qRgb() makes it.
int countColour(const QImage& img, QRgb c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
  return n;
}

// Uniting with a null rectangle yields the other one, so the first match sets the box and later
// ones widen it: matches at (3, 4) and (7, 6) give a box 5 wide and 3 high at (3, 4). If the
// colour does not occur, the result stays null.
QRect boundsOf(const QImage& img, QRgb c) {
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == c) r = r.united(QRect(x, y, 1, 1));
  return r;
}

}  // namespace

TEST(LabelEffect, ANewLabelIsRaisedInTheWindowsColours) {
  TLabelEffect l;
  EXPECT_EQ(l.DepthHighlight(), 1);
  EXPECT_EQ(l.DepthShadow(), 1);
  EXPECT_EQ(l.DirectionHighlight(), D::edUpLeft);
  EXPECT_EQ(l.DirectionShadow(), D::edDownRight);
  EXPECT_EQ(l.EffectStyle(), S::esRaised);
  EXPECT_EQ(l.ColourScheme(), C::csWindows);
  expectColours(l, {platform::clWhite, platform::clBlack, platform::clGray});
  EXPECT_FALSE(l.AsButton());
  EXPECT_EQ(l.Angle(), 0);
  // Exact comparison is fine here, because the cosine and sine of 0 are exactly 1 and 0 in
  // floating point.
  EXPECT_EQ(l.AngleCos(), 1.0);
  EXPECT_EQ(l.AngleSin(), 0.0);
  EXPECT_TRUE(l.Transparent());
  EXPECT_EQ(l.size(), QSize(142, 33));
  EXPECT_EQ(l.font().family(), QStringLiteral("Times New Roman"));
  EXPECT_EQ(l.font().pointSize(), 20);
  // One step up-left puts the highlight at (-1, -1), one step down-right the shadow at (1, 1), and
  // the face starts at (0, 0). Moving all three by (1, 1), so that nothing is negative, gives
  // these offsets.
  expectOffsets(l, {2, 2}, {0, 0}, {1, 1});
  // Before anything is changed, the custom row holds the same colours as the Windows row.
  EXPECT_EQ(l.SchemeColours(C::csCustom), l.SchemeColours(C::csWindows));
  const TLabelEffect::SchemeRow rows[] = {
      {platform::clWhite, platform::clBlack, platform::clGray},
      {platform::clWhite, platform::clGray, platform::clBlack},
      {platform::clWhite, platform::clBlack, platform::clGray},
      {platform::clWhite, platform::clBlack, platform::clSilver},
      {platform::clYellow, platform::clBlack, platform::clOlive},
      {platform::clAqua, platform::clNavy, platform::clTeal}};
  // The cast walks the schemes by their numeric value, so the rows above have to stay in the order
  // of the enumeration.
  for (int s = 0; s < 6; ++s) EXPECT_EQ(l.SchemeColours(C(s)), rows[s]) << s;
}

TEST(LabelEffect, EachStylePutsTheLayersWhereItSays) {
  const struct {
    S style;
    QPoint shadow, highlight, face;
  } cases[] = {{S::esNone, {0, 0}, {0, 0}, {0, 0}},
               {S::esRaised, {2, 2}, {0, 0}, {1, 1}},
               {S::esSunken, {0, 0}, {2, 2}, {1, 1}},
               {S::esShadow, {2, 2}, {0, 0}, {0, 0}},
               {S::esFlying, {5, 5}, {1, 1}, {0, 0}}};
  // A new label for each case keeps depths and directions from one style out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.style));
    TLabelEffect l;
    l.SetEffectStyle(S::esCustom);  // so that esRaised, too, is a change
    l.SetEffectStyle(c.style);
    EXPECT_EQ(l.EffectStyle(), c.style);
    expectOffsets(l, c.shadow, c.highlight, c.face);
  }
  // One shift over both axes keeps every layer inside the rectangle.
  TLabelEffect l;
  // Up-right by 3 is (3, -3) and down-left by 2 is (-2, 2), with the face at (0, 0). The smallest
  // coordinate on either axis is -3, so everything moves by (3, 3): shadow (1, 5), highlight (6,
  // 0), face (3, 3). A separate shift per axis would put the shadow at (0, 5) instead.
  l.SetDirectionHighlight(D::edUpRight);
  l.SetDepthHighlight(3);
  l.SetDirectionShadow(D::edDownLeft);
  l.SetDepthShadow(2);
  expectOffsets(l, {1, 5}, {6, 0}, {3, 3});
  EXPECT_EQ(MinInt(4, 4), 4);
  EXPECT_EQ(MinInt(-3, 2), -3);
}

TEST(LabelEffect, DepthsAndDirectionsByHandMakeTheStyleCustom) {
  // A depth by hand: custom style, no button, and the scheme's highlight back where the
  // flying style had given the highlight the shadow's colour.
  TLabelEffect l;
  l.SetColourScheme(C::csSteel);
  l.SetAsButton(true);
  l.SetDepthShadow(4);
  EXPECT_EQ(l.DepthShadow(), 4);
  EXPECT_EQ(l.EffectStyle(), S::esCustom);
  EXPECT_FALSE(l.AsButton());
  TLabelEffect f;
  f.SetColourScheme(C::csSteel);
  f.SetEffectStyle(S::esFlying);
  // This stops the test if the flying style did not replace the highlight; otherwise finding
  // clAqua further down would prove nothing.
  ASSERT_EQ(f.ColourHighlight(), platform::clNavy);
  f.SetDirectionHighlight(D::edUp);
  EXPECT_EQ(f.EffectStyle(), S::esCustom);
  EXPECT_EQ(f.ColourHighlight(), platform::clAqua);
  EXPECT_EQ(f.DirectionHighlight(), D::edUp);
  // Changing one value by hand leaves the others as the flying style set them, so the shadow keeps
  // its depth of 5.
  EXPECT_EQ(f.DepthShadow(), 5);

  // Choosing esCustom keeps depths and directions as they are.
  TLabelEffect k;
  k.SetAsButton(true);
  k.SetEffectStyle(S::esCustom);
  EXPECT_FALSE(k.AsButton());
  EXPECT_EQ(k.DepthHighlight(), 1);
  EXPECT_EQ(k.DepthShadow(), 1);
  EXPECT_EQ(k.DirectionHighlight(), D::edUpLeft);
  EXPECT_EQ(k.DirectionShadow(), D::edDownRight);
  // AsButton brings the raised style back; other styles turn it off.
  for (S s : {S::esNone, S::esShadow, S::esFlying}) {
    // Each round starts from a style other than raised: esCustom first, then the style the
    // previous round chose. So the check for esRaised shows that turning the button on really
    // changes the style.
    k.SetAsButton(true);
    EXPECT_EQ(k.EffectStyle(), S::esRaised);
    k.SetEffectStyle(s);
    EXPECT_FALSE(k.AsButton()) << int(s);
  }
  k.SetAsButton(true);
  // Sunken must keep the button property on, because a pressed button is shown by switching to
  // this very style; losing the property there would end the press halfway.
  k.SetEffectStyle(S::esSunken);
  EXPECT_TRUE(k.AsButton());
}

TEST(LabelEffect, StylesAndSchemesCombine) {
  {
    SCOPED_TRACE("esFlying under csSteel");
    TLabelEffect l;
    l.SetColourScheme(C::csSteel);
    l.SetEffectStyle(S::esFlying);
    // The flying style gives the highlight the shadow's colour, so both are clNavy here, although
    // the scheme's own highlight is clAqua.
    expectColours(l, {platform::clNavy, platform::clNavy, platform::clTeal});
    expectOffsets(l, {5, 5}, {1, 1}, {0, 0});
  }
  {
    SCOPED_TRACE("csGold under esFlying");
    TLabelEffect l;
    l.SetEffectStyle(S::esFlying);
    // The order of the two calls matters. A scheme chosen while the label is already flying brings
    // its own highlight, clYellow, and does not repeat the shadow's clBlack there; the style
    // itself stays.
    l.SetColourScheme(C::csGold);
    EXPECT_EQ(l.EffectStyle(), S::esFlying);
    expectColours(l, {platform::clYellow, platform::clBlack, platform::clOlive});
  }
  {
    SCOPED_TRACE("a stored shadow colour, then a stored scheme");
    TLabelEffect l;
    // Setting one colour by hand moves the label to the custom scheme, while the highlight and
    // font colour keep their Windows values.
    l.SetColourShadow(platform::clGray);
    EXPECT_EQ(l.ColourScheme(), C::csCustom);
    expectColours(l, {platform::clWhite, platform::clGray, platform::clGray});
    // Choosing a named scheme also updates the custom row: its font colour was clGray and is
    // clBlack afterwards, as the last check of this block shows.
    l.SetColourScheme(C::csText);
    expectColours(l, {platform::clWhite, platform::clGray, platform::clBlack});
    EXPECT_EQ(l.SchemeColours(C::csCustom),
              (TLabelEffect::SchemeRow{platform::clWhite, platform::clGray, platform::clBlack}));
  }
  {
    SCOPED_TRACE("csCustom keeps the colours and the last scheme's font colour");
    TLabelEffect l;
    l.SetFontColor(platform::clRed);  // not recorded in the custom row
    // The red font is lost here, because the custom row still holds the clGray of the Windows
    // scheme and that row is applied.
    l.SetColourScheme(C::csCustom);
    expectColours(l, {platform::clWhite, platform::clBlack, platform::clGray});
    l.SetColourScheme(C::csSteel);
    l.SetColourScheme(C::csCustom);
    expectColours(l, {platform::clAqua, platform::clNavy, platform::clTeal});
  }
  {
    SCOPED_TRACE("flying and back under a custom and a fixed scheme");
    TLabelEffect custom;
    // Flying copies the shadow's colour over the highlight in both halves. Under the custom scheme
    // the highlight stays clMaroon after the return to raised, whereas the fixed scheme restores
    // its own clWhite.
    custom.SetColourShadow(platform::clMaroon);
    custom.SetEffectStyle(S::esFlying);
    custom.SetEffectStyle(S::esRaised);
    EXPECT_EQ(custom.ColourHighlight(), custom.ColourShadow());
    EXPECT_EQ(custom.ColourHighlight(), platform::clMaroon);
    TLabelEffect fixed;
    fixed.SetColourScheme(C::csEmbossed);
    fixed.SetEffectStyle(S::esFlying);
    EXPECT_EQ(fixed.ColourHighlight(), platform::clBlack);
    fixed.SetEffectStyle(S::esRaised);
    EXPECT_EQ(fixed.ColourHighlight(), platform::clWhite);
    EXPECT_EQ(fixed.ColourScheme(), C::csEmbossed);
  }
}

TEST(LabelEffect, OnlyChangesRepaint) {
  TLabelEffect l;
  dress(l);
  // The label is shown before the counter is created, so painting caused by the first show is not
  // held against the first entry.
  showAndSettle(l);
  PaintCounter paints(&l);
  // The entries share one label, so their order counts: "same style" expects esRaised and has to
  // come before "a new depth", which makes the style custom. Two entries change a property but not
  // the picture, namely turning the button on while raised and moving to a custom scheme with
  // equal colours; neither may repaint.
  expectRepaints(paints,
                 {
                     {"same depth", [&] { l.SetDepthHighlight(1); }, false},
                     {"same direction", [&] { l.SetDirectionShadow(D::edDownRight); }, false},
                     {"same colour", [&] { l.SetColourHighlight(platform::clWhite); }, false},
                     {"same style", [&] { l.SetEffectStyle(S::esRaised); }, false},
                     {"same scheme", [&] { l.SetColourScheme(C::csWindows); }, false},
                     {"button on: already raised", [&] { l.SetAsButton(true); }, false},
                     {"same angle", [&] { l.SetAngle(0); }, false},
                     {"a new depth", [&] { l.SetDepthShadow(3); }, true},
                     {"custom scheme to csCustom's own colours",
                      [&] { l.SetColourScheme(C::csCustom); }, false},
                     {"a new colour", [&] { l.SetColourShadow(platform::clRed); }, true},
                     {"a new style", [&] { l.SetEffectStyle(S::esSunken); }, true},
                     {"a new scheme", [&] { l.SetColourScheme(C::csGold); }, true},
                     {"a new angle", [&] { l.SetAngle(45); }, true},
                 });
}

TEST(LabelEffect, PaintsTheThreeLayersAtTheirOffsetsInTheirColours) {
  const struct {
    const char* what;
    std::function<void(TLabelEffect&)> set;
  } cases[] = {
      {"a new label", [](TLabelEffect&) {}},
      {"sunken", [](TLabelEffect& l) { l.SetEffectStyle(S::esSunken); }},
      {"flying steel",
       [](TLabelEffect& l) {
         l.SetColourScheme(C::csSteel);
         l.SetEffectStyle(S::esFlying);
       }},
      {"custom directions",
       [](TLabelEffect& l) {
         l.SetDirectionHighlight(D::edUpRight);
         l.SetDepthHighlight(3);
         l.SetDirectionShadow(D::edDownLeft);
         l.SetDepthShadow(2);
       }},
      {"centred", [](TLabelEffect& l) { l.SetAlignment(TAlignment::taCenter); }},
      {"right", [](TLabelEffect& l) { l.SetAlignment(TAlignment::taRightJustify); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLabelEffect l;
    dress(l);
    // The settings are applied after dress(), and composite() then reads offsets and colours back
    // from the label, so a new case needs no expected image of its own.
    c.set(l);
    const QImage got = renderOn(l, kGround);
    // Comparing whole images catches stray pixels as well as missing ones.
    EXPECT_EQ(got, composite(l));
    // A label that painted nothing would give an empty mask and so match its own composite. Asking
    // for more than 20 face pixels rules that out.
    EXPECT_GT(countColour(got, rgbOf(l.FontColor())), 20);
  }
  // With esNone every layer lies under the face: only the face colour shows.
  TLabelEffect flat;
  dress(flat);
  flat.SetEffectStyle(S::esNone);
  const QImage img = renderOn(flat, kGround);
  EXPECT_GT(countColour(img, rgbOf(platform::clGray)), 20);
  // The face hides the other two layers completely because all three cover the same pixels; with
  // anti-aliased edges some white or black would mix in.
  EXPECT_EQ(countColour(img, rgbOf(platform::clWhite)), 0);
  EXPECT_EQ(countColour(img, rgbOf(platform::clBlack)), 0);
  // The face alone, shifted by the raised style's offset against the flat one.
  TLabelEffect raised;
  dress(raised);
  // Black is the raised label's shadow at (2, 2), and grey in the flat image is the face at (0,
  // 0), so the boxes differ by (2, 2). This holds as long as the upper layers leave the outermost
  // shadow pixels showing.
  EXPECT_EQ(boundsOf(renderOn(raised, kGround), rgbOf(platform::clBlack)),
            boundsOf(img, rgbOf(platform::clGray)).translated(2, 2));
}

TEST(LabelEffect, AnOpaqueLabelFillsItsRectangleAndBreaksLongCaptions) {
  TLabelEffect l;
  dress(l, QStringLiteral("one two three four five six seven"), QSize(90, 140));
  l.SetTransparent(false);
  l.SetColor(platform::clYellow);
  const QImage img = renderOn(l, kGround);
  // No pixel of the ground may remain, so the fill has to reach all four edges of the label.
  EXPECT_EQ(countColour(img, kGround), 0);
  EXPECT_EQ(img.pixel(0, 139), rgbOf(platform::clYellow));
  // The opaque fill takes the place of the ground, so the same composite applies with yellow as
  // its starting colour.
  EXPECT_EQ(img, composite(l, rgbOf(platform::clYellow)));
  // The caption breaks at words: the face reaches further down than one line.
  EXPECT_GT(boundsOf(img, rgbOf(platform::clGray)).height(), 2 * QFontMetrics(l.font()).height());
  // A disabled label paints exactly like an enabled one.
  l.setEnabled(false);
  EXPECT_EQ(renderOn(l, kGround), img);
}

TEST(LabelEffect, ACaptionIsCutTo255CharactersUnlessTurned) {
  QString caption;
  // Three characters are added at a time, so the caption ends at exactly 300. The counter i plays
  // no part in stopping the loop.
  for (int i = 0; caption.size() < 300; ++i) caption += QStringLiteral("ab ");
  TLabelEffect whole, cut, shorter;
  // The small font and the large label leave room for the tail of the caption; if the tail were
  // clipped, the comparisons below could not tell the lengths apart.
  for (auto* l : {&whole, &cut, &shorter}) l->setFont(crispFont(10)), l->resize(900, 200);
  whole.SetCaption(caption);
  cut.SetCaption(caption.left(255));
  shorter.SetCaption(caption.left(250));
  EXPECT_EQ(renderOn(whole), renderOn(cut));
  // This guards the check above. 255 characters end on a whole "ab ", while 250 end on an "a", so
  // the shorter caption lacks visible letters and must look different.
  EXPECT_NE(renderOn(cut), renderOn(shorter));
}

TEST(LabelEffect, TurnedCaptionsCentreOnTheDiagonal) {
  TLabelEffect l;
  dress(l, QStringLiteral("Dayleaf"), QSize(200, 200));
  l.SetAlignment(TAlignment::taCenter);
  l.SetAngle(90);
  EXPECT_EQ(l.Alignment(), TAlignment::taLeftJustify);
  // The nearest double to a right angle has a cosine of about 6e-17, so this needs a tolerance,
  // while the sine rounds to exactly 1.
  EXPECT_NEAR(l.AngleCos(), 0.0, 1e-15);
  EXPECT_EQ(l.AngleSin(), 1.0);
  const QFontMetrics fm(l.font());
  // P is half the width of the caption with three spaces added, and W is the width without them.
  // The caption is centred on the point (P, P).
  const int P = fm.horizontalAdvance(QStringLiteral("Dayleaf   ")) / 2;
  const int W = fm.horizontalAdvance(QStringLiteral("Dayleaf"));
  const int H = fm.height();
  const auto g = l.Rotated();
  EXPECT_EQ(g.P, P);
  EXPECT_EQ(g.W, W);
  EXPECT_EQ(g.H, H);
  // At 90 degrees the text runs upward, so it starts half its width below the centre and half its
  // height to the left. With P = 46, W = 80 and H = 28 the origin is (32, 86).
  EXPECT_EQ(g.origin, QPoint(P - H / 2, P + W / 2));
  const QRect box = g.box.boundingRect();
  // The box is W + 7 long and H + 5 thick, and the quarter turn makes the thickness horizontal.
  // The halves are integer divisions: with H = 28, 33 / 2 is 16, so P = 46 gives 30 on the left
  // and 62 on the right.
  EXPECT_EQ(box.left(), P - (H + 5) / 2);
  EXPECT_EQ(box.right(), P + (H + 5) / 2);
  EXPECT_EQ(box.top(), P - (W + 7) / 2);
  EXPECT_EQ(box.bottom(), P + (W + 7) / 2);

  // The turned caption runs upward: its face is taller than it is wide, and lies in the box.
  const QImage img = renderOn(l, kGround);
  const QRect face = boundsOf(img, rgbOf(platform::clGray));
  EXPECT_GT(face.height(), face.width());
  // The three pixels of slack admit strokes that reach slightly past the measured width or height.
  EXPECT_TRUE(box.adjusted(-3, -3, 3, 3).contains(face));
  // Opaque: the box is filled and outlined in black; outside it nothing is painted.
  l.SetTransparent(false);
  l.SetColor(platform::clYellow);
  const QImage opaque = renderOn(l, kGround);
  EXPECT_EQ(opaque.pixel(box.center()), rgbOf(platform::clYellow));
  EXPECT_EQ(opaque.pixel(box.left(), box.center().y()), rgbOf(platform::clBlack));
  // Two pixels left of the outline the ground must show again, since an opaque turned label fills
  // its box and not the whole widget.
  EXPECT_EQ(opaque.pixel(box.left() - 2, box.center().y()), kGround);
  EXPECT_EQ(opaque.pixel(0, 0), kGround);

  // A full turn takes the turned path on one line; back at 0 the alignment stays left.
  l.SetAngle(360);
  EXPECT_EQ(l.AngleCos(), 1.0);
  // The sine of a full turn computed in floating point is about -2e-16, not 0, hence the
  // tolerance.
  EXPECT_LT(std::abs(l.AngleSin()), 1e-15);
  // The text is level again, so the origin is its top-left corner: half the width left of the
  // centre and half the height above it.
  EXPECT_EQ(l.Rotated().origin, QPoint(P - W / 2, P - H / 2));
  l.SetAngle(0);
  EXPECT_EQ(l.Alignment(), TAlignment::taLeftJustify);
  TCanvasFont f{l.font()};
  // The escapement is in tenths of a degree, and a full turn is kept as 3600, not reduced to 0.
  SetFontAngle(f, 360);
  EXPECT_EQ(f.escapement, 3600);
}

namespace {

// sendEvent() delivers the event before it returns, so the caller can check the label at once. The
// button is passed twice: as the one that caused the event and as the one now held.
void press(QWidget& w, Qt::MouseButton b, QPoint at, Qt::KeyboardModifiers mods = {}) {
  QMouseEvent e(QEvent::MouseButtonPress, at, w.mapToGlobal(at), b, b, mods);
  QCoreApplication::sendEvent(&w, &e);
}
// A move is caused by no button, so the held ones travel in the state argument alone; that is how
// the label can tell a drag from a plain move.
void drag(QWidget& w, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers mods = {}) {
  QMouseEvent e(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, held, mods);
  QCoreApplication::sendEvent(&w, &e);
}
void release(QWidget& w, Qt::MouseButton b, QPoint at) {
  QMouseEvent e(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), b, Qt::NoButton, {});
  QCoreApplication::sendEvent(&w, &e);
}

}  // namespace

TEST(LabelEffect, AsAButtonTheCaptionSinksWhileTheLeftButtonHoldsIt) {
  TLabelEffect l;
  dress(l);
  l.SetAsButton(true);
  QSignalSpy clicks(&l, &TLabelEffect::clicked);
  QSignalSpy downs(&l, &TLabelEffect::mouseDown);
  QSignalSpy moves(&l, &TLabelEffect::mouseMoved);
  QSignalSpy ups(&l, &TLabelEffect::mouseUp);
  // This raised picture is kept to show, after the release, that the label returns to exactly the
  // same pixels.
  const QImage up = renderOn(l, kGround);

  press(l, Qt::LeftButton, {10, 10});
  EXPECT_EQ(l.EffectStyle(), S::esSunken);
  expectOffsets(l, {0, 0}, {2, 2}, {1, 1});
  const QImage down = renderOn(l, kGround);
  EXPECT_EQ(down, composite(l));
  EXPECT_NE(down, up);
  drag(l, {300, 10}, Qt::LeftButton);
  EXPECT_EQ(l.EffectStyle(), S::esRaised) << "dragged out";
  // The bounds are inclusive: in a label of 200 by 60 the last pixel is (199, 59), yet (200, 60)
  // still counts as inside. On the other side, -1 is already outside.
  drag(l, {l.width(), l.height()}, Qt::LeftButton);
  EXPECT_EQ(l.EffectStyle(), S::esSunken) << "the far corner is still inside";
  drag(l, {-1, 0}, Qt::LeftButton);
  EXPECT_EQ(l.EffectStyle(), S::esRaised);
  // The point is inside, so without Ctrl this move would sink the label again, as the next one
  // does.
  drag(l, {5, 5}, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(l.EffectStyle(), S::esRaised) << "with Ctrl held nothing happens";
  drag(l, {5, 5}, Qt::LeftButton);
  release(l, Qt::LeftButton, {5, 5});
  EXPECT_EQ(l.EffectStyle(), S::esRaised);
  EXPECT_EQ(renderOn(l, kGround), up);
  EXPECT_EQ(clicks.count(), 1);
  // As a button the label reports the click alone; the press, the moves and the release do not
  // reach the other three signals.
  EXPECT_EQ(downs.count() + moves.count() + ups.count(), 0);

  // A release outside keeps the style the last move set.
  press(l, Qt::LeftButton, {10, 10});
  drag(l, {l.width() + 1, 0}, Qt::LeftButton);
  drag(l, {10, 10}, Qt::LeftButton);
  // The handler is called directly with a point one pixel past the inclusive right bound. A
  // release there neither raises nor sinks the label.
  l.MouseUp(TMouseButton::mbLeft, 0, l.width() + 1, 0);
  EXPECT_EQ(l.EffectStyle(), S::esSunken);
  l.MouseUp(TMouseButton::mbRight, 0, 3, 3);
  EXPECT_EQ(l.EffectStyle(), S::esRaised) << "any button's release inside raises it";

  press(l, Qt::RightButton, {10, 10});
  EXPECT_EQ(l.EffectStyle(), S::esRaised) << "the right button does nothing";
  release(l, Qt::RightButton, {10, 10});
  l.setEnabled(false);
  // Qt does not pass mouse events on to a disabled widget's handlers, so the handler is called
  // directly to test the label's own check.
  l.MouseDown(TMouseButton::mbLeft, platform::ssLeft, 10, 10);
  EXPECT_EQ(l.EffectStyle(), S::esRaised) << "a disabled label does not sink";

  // As a plain label the mouse notifications go to their handlers.
  TLabelEffect plain;
  dress(plain);
  QSignalSpy plainDowns(&plain, &TLabelEffect::mouseDown);
  QSignalSpy plainClicks(&plain, &TLabelEffect::clicked);
  press(plain, Qt::LeftButton, {10, 10});
  release(plain, Qt::LeftButton, {10, 10});
  EXPECT_EQ(plainDowns.count(), 1);
  EXPECT_EQ(plainClicks.count(), 1);
  EXPECT_EQ(plain.EffectStyle(), S::esRaised);
}
