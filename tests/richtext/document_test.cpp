// The document header and the appends that merged printing builds its document with.
#include <gtest/gtest.h>

#include <QTextBlock>

#include "helpers.h"
#include "richtext/wprichtext.h"

using rttest::familyOf;
using rttest::formatOf;
using rttest::paragraphs;

// Asking for an unknown name enters it in the next free slot, so the order of the calls below
// decides the numbers.
TEST(FontNumber, SlotsByNameWithoutRegardToCase) {
  TWPRichText e;  // the editor's own font, Arial, is slot 0
  EXPECT_EQ(e.fontNumber("arial"), 0);
  EXPECT_EQ(e.fontNumber("ARIAL"), 0);
  EXPECT_EQ(e.fontNumber("Times New Roman"), 1);
  EXPECT_EQ(e.fontNumber("times new roman"), 1);
  // only the first 31 characters count
  const QString longName = QString(31, u'L');
  EXPECT_EQ(e.fontNumber(longName + "one"), 2);
  EXPECT_EQ(e.fontNumber(longName + "two"), 2);
  // Slots 0 to 2 are taken above, and this fills 3 to 98. With 99 fonts in the table a new name
  // gets -1, while names already entered are still found.
  for (int i = 3; i < 99; ++i) EXPECT_EQ(e.fontNumber(QString("Font %1").arg(i)), i);
  EXPECT_EQ(e.fontNumber("One too many"), -1);
  EXPECT_EQ(e.fontNumber("font 50"), 50);
}

TEST(FontNumber, LoadedFontsFollowTheEditorsOwnFont) {
  TWPRichText e;
  e.loadFromBytes("{\\rtf1{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}{\\f2 Courier New;}} x}");
  // Arial already has slot 0 and is not entered twice. The file's \f0 therefore ends up in slot 1,
  // so font numbers in a file are not the slot numbers after loading.
  EXPECT_EQ(e.fontTable(), (QStringList{"Arial", "Times New Roman", "Courier New"}));
  EXPECT_EQ(e.fontNumber("courier new"), 2);
}

TEST(TakeOverHeader, CopiesFontsColoursAndPageLayout) {
  TWPRichText source;
  source.loadFromBytes(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Verdana;}}{\\colortbl;\\red1\\green2\\blue3;}"
      "\\paperw10000\\paperh14000\\margl500 x}");
  TWPRichText doc;
  doc.loadFromBytes("mine");
  // The document has text and a layout of its own beforehand, so the comparisons show that the
  // header is replaced.
  doc.takeOverHeader(source);
  EXPECT_EQ(doc.fontTable(), source.fontTable());
  EXPECT_EQ(doc.colorTable(), source.colorTable());
  EXPECT_EQ(doc.pageLayout(), source.pageLayout());
  EXPECT_EQ(paragraphs(doc), "mine");  // the text is not part of the header
}

TEST(PageLayout, MinusThousandKeepsAValue) {
  TWPRichText e;
  e.setPageLayout(1440, 1440, 1440, 1440, 12240, 15840);
  // Only the second and the last value are given: 1440 becomes 720 and 15840 becomes 20000, while
  // the other four stay.
  e.setPageLayout(-1000, 720, -1000, -1000, -1000, 20000);
  EXPECT_EQ(e.pageLayout(), (richtext::PageLayout{1440, 720, 1440, 1440, 12240, 20000}));
  TWPRichText back;
  back.loadFromBytes(e.saveToBytes());
  EXPECT_EQ(back.pageLayout(), e.pageLayout());
}

