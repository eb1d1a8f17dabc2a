// The RTF writer: what it writes reads back the same, byte for byte the same each time,
// with CR LF line breaks; and the LibreOffice Writer files load with their formatting.
#include <gtest/gtest.h>

#include <algorithm>

#include <QTextCursor>
#include <QTextDocument>

#include "helpers.h"
#include "richtext/rtf.h"
#include "richtext/wprichtext.h"

using rttest::blockOf;
using rttest::familyOf;
using rttest::formatOf;
using rttest::formatting;
using rttest::paragraphs;

namespace {

// Text and formatting of every kind the editor keeps, in a document of several paragraphs.
const QByteArray kRich =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New "
    "Roman;}{\\f2\\fmodern Courier New;}}"
    "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
    "\\paperw11906\\paperh16838\\margl1000\\margr900\\margt800\\margb700"
    "\\pard\\plain\\f0\\fs20 plain {\\b bold} {\\i italic} {\\ul under} {\\strike struck} "
    "H{\\sub 2}O x{\\super 2} {\\cf1 red} {\\cf2\\f1\\fs32 green times}\\par"
    "\\pard\\qc\\li720\\ri360\\fi-180\\sb120\\sa240\\sl360\\slmult1 centred\\par"
    "\\pard\\qr\\sl300\\slmult0 right\\par"
    "\\pard\\qj\\sl-280\\slmult0\\tx1440\\tqr\\tx4320\\tqc\\tx5000\\tqdec\\tx6000 a\\tab b\\line "
    "c\\par"
    "\\pard\\f2 \\'e4\\'f6\\'fc\\'df \\u8364? \\u937? \\uc0\\u55357\\u56832\\uc1  \\{\\}\\\\ "
    "x\\~y\\par"
    "\\pard\\par"
    "\\pard last\\par}";

// Does one load and save in a fresh editor, so nothing from an earlier call can influence the
// bytes.
QByteArray save(const QByteArray& rtf) {
  TWPRichText e;
  e.loadFromBytes(rtf);
  return e.saveToBytes();
}

}  // namespace

// Compares two loaded documents rather than RTF with RTF, since the writer is free to word the
// same formatting differently from kRich. Text, formatting, page layout and font table are
// compared separately, so a failure shows which part was lost.
TEST(RtfWriter, WhatIsSavedLoadsWithTheSameTextAndFormatting) {
  TWPRichText first;
  first.loadFromBytes(kRich);
  TWPRichText second;
  second.loadFromBytes(first.saveToBytes());
  EXPECT_EQ(paragraphs(second), paragraphs(first));
  EXPECT_EQ(formatting(*second.document()), formatting(*first.document()));
  EXPECT_EQ(second.pageLayout(), first.pageLayout());
  EXPECT_EQ(second.fontTable(), first.fontTable());
  // The reading itself is checked elsewhere; here only that the text came through whole.
  EXPECT_EQ(paragraphs(first),
            QString::fromUtf8("plain bold italic under struck H2O x2 red green times|centred|"
                              "right|a\tb/c|äöüß € Ω 😀 {}\\ x\u00A0y||last"));
}

// The second check asks for a fixed point: saving must not shift values a little each time. A tab
// at \tx5000, for instance, is held as 5000 / 15 = 333.33 and has to come out as 5000 again.
TEST(RtfWriter, SavingIsByteStable) {
  const QByteArray once = save(kRich);
  EXPECT_EQ(save(kRich), once);
  // ... and what was saved saves again to the same bytes.
  EXPECT_EQ(save(once), once);
}

// The final check casts to unsigned char because, where char is signed, bytes from 0x80 up are
// negative and would pass as less than 0x80.
TEST(RtfWriter, EveryLineBreakIsCrLf) {
  const QByteArray out = save(kRich);
  ASSERT_FALSE(out.isEmpty());
  // Both directions are needed: each LF must follow a CR, and each CR must precede an LF. The
  // ASSERTs on i come first because they keep out[i - 1] and out[i + 1] inside the array.
  for (qsizetype i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      ASSERT_GT(i, 0);
      EXPECT_EQ(out[i - 1], '\r') << "lone LF at " << i;
    }
    if (out[i] == '\r') {
      ASSERT_LT(i + 1, out.size());
      EXPECT_EQ(out[i + 1], '\n') << "lone CR at " << i;
    }
  }
  EXPECT_TRUE(out.startsWith("{\\rtf1\\ansi"));
  EXPECT_TRUE(out.endsWith("}\r\n"));
  // Only 7-bit bytes: everything else travels as escapes.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

