// The RTF reader: what it keeps of the formatting, how it decodes text, and that damaged
// input loads what it holds.
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>

#include "helpers.h"
#include "richtext/rtf.h"
#include "richtext/wprichtext.h"

using rttest::blockOf;
using rttest::familyOf;
using rttest::formatOf;
using rttest::paragraphs;

namespace {

// Loads into the caller's editor, so a test can go on to examine formats and layout there, and
// returns the text as one string, with paragraphs joined by | and line breaks shown as /.
QString load(TWPRichText& e, const QByteArray& rtf) {
  e.loadFromBytes(rtf);
  return paragraphs(e);
}

}  // namespace

// Detection skips leading blanks, among them the backspace that \b stands for in a C++ string, and
// then wants {\rtf in lower case. Other data, even the cut-off {\rt, loads as plain text with its
// braces and backslashes kept. There CR LF, a lone CR and a lone LF each make one paragraph break,
// so the last case gives four paragraphs.
TEST(LoadRule, RtfOnlyWhenTheDataStartsWithRtfAfterBlanks) {
  struct Case {
    QByteArray data;
    QString expected;
  };
  const Case cases[] = {
      {"{\\rtf1 abc}", "abc"},
      {" \t\r\n\b{\\rtf1 abc}", "abc"},
      {"x{\\rtf1 abc}", "x{\\rtf1 abc}"},
      {"{\\RTF1 abc}", "{\\RTF1 abc}"},
      {"{\\rt", "{\\rt"},
      {"", ""},
      {"plain\r\nsecond\rthird\nfourth", "plain|second|third|fourth"},
  };
  for (const Case& c : cases) {
    TWPRichText e;
    EXPECT_EQ(load(e, c.data), c.expected) << c.data.constData();
  }
}

// Bytes 0x80, 0x93 and 0x94 tell Windows-1252 from Latin-1: they are €, “ and ” in the first but
// control characters in the second. With the mark EF BB BF in front, C3 A4 becomes a single ä and
// the mark leaves no character.
TEST(LoadRule, PlainTextIsWindows1252UnlessItHasAUtf8Mark) {
  TWPRichText e;
  EXPECT_EQ(load(e, "\x80 \xe4\xf6\xfc\xdf \x93q\x94"), QString::fromUtf8("€ äöüß “q”"));
  EXPECT_EQ(load(e, "\xEF\xBB\xBF\xC3\xA4"), QString::fromUtf8("ä"));
  EXPECT_EQ(familyOf(formatOf(*e.document(), QString::fromUtf8("ä"))), e.font().family());
}

TEST(RtfReader, KeepsCharacterFormatting) {
  TWPRichText e;
  // \fs counts half points, so \fs20 is 10 pt and \fs28 is 14 pt. The empty first entry of the
  // colour table is number 0, the automatic colour, which makes red \cf1 and dark blue \cf2.
  load(e,
       "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
       "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}"
       "\\pard\\plain\\f0\\fs20 n {\\b b}{\\i i}{\\ul u}{\\strike s}{\\sub d}{\\super p}"
       "{\\cf1 r}{\\f1\\fs28\\cf2 t}{\\b\\b0 x}{\\ul\\ulnone y}\\par}");
  const QTextDocument& d = *e.document();
  EXPECT_EQ(paragraphs(d), "n biusdprtxy");
  const QTextCharFormat n = formatOf(d, "n");
  EXPECT_EQ(familyOf(n), "Arial");
  EXPECT_DOUBLE_EQ(n.fontPointSize(), 10.0);
  EXPECT_LT(n.fontWeight(), QFont::DemiBold);
  // Text without \cf must carry no brush at all, rather than an explicit black.
  EXPECT_FALSE(n.hasProperty(QTextFormat::ForegroundBrush));
  EXPECT_GE(formatOf(d, "b").fontWeight(), QFont::Bold);
  EXPECT_TRUE(formatOf(d, "i").fontItalic());
  EXPECT_TRUE(formatOf(d, "u").fontUnderline());
  EXPECT_TRUE(formatOf(d, "s").fontStrikeOut());
  EXPECT_EQ(formatOf(d, "d").verticalAlignment(), QTextCharFormat::AlignSubScript);
  EXPECT_EQ(formatOf(d, "p").verticalAlignment(), QTextCharFormat::AlignSuperScript);
  EXPECT_EQ(formatOf(d, "r").foreground().color(), QColor(255, 0, 0));
  const QTextCharFormat t = formatOf(d, "t");
  EXPECT_EQ(familyOf(t), "Times New Roman");
  EXPECT_DOUBLE_EQ(t.fontPointSize(), 14.0);
  EXPECT_EQ(t.foreground().color(), QColor(0, 0, 128));
  EXPECT_LT(formatOf(d, "x").fontWeight(), QFont::DemiBold);
  EXPECT_FALSE(formatOf(d, "y").fontUnderline());
  // Group ends restore what the group changed.
  EXPECT_DOUBLE_EQ(formatOf(d, "x").fontPointSize(), 10.0);
  EXPECT_EQ(familyOf(formatOf(d, "x")), "Arial");
}