TEST(AppendParagraph, FillsACleanDocumentThenAddsParagraphs) {
  TWPRichText doc;
  int changes = 0;
  doc.onChange = [&] { ++changes; };
  // Leaves one empty paragraph, which the first append fills instead of adding another. Three
  // appends thus give three paragraphs, not four.
  doc.clearText();
  TParProps spacer;
  spacer.text = " ";
  spacer.size = 10;
  TParProps heading;
  heading.fontNumber = doc.fontNumber("arial");
  // style is a set of bits: 3 comes out as bold and italic, and 4 | 8 further down as underline
  // and strikeout.
  heading.style = 3;
  heading.size = 10;
  heading.text = "Friday, 18 December 2026";
  doc.appendParagraph(spacer);
  doc.appendParagraph(heading);
  doc.appendParagraph(spacer);
  EXPECT_EQ(paragraphs(doc), " |Friday, 18 December 2026| ");
  const QTextCharFormat h = formatOf(*doc.document(), "Friday");
  EXPECT_GE(h.fontWeight(), QFont::Bold);
  EXPECT_TRUE(h.fontItalic());
  EXPECT_FALSE(h.fontUnderline());
  EXPECT_DOUBLE_EQ(h.fontPointSize(), 10.0);
  EXPECT_EQ(familyOf(h), "Arial");
  // Appending is the program's own work and does not raise onChange.
  EXPECT_EQ(changes, 0);

  // Other settings of the record: alignment, indent, colour, underline, unknown font slot.
  TParProps other;
  other.alignment = 1;
  other.indentLeft = 720;
  other.style = 4 | 8;
  other.fontNumber = 77;  // no such slot: the editor's own font
  other.text = "centred";
  doc.appendParagraph(other);
  EXPECT_TRUE(rttest::blockOf(*doc.document(), "centred").alignment() & Qt::AlignHCenter);
  // Indents are given in twips, 1440 to the inch, and the document holds pixels at 96 to the inch,
  // so one pixel is 15 twips: 720 is stored as 48.
  EXPECT_DOUBLE_EQ(rttest::blockOf(*doc.document(), "centred").leftMargin() * 15, 720);
  EXPECT_TRUE(formatOf(*doc.document(), "centred").fontUnderline());
  EXPECT_TRUE(formatOf(*doc.document(), "centred").fontStrikeOut());
  EXPECT_EQ(familyOf(formatOf(*doc.document(), "centred")), "Arial");
}

TEST(FastAppendText, AppendsTheWholeTextWithItsFormatting) {
  TWPRichText entry;
  entry.loadFromBytes(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
      "\\pard\\qr {\\b first}\\par\\pard {\\f1\\fs30 second}\\par}");
  TWPRichText doc;
  doc.clearText();
  doc.FastAppendText(entry);  // into a clean document: no empty paragraph ahead
  // The entry ends in \par, but that only closes its last paragraph; no empty third one is
  // appended.
  EXPECT_EQ(paragraphs(doc), "first|second");
  TParProps spacer;
  spacer.text = " ";
  doc.appendParagraph(spacer);
  doc.FastAppendText(entry);  // behind text: a new paragraph
  EXPECT_EQ(paragraphs(doc), "first|second| |first|second");
  const QTextDocument& d = *doc.document();
  // Blocks 0 and 1 are the first copy and 2 is the spacer, so 3 and 4 are the copy appended behind
  // text. Its first paragraph must keep its own right alignment and not take that of the spacer.
  EXPECT_TRUE(d.findBlockByNumber(3).blockFormat().alignment() & Qt::AlignRight);
  EXPECT_GE(d.findBlockByNumber(3).begin().fragment().charFormat().fontWeight(), QFont::Bold);
  const QTextCharFormat second = d.findBlockByNumber(4).begin().fragment().charFormat();
  EXPECT_EQ(familyOf(second), "Courier New");
  // \fs counts half points, so \fs30 is 15 points.
  EXPECT_DOUBLE_EQ(second.fontPointSize(), 15.0);
  // Saved, the merged document keeps the appended formatting.
  TWPRichText back;
  back.loadFromBytes(doc.saveToBytes());
  EXPECT_EQ(rttest::formatting(*back.document()), rttest::formatting(d));

  TWPRichText empty;
  // An editor without text adds nothing, not even an empty paragraph.
  doc.FastAppendText(empty);
  EXPECT_EQ(paragraphs(doc), "first|second| |first|second");
}