// Builds the document with a cursor instead of loading RTF, so the writer meets content that never
// went through the reader. The brace and backslash need escaping, the space after the tab must not
// be lost, and ж and 中文 lie outside Windows-1252 and so need Unicode escapes.
TEST(RtfWriter, TextTypedIntoTheEditorRoundTrips) {
  TWPRichText e;
  QTextCursor c(e.document());
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  bold.setForeground(QColor(10, 20, 30));
  c.insertText(QString::fromUtf8("Brace { back \\ tab\t "));
  c.insertText(QString::fromUtf8("Ünïcödé ж 中文"), bold);
  c.insertBlock();
  c.insertText(QString::fromUtf8("semi;colon"));
  TWPRichText back;
  back.loadFromBytes(e.saveToBytes());
  EXPECT_EQ(paragraphs(back), QString::fromUtf8("Brace { back \\ tab\t Ünïcödé ж 中文|semi;colon"));
  const QTextCharFormat f = formatOf(*back.document(), QString::fromUtf8("中文"));
  EXPECT_GE(f.fontWeight(), QFont::Bold);
  EXPECT_EQ(f.foreground().color(), QColor(10, 20, 30));
  // The inserted format sets no family, yet the run has to come back with a definite one.
  EXPECT_EQ(familyOf(f), "Arial");
}

// A lone line break is the risky case: as {\rtf1 \par} loads as one empty block, writing a single
// \par for two empty blocks would turn the break into an empty document.
TEST(RtfWriter, EmptyDocumentAndLoneLineBreakStayWhatTheyAre) {
  TWPRichText empty;
  TWPRichText back;
  back.loadFromBytes(empty.saveToBytes());
  EXPECT_TRUE(back.isEmptyText());

  TWPRichText breakOnly;
  // Splits the single block of a new document into two empty ones, which already counts as not
  // empty.
  QTextCursor(breakOnly.document()).insertBlock();
  ASSERT_FALSE(breakOnly.isEmptyText());
  // Loads into the editor used above, so this load also has to replace what was there.
  back.loadFromBytes(breakOnly.saveToBytes());
  EXPECT_FALSE(back.isEmptyText());
  EXPECT_EQ(back.document()->blockCount(), 2);
}

// In a font table a semicolon ends the entry and braces delimit groups, so written raw they would
// cut the name short or unbalance the file. The Ä has to be escaped as well, to keep the output
// 7-bit.
TEST(RtfWriter, FontNamesWithRtfCharactersSurvive) {
  TWPRichText e;
  QTextCharFormat f;
  f.setFontFamilies({QString::fromUtf8("Odd;Font {x} Ä")});
  QTextCursor(e.document()).insertText("x", f);
  TWPRichText back;
  back.loadFromBytes(e.saveToBytes());
  EXPECT_EQ(familyOf(formatOf(*back.document(), "x")), QString::fromUtf8("Odd;Font {x} Ä"));
}

// --- files LibreOffice Writer 7.4 wrote ---------------------------------------------