// RTF lengths are in twips and the document holds them divided by 15, so \li720 is kept as 48 and
// the checks multiply back.
TEST(RtfReader, KeepsParagraphFormattingTabsAndLineBreaks) {
  TWPRichText e;
  load(e,
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
       "\\pard\\qc centre\\par"
       "\\pard\\qr right\\par"
       "\\pard\\qj\\li720\\ri360\\fi-360\\sb120\\sa240\\sl360\\slmult1 just\\par"
       "\\pard\\sl-300\\slmult0\\tx1440\\tqr\\tx5000\\tqc\\tx6000 a\\tab b\\line c\\par"
       "\\pard plain\\par}");
  const QTextDocument& d = *e.document();
  EXPECT_EQ(paragraphs(d), "centre|right|just|a\tb/c|plain");
  EXPECT_TRUE(blockOf(d, "centre").alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(blockOf(d, "right").alignment() & Qt::AlignRight);
  const QTextBlockFormat j = blockOf(d, "just");
  EXPECT_EQ(j.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
  EXPECT_DOUBLE_EQ(j.leftMargin() * 15, 720);
  EXPECT_DOUBLE_EQ(j.rightMargin() * 15, 360);
  EXPECT_DOUBLE_EQ(j.textIndent() * 15, -360);
  EXPECT_DOUBLE_EQ(j.topMargin() * 15, 120);
  EXPECT_DOUBLE_EQ(j.bottomMargin() * 15, 240);
  EXPECT_EQ(j.lineHeightType(), QTextBlockFormat::ProportionalHeight);
  // With \slmult1 the value of \sl counts 240ths of a line: 360 / 240 = 150 percent.
  EXPECT_DOUBLE_EQ(j.lineHeight(), 150.0);
  const QTextBlockFormat t = blockOf(d, "a\tb");
  // A negative \sl means an exact height, so it must not turn into a minimum height or a
  // percentage.
  EXPECT_EQ(t.lineHeightType(), QTextBlockFormat::FixedHeight);
  // The list is indexed below, so a wrong count has to end the test here. \tqr and \tqc set the
  // type of the next \tx: 1440 stays a plain tab, 5000 is right, 6000 is centred.
  ASSERT_EQ(t.tabPositions().size(), 3);
  EXPECT_DOUBLE_EQ(t.tabPositions()[0].position * 15, 1440);
  EXPECT_EQ(t.tabPositions()[1].type, QTextOption::RightTab);
  EXPECT_EQ(t.tabPositions()[2].type, QTextOption::CenterTab);
  // \pard resets the paragraph.
  const QTextBlockFormat p = blockOf(d, "plain");
  EXPECT_EQ(p.leftMargin(), 0);
  EXPECT_TRUE(p.tabPositions().isEmpty());
  EXPECT_FALSE(p.alignment() & (Qt::AlignRight | Qt::AlignHCenter));
}

// The last \par closes its paragraph without opening another, so a\par is one block while
// a\par\par is two, the second empty. A QTextDocument has at least one block, hence the count of 1
// for no text.
TEST(RtfReader, ParagraphMarksMakeParagraphsWithoutATrailingEmptyOne) {
  struct Case {
    QByteArray rtf;
    QString expected;
    int blocks;
  };
  const Case cases[] = {
      {"{\\rtf1 a\\par}", "a", 1},
      {"{\\rtf1 a}", "a", 1},
      {"{\\rtf1 a\\par b}", "a|b", 2},
      {"{\\rtf1 a\\par\\par}", "a|", 2},
      {"{\\rtf1 \\par}", "", 1},
      {"{\\rtf1 \\par\\par}", "|", 2},
      {"{\\rtf1 }", "", 1},
  };
  for (const Case& c : cases) {
    TWPRichText e;
    EXPECT_EQ(load(e, c.rtf), c.expected) << c.rtf.constData();
    EXPECT_EQ(e.document()->blockCount(), c.blocks) << c.rtf.constData();
  }
}

TEST(RtfReader, DecodesCodePageAndUnicodeEscapes) {
  struct Case {
    QByteArray rtf;
    const char* expected;
  };
  const Case cases[] = {
      {"{\\rtf1\\ansi\\ansicpg1252 \\'e4\\'f6\\'fc\\'df\\'80\\'93}", "äöüß€“"},
      {"{\\rtf1\\ansi \xe4\xfc}", "äü"},
      {"{\\rtf1\\uc1 \\u8364?x}", "€x"},
      {"{\\rtf1\\uc1 \\u8364\\'80x}", "€x"},
      {"{\\rtf1\\uc2 \\u8364xy z}", "€ z"},
      {"{\\rtf1\\uc0 \\u228 x}", "äx"},
      {"{\\rtf1 {\\uc3 \\u8364 abc}\\u8364?d}", "€€d"},
      {"{\\rtf1 \\u-3971?}", "\xEF\x81\xBD"},
      {"{\\rtf1 \\uc0 \\u55357\\uc1 \\u56832\\'3f!}", "😀!"},
      {"{\\rtf1 \\u55357?x}", "\xEF\xBF\xBDx"},
      {"{\\rtf1 a\\~b\\_c\\-d\\{\\}\\\\}",
       "a\xC2\xA0"
       "b\xE2\x80\x91"
       "cd{}\\"},
      {"{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}", "—–•‘’“”"},
  };
  for (const Case& c : cases) {
    TWPRichText e;
    EXPECT_EQ(load(e, c.rtf), QString::fromUtf8(c.expected)) << c.rtf.constData();
  }
}

TEST(RtfReader, DecodesEscapesInTheFontsCodePage) {
  // Whether Qt offers this converter depends on how it was built, so its absence is not a failure
  // of the reader.
  if (!QStringDecoder("windows-1251").isValid()) GTEST_SKIP() << "no Windows-1251 converter";
  TWPRichText e;
  // \fcharset204 selects Windows-1251, where CF F0 E8 is При. Back in \f0, E4 is ä again, so the
  // code page must follow each font change.
  EXPECT_EQ(load(e,
                 "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
                 "\\f1 \\'cf\\'f0\\'e8\\f0 \\'e4}"),
            QString::fromUtf8("Приä"));
}

TEST(RtfReader, SkipsDestinationsThatAreNotText) {
  TWPRichText e;
  load(e,
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman{\\*\\falt Helvetica};}}"
       "{\\*\\generator Writer;}{\\info{\\title Secret}{\\author A}}"
       "{\\stylesheet{\\s1 Heading;}}{\\*\\pgdsctbl{\\pgdsc0 Default;}}"
       "{\\header head}{\\footer foot}{\\*\\unknowndest hidden}"
       "{\\pict\\wmetafile8 0a0b0c{\\*\\blipuid 00}\\bin4 }{}\\}"
       "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}"
       " text{\\*\\bkmkstart b}\\unknownword42 more\\par}");
  // The picture, one Qt cannot show, stays as an object; the field shows its result.
  EXPECT_EQ(paragraphs(e), QChar(QChar::ObjectReplacementCharacter) + QString("link textmore"));
  // Helvetica, given only as the \falt alternative, must not get into the list or into the font's
  // name.
  EXPECT_EQ(e.fontTable(), (QStringList{"Arial", "Times New Roman"}));
}