TEST(LibreOfficeFixtures, CharacterFormattingLoads) {
  const QByteArray data = rttest::readFixture("lo_formatting.rtf");
  // Stops at a fixture that could not be read, instead of reporting every format below as wrong.
  ASSERT_FALSE(data.isEmpty());
  TWPRichText e;
  e.loadFromBytes(data);
  const QTextDocument& d = *e.document();
  EXPECT_EQ(paragraphs(d),
            QString::fromUtf8("Plain start bold italic under struck H2O x2|Centred Times 14|"
                              "Red right|Indented one inch|Grüße aus Köln – 5 € and Ελληνικά "
                              "and 😀 end|line one/line two|tab here"));
  EXPECT_EQ(familyOf(formatOf(d, "Plain")), "Arial");
  EXPECT_DOUBLE_EQ(formatOf(d, "Plain").fontPointSize(), 10.0);
  EXPECT_GE(formatOf(d, "bold").fontWeight(), QFont::Bold);
  EXPECT_LT(formatOf(d, "Plain").fontWeight(), QFont::DemiBold);
  EXPECT_TRUE(formatOf(d, "italic").fontItalic());
  EXPECT_TRUE(formatOf(d, "under").fontUnderline());
  EXPECT_TRUE(formatOf(d, "struck").fontStrikeOut());
  // The text has a 2 in both H2O and x2; the subscript expected here belongs to H2O, the first of
  // them.
  EXPECT_EQ(formatOf(d, "2").verticalAlignment(), QTextCharFormat::AlignSubScript);
  EXPECT_EQ(familyOf(formatOf(d, "Centred")), "Times New Roman");
  EXPECT_DOUBLE_EQ(formatOf(d, "Centred").fontPointSize(), 14.0);
  EXPECT_TRUE(blockOf(d, "Centred").alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(blockOf(d, "Red right").alignment() & Qt::AlignRight);
  EXPECT_EQ(formatOf(d, "Red").foreground().color(), QColor(255, 0, 0));
  // 1440 twips are one inch, as the paragraph's own text says; the document holds 96.
  EXPECT_DOUBLE_EQ(blockOf(d, "Indented").leftMargin() * 15, 1440);
  EXPECT_DOUBLE_EQ(blockOf(d, "Indented").topMargin() * 15, 360);
  // In twips, 1134 is 2 cm and 567 is 1 cm, so only the left margin differs; 11906 by 16838 is A4.
  EXPECT_EQ(e.pageLayout(), (richtext::PageLayout{1134, 567, 567, 567, 11906, 16838}));
}

TEST(LibreOfficeFixtures, ParagraphFormattingLoads) {
  TWPRichText e;
  e.loadFromBytes(rttest::readFixture("lo_paragraphs.rtf"));
  const QTextDocument& d = *e.document();
  // Only the end of the text is compared, which covers the empty paragraph and the escaped braces
  // and backslash. The condition yields just true or false, so the whole text is added to the
  // message.
  EXPECT_TRUE(paragraphs(d).endsWith("|After an empty paragraph: {braces} and \\backslash"))
      << paragraphs(d).toStdString();
  const QTextBlockFormat j = blockOf(d, "Justified");
  // The mask drops any vertical alignment flags, so the comparison is with the horizontal part
  // alone.
  EXPECT_EQ(j.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
  EXPECT_DOUBLE_EQ(j.textIndent() * 15, 720);
  EXPECT_EQ(j.lineHeightType(), QTextBlockFormat::ProportionalHeight);
  EXPECT_DOUBLE_EQ(j.lineHeight(), 150.0);
  const QTextCharFormat blue = formatOf(d, "Blue");
  EXPECT_EQ(blue.foreground().color(), QColor(0, 0, 255));
  EXPECT_GE(blue.fontWeight(), QFont::Bold);
  EXPECT_TRUE(blue.fontItalic());
  EXPECT_DOUBLE_EQ(blue.fontPointSize(), 9.0);
  EXPECT_DOUBLE_EQ(blockOf(d, "Blue").rightMargin() * 15, 720);
}

// The loop runs files from another program through the writer, so it does not rest on kRich alone.
TEST(LibreOfficeFixtures, TabsEmptyLinesAndUmlautsLoadAndRoundTrip) {
  TWPRichText e;
  e.loadFromBytes(rttest::readFixture("lo_tabs_empty_line.rtf"));
  // The doubled | is the empty paragraph, which must survive between the two lines of text.
  EXPECT_EQ(paragraphs(e), QString::fromUtf8("Name\tValue||Ärger über Öl"));
  for (const char* name : {"lo_formatting.rtf", "lo_paragraphs.rtf", "lo_tabs_empty_line.rtf"}) {
    TWPRichText first;
    first.loadFromBytes(rttest::readFixture(name));
    TWPRichText second;
    second.loadFromBytes(first.saveToBytes());
    EXPECT_EQ(formatting(*second.document()), formatting(*first.document())) << name;
    // Compares the first save with the second, not with the fixture, whose wording is not expected
    // to be reproduced. This also catches differences that formatting() might not report.
    EXPECT_EQ(second.saveToBytes(), first.saveToBytes()) << name;
  }
}