TEST(RtfReader, ReadsThePageLayout) {
  TWPRichText e;
  load(e, "{\\rtf1\\paperw11906\\paperh16838\\margl1134\\margr567\\margt850\\margb425 x}");
  // The fields run left, right, top, bottom, width, height, in twips. All six values differ, so a
  // mix-up of two fields shows.
  EXPECT_EQ(e.pageLayout(), (richtext::PageLayout{1134, 567, 850, 425, 11906, 16838}));
}

TEST(RtfReader, DamagedInputLoadsWhatItHolds) {
  struct Case {
    QByteArray rtf;
    QString expected;
  };
  // With 200000 open groups, a reader that recursed once per group could run out of stack. Here
  // none of them is closed.
  QByteArray deep = "{\\rtf1 start";
  deep += QByteArray(200000, '{');
  deep += "deep";
  // The closing braces return to the outermost group, so " after" still counts as text.
  QByteArray closed = deep + QByteArray(200000, '}') + " after}";
  const Case cases[] = {
      {"{\\rtf1 abc\\b de", "abcde"},
      {"{\\rtf1 a}}} b", "a"},
      {"{\\rtf1 {{{{ a", " a"},
      {"{\\rtf1 a\\fs99999999999999999999999 b\\li-99999999999999 c\\par}", "abc"},
      {"{\\rtf1 a\\bin999999999999 hidden", "a"},
      {"{\\rtf1 a\\bin-5 b}", "ab"},
      {"{\\rtf1 a\\u-99999999? b\\u99999999? c}", "a\uFFFD b\uFFFD c"},
      {"{\\rtf1 a\\", "a"},
      {"{\\rtf1 a\\'", "a"},
      {"{\\rtf1 a\\'zzb}", "azzb"},
      {"{\\rtf1 a\\'4", "a"},
      {"{\\rtf1 {\\fonttbl{\\f0 Unclosed", ""},
      {"{\\rtf1 {\\colortbl\\red999999999\\green-5;}{\\cf1 red}\\cf999999 x}", "redx"},
      {"{\\rtf1 \\uc999999999 \\u65 abc}", "A"},
      {"{\\rtf1 \\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1 x}", "x"},
      {QByteArray("{\\rtf1 a\0b}", 11), "ab"},
      {deep, "startdeep"},
      {closed, "startdeep after"},
  };
  for (const Case& c : cases) {
    TWPRichText e;
    // Cut to 60 bytes because the two deep cases would print hundreds of kilobytes.
    EXPECT_EQ(load(e, c.rtf), c.expected) << c.rtf.left(60).constData();
  }
}
