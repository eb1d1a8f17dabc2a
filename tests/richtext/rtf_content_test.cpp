// What users put into entries beyond formatted text: links and other field results,
// pictures, lists, tables, highlight, reading direction and page breaks, text in double-byte
// code pages, and HTML pasted from web pages. Each is read from files other programs wrote,
// written back, read again and compared whole; our output opens in unrtf.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <chrono>

#include "helpers.h"
#include "richtext/rtf.h"
#include "richtext/wprichtext.h"

using rttest::formatting;
using rttest::paragraphs;

namespace {

// A picture's pixels, whichever form its resource takes.
QImage pictureOf(const QTextDocument& doc, const QTextImageFormat& f) {
  // The format holds only the picture's name; the data is a document resource stored under that
  // name as a URL. It may be an image, a pixmap or the encoded bytes. Bytes that cannot be decoded
  // leave a null image, which pixelHash reports as "none".
  const QVariant v = doc.resource(QTextDocument::ImageResource, QUrl(f.name()));
  if (v.userType() == QMetaType::QImage) return v.value<QImage>();
  if (v.userType() == QMetaType::QPixmap) return v.value<QPixmap>().toImage();
  QImage image;
  image.loadFromData(v.toByteArray());
  return image;
}

// Hashes the pixels in the manner of FNV-1a, but by whole 32-bit pixels instead of bytes.
// Converting to one format first makes equal pictures hash alike however they are stored. The size
// stands in front, as in "7x5#" and eight hex digits, so a test can check for the size alone.
QString pixelHash(const QImage& image) {
  if (image.isNull()) return "none";
  const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
  quint32 h = 2166136261u;
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) h = (h ^ rgb.pixel(x, y)) * 16777619u;
  return QString("%1x%2#%3").arg(rgb.width()).arg(rgb.height()).arg(h, 8, 16, QChar('0'));
}

QString listName(const QTextList* list) {
  if (!list) return {};
  static const char* const names[] = {"",  "disc", "circle", "square", "decimal",
                                      "a", "A",    "i",      "I"};
  // Qt's built-in list styles are negative numbers, from -1 for a disc to -8 for upper-case Roman,
  // so the negated style indexes the table. A decimal list, -4, gives names[4]. Styles outside the
  // table print as "?".
  const int style = -list->format().style();
  return QString(" list=%1/%2")
      .arg(style >= 0 && style < 9 ? names[style] : "?")
      .arg(list->format().indent());
}

void describeFrame(const QTextDocument& doc, QTextFrame* frame, const QString& indent,
                   QStringList& out);

// Writes one line for the paragraph and one indented line for each fragment. Properties are named
// only when they are set, so a plain paragraph is just "P" and a property lost in a round trip
// changes the line.
void describeBlock(const QTextDocument& doc, const QTextBlock& b, const QString& indent,
                   QStringList& out) {
  const QTextBlockFormat bf = b.blockFormat();
  QString line = indent + "P";
  line += listName(b.textList());
  if (bf.layoutDirection() == Qt::RightToLeft) line += " rtl";
  if (bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) line += " page";
  if (bf.hasProperty(QTextFormat::BackgroundBrush))
    line += " shade=" + bf.background().color().name();
  out << line;
  for (auto it = b.begin(); !it.atEnd(); ++it) {
    const QTextCharFormat f = it.fragment().charFormat();
    QString run = indent + "  ";
    // A picture is a fragment whose text is just a placeholder character, so its displayed size
    // and its pixels are written instead. The two are independent: a 7 by 5 picture shown at 14 by
    // 10 pixels gives "210x150 twips 7x5#".
    if (f.isImageFormat()) {
      const QTextImageFormat img = f.toImageFormat();
      run += QString("picture %1x%2 twips %3")
                 .arg(qRound(img.width() * 15))
                 .arg(qRound(img.height() * 15))
                 .arg(pixelHash(pictureOf(doc, img)));
    } else {
      run += "'" + it.fragment().text() + "'";
    }
    if (f.isAnchor()) run += " link=" + f.anchorHref();
    if (f.hasProperty(QTextFormat::BackgroundBrush)) run += " bg=" + f.background().color().name();
    out << run;
  }
}

void describeFrame(const QTextDocument& doc, QTextFrame* frame, const QString& indent,
                   QStringList& out) {
  for (auto it = frame->begin(); !it.atEnd(); ++it) {
    // The iterator stands either on a child frame or on a block. For a block currentFrame is null,
    // the cast yields null too, and the last branch describes the paragraph. Frames other than
    // tables are entered without a line of their own.
    if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
      QStringList widths;
      // The raw value of a fixed width is in pixels, so 100 prints as 1500. A table without width
      // constraints prints empty brackets.
      for (const QTextLength& l : table->format().columnWidthConstraints())
        widths << QString::number(qRound(l.rawValue() * 15));
      out << indent + QString("table %1x%2 [%3]")
                          .arg(table->rows())
                          .arg(table->columns())
                          .arg(widths.join(','));
      for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
          out << indent + QString(" cell %1,%2").arg(r).arg(c);
          const QTextTableCell cell = table->cellAt(r, c);
          for (auto ci = cell.begin(); !ci.atEnd(); ++ci) {
            // A table within a cell is written out here with deeper indents instead of by
            // recursion. Frames inside its own cells are passed over, so the description reaches
            // two tables deep.
            if (auto* inner = qobject_cast<QTextTable*>(ci.currentFrame())) {
              out << indent + "  nested";
              for (int nr = 0; nr < inner->rows(); ++nr)
                for (int nc = 0; nc < inner->columns(); ++nc) {
                  const QTextTableCell ncell = inner->cellAt(nr, nc);
                  out << indent + QString("   cell %1,%2").arg(nr).arg(nc);
                  for (auto ni = ncell.begin(); !ni.atEnd(); ++ni)
                    if (!ni.currentFrame())
                      describeBlock(doc, ni.currentBlock(), indent + "    ", out);
                }
            } else {
              describeBlock(doc, ci.currentBlock(), indent + "  ", out);
            }
          }
        }
    } else if (it.currentFrame()) {
      describeFrame(doc, it.currentFrame(), indent, out);
    } else {
      describeBlock(doc, it.currentBlock(), indent, out);
    }
  }
}

// The document's structure: paragraphs with their list and direction, runs with links,
// highlight and pictures (size and pixels), tables with their cells.
QString structure(const QTextDocument& doc) {
  QStringList out;
  describeFrame(doc, doc.rootFrame(), "", out);
  return out.join(u'\n');
}

// What a test compares after one pass through the editor: three views of the loaded document and
// the bytes it saves.
struct Loaded {
  QString text, layout, runs;
  QByteArray saved;
};

// Uses a fresh editor for each call, so nothing from an earlier entry can carry over into the
// views or the saved bytes.
Loaded loadAndSave(const QByteArray& rtf) {
  TWPRichText e;
  e.loadFromBytes(rtf);
  return {paragraphs(e), structure(*e.document()), formatting(*e.document()), e.saveToBytes()};
}

// Returns an empty string when unrtf is missing, the file cannot be written in full or the tool
// does not finish in time, so callers must check that the result is not empty.
QString unrtfText(const QByteArray& rtf) {
  const QString tool = QStandardPaths::findExecutable("unrtf");
  if (tool.isEmpty()) return {};
  QTemporaryDir dir;
  QFile f(dir.filePath("entry.rtf"));
  if (!f.open(QIODevice::WriteOnly) || f.write(rtf) != rtf.size()) return {};
  // Closing flushes the buffered bytes to disk, which has to happen before another process reads
  // the file.
  f.close();
  QProcess p;
  p.setWorkingDirectory(dir.path());  // unrtf writes the pictures it finds beside it
  p.start(tool, {"--text", f.fileName()});
  if (!p.waitForFinished(30000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Encodes in memory, as PNG unless another format is named. A format Qt has no writer for leaves
// the array empty.
QByteArray pngOf(const QImage& image, const char* format = "PNG") {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return data;
}

// Gives each pixel its own colour, so that a swapped row or column or a wrong stride changes the
// hash. The factors keep the channels within 0 to 255: the last pixel, x = 6 and y = 4, is (216,
// 240, 80).
QImage testImage() {
  QImage image(7, 5, QImage::Format_RGB32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) image.setPixel(x, y, qRgb(x * 36, y * 60, 200 - x * 20));
  return image;
}

// The digits come out in lower case, and the picture test looks for this same text in the saved
// entry, so the writer's digits must be lower case as well.
QByteArray hex(const QByteArray& data) { return data.toHex(); }

// Word's way: old-style numbering with its marker text, a page break, shading.
const QByteArray kWordStyle =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1\\fcharset2 Symbol;}}"
    "{\\colortbl;\\red255\\green255\\blue0;\\red204\\green204\\blue204;}"
    "\\pard before\\par"
    "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent360{\\pntxtb\\'b7}}"
    "\\fi-360\\li720 dot one\\par"
    "{\\pntext\\f1\\'b7\\tab}dot two\\par"
    "\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}\\fi-360\\li720 "
    "num one\\par{\\pntext 2.\\tab}num two\\par"
    "\\pard\\cbpat2 shaded {\\highlight1 marked}\\par"
    "\\pard text\\page after page\\par"
    "\\pard\\rtlpar \\u1513?\\u1500?\\par}";

}  // namespace

// --- files other programs wrote, through load, save and load ---------------------------

TEST(ContentFixtures, ReadWriteAndReadAgainKeepEverything) {
  // An empty rtf means that name is a fixture file to read; otherwise name only labels the case.
  struct Case {
    const char* name;
    QByteArray rtf;
    std::vector<const char*> expected;  // lines of the structure, in this order
  };
  const Case cases[] = {
      {"lo_content.rtf",
       {},
       {"  'the link text' link=https://example.org/a?b=1", "P list=disc/1", "  'bullet one'",
        "P list=disc/2", "  'nested bullet'", "P list=decimal/1", "  'second'", "table 2x2",
        " cell 1,1", "  'r2c2'", "  picture 900x600 twips 6x4#", "  picture 120x90 twips 8x6#",
        "  'highlighted' bg=#ffff00", "P rtl", "P page", "  'After the break.'"}},
      {"abiword_content.rtf",
       {},
       {"  'the link text' link=https://example.org/a?b=1", "P list=disc/1", "  'bullet two'",
        "P list=disc/2", "P list=decimal/1", "  'first'", "table 2x2 [4530,4495]", " cell 0,1",
        "  'r1c2'", "  picture", "6x4#", "  picture", "8x6#"}},
      {"pandoc_content.rtf",
       {},
       {"  'the link text' link=https://example.org/a?b=1", "table 2x2 [4320,4320]", " cell 0,0",
        "  'h1'", " cell 1,1", "  'r1c2'", "  picture 120x80 twips 6x4#"}},
      {"lo_nested_table.rtf",
       {},
       {"  'Outer:'", "table 2x3", " cell 0,0", "    'a1'", "  nested", "   cell 0,1",
        "      'n12'", " cell 0,1", "    'a2'", " cell 1,1", "    'b2'", "  'end'"}},
      {"word style",
       kWordStyle,
       {"  'before'", "P list=disc/1", "  'dot one'", "P list=disc/1", "  'dot two'",
        "P list=decimal/1", "  'num one'", "P list=decimal/1", "  'num two'", "P shade=#cccccc",
        "  'marked' bg=#ffff00", "  'text'", "P page", "  'after page'", "P rtl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray rtf = c.rtf.isEmpty() ? rttest::readFixture(c.name) : c.rtf;
    ASSERT_FALSE(rtf.isEmpty());
    const Loaded first = loadAndSave(rtf);
    // Each expected piece is looked for from the place of the one before. The position is not
    // moved past the hit, so the same piece listed twice in a row would match one place twice; put
    // another line between them.
    qsizetype at = 0;
    for (const char* line : c.expected) {
      const qsizetype next = first.layout.indexOf(QString::fromUtf8(line), at);
      ASSERT_GE(next, at) << "missing in order: " << line << "\n" << first.layout.toStdString();
      at = next;
    }
    // The first save may differ from the other program's file, so the documents are compared, not
    // the bytes. From the second save on the bytes must stay the same, or an entry would change
    // each time it is opened and stored.
    const Loaded second = loadAndSave(first.saved);
    EXPECT_EQ(second.text, first.text);
    EXPECT_EQ(second.layout, first.layout);
    EXPECT_EQ(second.runs, first.runs);
    EXPECT_EQ(loadAndSave(second.saved).saved, second.saved);
  }
}

// Paragraphs are joined by bars, so "|bullet one|" matches only when the paragraph holds nothing
// else. A marker read as text would stand between the bar and the word.
TEST(ContentFixtures, MarkersOfReadListsAreNotText) {
  // The marker text other programs write beside a list is the list's own marker.
  for (const char* name : {"lo_content.rtf", "abiword_content.rtf"}) {
    TWPRichText e;
    e.loadFromBytes(rttest::readFixture(name));
    EXPECT_TRUE(paragraphs(e).contains("|bullet one|bullet two|nested bullet|first|second|"))
        << name << ": " << paragraphs(e).toStdString();
  }
}

// --- what the editor makes, through save and load -------------------------------------

TEST(RtfContent, LinksKeepAddressAndText) {
  struct Case {
    QByteArray rtf;
    QString text, link;
  };
  // Backslashes are escaped three times over: eight in this source are four in the RTF, two in the
  // field's instruction and one in the address. The \l switch names a place within the document
  // and becomes a link starting with "#". A field that is no link, such as PAGE, leaves just its
  // result text.
  const Case cases[] = {
      {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://a.example/x y\"}{\\fldrslt go}}}", "go",
       "http://a.example/x y"},
      {"{\\rtf1{\\field{\\*\\fldinst{ HYPERLINK  http://b.example }}{\\fldrslt{\\ul b}}}}", "b",
       "http://b.example"},
      {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \\\\l \"place\"}{\\fldrslt here}}}", "here",
       "#place"},
      {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"file:///C:\\\\\\\\dir\\\\\\\\a.txt\" \\\\o "
       "\"tip\"}"
       "{\\fldrslt f}}}",
       "f", "file:///C:\\dir\\a.txt"},
      {"{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}} x}", "7 x", ""},
      {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://c.example/?q=\\u228?\"}"
       "{\\*\\fldrslt \\u228?}}}",
       QString::fromUtf8("ä"), QString::fromUtf8("http://c.example/?q=ä")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtf.constData());
    TWPRichText e;
    e.loadFromBytes(c.rtf);
    EXPECT_EQ(paragraphs(e), c.text);
    // One character is enough to find the run, and it cannot be split over two fragments as a
    // longer text could.
    const QTextCharFormat f = rttest::formatOf(*e.document(), c.text.left(1));
    // A null string equals an empty one in Qt, so the case without a link passes with "" as its
    // expected address.
    EXPECT_EQ(f.isAnchor() ? f.anchorHref() : QString(), c.link);
    TWPRichText back;
    back.loadFromBytes(e.saveToBytes());
    EXPECT_EQ(paragraphs(back), c.text);
    EXPECT_EQ(structure(*back.document()), structure(*e.document()));
  }
}

TEST(RtfContent, PicturesKeepPixelsSizeAndBytes) {
  const QImage image = testImage();
  const QByteArray png = pngOf(image);
  const QByteArray jpeg = pngOf(image, "JPEG");
  ASSERT_FALSE(jpeg.isEmpty());
  // The size is what the document must show, in twips, which need not follow from the pixels when
  // the RTF gives a goal size or a scale.
  struct Case {
    const char* what;
    QByteArray rtf;
    int twipsW, twipsH;
    QByteArray bytes;  // that the output holds, as hex
  };
  // Without a goal size a pixel counts 15 twips, so 7 by 5 pixels are 105 by 75. Scaling by 200
  // and 50 percent makes that 210 by 37.5, rounded to 38. The last case also holds a second form
  // of the picture in \nonshppict, which must not show up as another picture.
  const Case cases[] = {
      {"png with goal size",
       "{\\rtf1 a{\\pict\\pngblip\\picw7\\pich5\\picwgoal300\\pichgoal150 " + hex(png) + "}b}", 300,
       150, hex(png)},
      {"jpeg at its own size", "{\\rtf1 a{\\pict\\jpegblip " + hex(jpeg) + "}b}", 105, 75,
       hex(jpeg)},
      {"png in \\bin, scaled",
       "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip\\picscalex200\\picscaley50\\bin" +
           QByteArray::number(png.size()) + " " + png + "}}{\\nonshppict{\\pict\\wmetafile8 00}}b}",
       210, 38, hex(png)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWPRichText e;
    e.loadFromBytes(c.rtf);
    EXPECT_EQ(paragraphs(e), QString("a") + QChar::ObjectReplacementCharacter + "b");
    const QTextCharFormat f =
        rttest::formatOf(*e.document(), QString(QChar::ObjectReplacementCharacter));
    ASSERT_TRUE(f.isImageFormat());
    EXPECT_EQ(qRound(f.toImageFormat().width() * 15), c.twipsW);
    EXPECT_EQ(qRound(f.toImageFormat().height() * 15), c.twipsH);
    const QImage shown = pictureOf(*e.document(), f.toImageFormat());
    // JPEG loses detail when it is encoded, so its pixels differ from the source image and only
    // the size can be compared.
    if (QByteArray(c.what).startsWith("png"))
      EXPECT_EQ(pixelHash(shown), pixelHash(image));
    else
      EXPECT_EQ(shown.size(), image.size());
    // The hex digits may be broken over several lines, so line breaks are taken out before the
    // search. That is done on a copy, since replace works in place and the saved bytes are loaded
    // again below.
    const QByteArray saved = e.saveToBytes();
    // The stored bytes go out as they came in, without decoding and encoding again.
    EXPECT_TRUE(QByteArray(saved).replace("\r\n", "").contains(c.bytes));
    TWPRichText back;
    back.loadFromBytes(saved);
    EXPECT_EQ(structure(*back.document()), structure(*e.document()));
  }
}

TEST(RtfContent, PicturesQtCannotShowAreKeptAsTheyCame) {
  // A metafile of one inch by half an inch, by its goal size. The group is kept in a variable
  // because the test expects it back byte for byte, header words included.
  const QByteArray group =
      "{\\pict\\wmetafile8\\picw2540\\pich1270\\picwgoal1440\\pichgoal720 "
      "0100090000036e00000000004500000000000400000003010800050000000b0200000000}";
  TWPRichText e;
  e.loadFromBytes("{\\rtf1 x" + group + "y\\par}");
  EXPECT_EQ(paragraphs(e), QString("x") + QChar::ObjectReplacementCharacter + "y");
  const QTextImageFormat f =
      rttest::formatOf(*e.document(), QString(QChar::ObjectReplacementCharacter)).toImageFormat();
  EXPECT_EQ(qRound(f.width() * 15), 1440);  // shown as a box of its size
  EXPECT_EQ(qRound(f.height() * 15), 720);
  const QByteArray saved = e.saveToBytes();
  EXPECT_TRUE(saved.contains(group)) << saved.constData();
  TWPRichText back;
  back.loadFromBytes(saved);
  // Saving the reloaded entry must give the same bytes, so repeated saves neither grow the kept
  // group nor alter it.
  EXPECT_EQ(back.saveToBytes(), saved);
}

// The editor's paste, as the Paste command and Ctrl+V call it.
struct Paster : TWPRichText {
  using TWPRichText::insertFromMimeData;
};

// A pasted bitmap arrives as an image without encoded bytes, so the editor has to encode it when
// saving. The pixel check after reloading demands a lossless format.
TEST(RtfContent, APastedPictureIsSaved) {
  Paster e;
  QMimeData mime;
  mime.setImageData(testImage());
  e.insertText("see ");
  e.insertFromMimeData(&mime);
  TWPRichText back;
  back.loadFromBytes(e.saveToBytes());
  const QTextCharFormat f =
      rttest::formatOf(*back.document(), QString(QChar::ObjectReplacementCharacter));
  ASSERT_TRUE(f.isImageFormat()) << back.saveToBytes().left(300).constData();
  EXPECT_EQ(pixelHash(pictureOf(*back.document(), f.toImageFormat())), pixelHash(testImage()));
  EXPECT_EQ(qRound(f.toImageFormat().width()), 7);
}

// Builds its document with Qt's own calls instead of reading RTF, so a fault the reader and writer
// have in common still shows as a difference from the document built here.
TEST(RtfContent, ListsTablesAndBreaksTheEditorMakesRoundTrip) {
  TWPRichText e;
  QTextCursor c(e.document());
  c.insertText("intro");
  QTextListFormat bullets;
  bullets.setStyle(QTextListFormat::ListDisc);
  c.insertBlock();
  // createList makes the current block the first item. Later calls of insertBlock copy the block's
  // format and so go on with the same list, which is how "one b" becomes the second item of the
  // inner list.
  c.createList(bullets);
  c.insertText("one");
  QTextListFormat inner;
  inner.setStyle(QTextListFormat::ListLowerAlpha);
  inner.setIndent(2);
  c.insertBlock();
  c.createList(inner);
  c.insertText("one a");
  c.insertBlock();
  c.insertText("one b");
  QTextBlockFormat plain;
  // The plain format belongs to no list, so the block that follows ends the list, and the table is
  // inserted outside it.
  c.insertBlock(plain);
  c.setBlockFormat(plain);
  QTextTableFormat tf;
  tf.setColumnWidthConstraints(
      {QTextLength(QTextLength::FixedLength, 100), QTextLength(QTextLength::FixedLength, 50)});
  QTextTable* t = c.insertTable(2, 2, tf);
  t->cellAt(0, 0).firstCursorPosition().insertText("c00");
  t->cellAt(0, 1).firstCursorPosition().insertText("c01");
  // This cursor moves along with what it inserts, so the nested table lands after the text "c10"
  // in the same cell.
  QTextCursor cell = t->cellAt(1, 0).firstCursorPosition();
  cell.insertText("c10");
  QTextTable* nested = cell.insertTable(1, 2);
  nested->cellAt(0, 0).firstCursorPosition().insertText("n0");
  nested->cellAt(0, 1).firstCursorPosition().insertText("n1");
  t->cellAt(1, 1).firstCursorPosition().insertText("c11");
  // The last position inside the table is in its last cell. One step further is the paragraph that
  // Qt keeps after a table, and that one takes the page break and the direction.
  c = t->lastCursorPosition();
  c.movePosition(QTextCursor::NextCharacter);
  QTextBlockFormat broken;
  broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  broken.setLayoutDirection(Qt::RightToLeft);
  c.setBlockFormat(broken);
  c.insertText("after");

  const QString before = structure(*e.document());
  // Checks that the document really holds the lists and tables before it is compared; otherwise
  // the round trip could pass with both sides lacking them. Widths of 100 and 50 pixels appear as
  // 1500 and 750 twips.
  for (const char* line : {"P list=disc/1", "P list=a/2", "table 2x2 [1500,750]", "  nested"})
    EXPECT_TRUE(before.contains(line)) << line;
  TWPRichText back;
  back.loadFromBytes(e.saveToBytes());
  EXPECT_EQ(structure(*back.document()), before);
  EXPECT_EQ(paragraphs(back), paragraphs(e));
  // The numbering goes on over the items of one list.
  QTextBlock b = back.document()->findBlock(0);
  while (b.isValid() && b.text() != "one b") b = b.next();
  ASSERT_TRUE(b.isValid());
  // Had each item come back as a list of its own, this one would be numbered "a." again, while the
  // structure lines would look just the same.
  EXPECT_EQ(b.textList()->itemText(b), "b.");
}

TEST(RtfContent, DoubleByteCodePagesReadEscapedAndLiteralTrailBytes) {
  struct Case {
    QByteArray rtf;
    const char* expected;
  };
  // In these code pages a lead byte joins with the byte after it, and that trail byte may be in
  // the ASCII range. In code page 932, 83 41 is one katakana letter although 41 alone is "A". The
  // reader must hold the lead byte until the trail comes, whether that is escaped or written as a
  // plain character.
  const Case cases[] = {
      // Shift-JIS: katakana A twice (escaped, then literal trail byte), then hiragana a
      {"{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 "
       "\\'83\\'41\\'83A\\'82\\'a0}",
       "アアあ"},
      // a lead byte as a raw byte, its trail a letter
      {"{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \x83"
       "A!}",
       "ア!"},
      // GBK with a trail byte in the ASCII range
      {"{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 \\'81@\\'c4\\'e3}",
       "丂你"},
      // Big5, literal trail
      {"{\\rtf1\\ansi\\ansicpg950{\\fonttbl{\\f0\\fcharset136 MingLiU;}}\\f0 \\'a4@x}", "一x"},
      // a lead byte at the end of a group has no trail
      {"{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 {\\'83}A}", "A"},
  };
  for (const Case& c : cases) {
    TWPRichText e;
    e.loadFromBytes(c.rtf);
    const QString text = paragraphs(e);
    // a dropped lead byte may leave a replacement character; the check is on the rest
    EXPECT_EQ(QString(text).remove(QChar(0xFFFD)), QString::fromUtf8(c.expected))
        << c.rtf.constData();
    TWPRichText back;
    back.loadFromBytes(e.saveToBytes());
    // Compared with the text as it was read, replacement characters included, since saving must
    // keep whatever the first load made of the entry.
    EXPECT_EQ(paragraphs(back), text);
  }
}

TEST(RtfContent, DamagedNewConstructsStayWithinLimits) {
  struct Case {
    QByteArray rtf;
    QString expected;
  };
  // 8 << 20 is 8388608 hex digits, or 4 MiB of data that is no valid picture. It still has to
  // leave one placeholder between the two letters.
  QByteArray hugeHex = "{\\rtf1 a{\\pict\\pngblip ";
  hugeHex += QByteArray(8 << 20, 'f');
  hugeHex += "}b}";
  // Opens forty table levels one inside the other but closes a single cell and row, so the reader
  // has to finish the others itself.
  QByteArray deepTables = "{\\rtf1 ";
  for (int i = 1; i <= 40; ++i) deepTables += "\\pard\\intbl\\itap" + QByteArray::number(i) + " d";
  deepTables += "\\cell\\row\\pard end}";
  // Two hundred columns in one row, with right edges 100 twips apart and the first at 0, which
  // gives a column without width.
  QByteArray manyCells = "{\\rtf1 \\trowd";
  for (int i = 0; i < 200; ++i) manyCells += "\\cellx" + QByteArray::number(i * 100);
  for (int i = 0; i < 200; ++i) manyCells += "\\pard\\intbl x\\cell";
  manyCells += "\\row\\pard end}";
  // Twenty thousand rows, none with a row definition, so work that grows with the square of the
  // row count would show in the time limit.
  QByteArray manyRows = "{\\rtf1 ";
  for (int i = 0; i < 20000; ++i) manyRows += "\\intbl r\\cell\\row";
  manyRows += "}";
  // An empty expected text means that the text is not checked, only that it survives saving and
  // loading. In the first case the \bin count exceeds the input, so the rest, "b" included, is
  // taken as data and just "a" remains. Outside a table, \cell reads as a tab and \row as the end
  // of a paragraph.
  const Case cases[] = {
      {"{\\rtf1 a{\\pict\\pngblip\\bin999999999999 xyz}b}", "a"},
      {"{\\rtf1 a{\\pict\\pngblip 89504e47 zz}b}",
       QString("a") + QChar::ObjectReplacementCharacter + "b"},
      {"{\\rtf1 a{\\pict\\pngblip{\\pict\\jpegblip 00}}b}",
       QString("a") + QChar::ObjectReplacementCharacter + "b"},
      // a picture kept as it came must not change how the rest reads
      {"{\\rtf1 {\\pict\\wmetafile8\\ansicpg932\\par 0102}\\'95\\bullet}",
       QString(QChar::ObjectReplacementCharacter) + QString::fromUtf8("••")},
      {hugeHex, QString("a") + QChar::ObjectReplacementCharacter + "b"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"unclosed}{\\fldrslt t}}}", "t"},
      {"{\\rtf1 a\\cell b\\row c}", "a\tb|c"},
      // a cell that ends in an empty paragraph, and one whose mark follows a paragraph mark
      // (Qt keeps an empty paragraph before a table that opens the document)
      {"{\\rtf1 \\pard\\intbl a\\par\\pard\\intbl\\cell b\\par\\cell\\row\\pard z}", "|a||b|z"},
      {"{\\rtf1 \\intbl\\nestcell\\nestrow\\row\\pard x}", ""},
      {"{\\rtf1 {\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 "
       "?;}}\\listid7}}"
       "\\ls99\\ilvl99 item\\par}",
       "item"},
      {"{\\rtf1 {\\*\\pn\\pnlvl99999\\pnstart-5}x\\par}", "x"},
      {deepTables, ""},
      {manyCells, ""},
      {manyRows, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtf.left(80).constData());
    // The clock covers building both editors, two loads and one save, since either reading or
    // writing could blow up on such input.
    const auto start = std::chrono::steady_clock::now();
    TWPRichText e;
    e.loadFromBytes(c.rtf);
    const QByteArray saved = e.saveToBytes();
    TWPRichText back;
    back.loadFromBytes(saved);
    EXPECT_EQ(back.document()->toRawText(), e.document()->toRawText());
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(paragraphs(e), c.expected);
    }
    // a safety net against runaway work, not a speed goal
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

// --- paste from web pages ---------------------------------------------------------------

TEST(RtfContent, PastedHtmlKeepsWhatItShowsThroughSaveAndLoad) {
  // The picture is embedded in the page as a data URL, so the test needs no network and knows the
  // exact pixels to expect.
  const QByteArray png = pngOf(testImage());
  const QString html =
      "<html><body style=\"font-family: -apple-system, 'Segoe UI', Liberation Serif, serif\">"
      "<h1>Heading</h1>"
      "<p style=\"font-size:16px\">Sixteen px <small>small</small> "
      "<span style=\"background-color:#ffff00\">marked</span> "
      "<a href=\"https://example.org/p?q=1\">a link</a></p>"
      "<ul><li>first</li><li>second<ul><li>inner</li></ul></li></ul>"
      "<table border=1><tr><td>t1</td><td>t2</td></tr></table>"
      "<p>pic <img src=\"data:image/png;base64," +
      QString::fromLatin1(png.toBase64()) +
      "\" width=\"14\" height=\"10\"> <img src=\"https://example.org/remote.png\"></p>"
      "</body></html>";
  Paster e;
  QMimeData mime;
  mime.setHtml(html);
  e.insertFromMimeData(&mime);
  const QTextDocument& d = *e.document();
  // Sixteen CSS pixels at 96 to the inch are 12 points. RTF stores font sizes in half points, so
  // this size survives saving exactly.
  EXPECT_DOUBLE_EQ(rttest::formatOf(d, "Sixteen").fontPointSize(), 12.0);
  EXPECT_GT(rttest::formatOf(d, "Heading").fontPointSize(), 15.0);
  EXPECT_LT(rttest::formatOf(d, "small").fontPointSize(), 12.0);
  // The expected family stands third in the page's list, after names that belong to other systems.
  EXPECT_EQ(rttest::familyOf(rttest::formatOf(d, "Sixteen")), "Liberation Serif");
  const QString shown = structure(d);
  // The img tag asks for 14 by 10 pixels, which are 210 by 150 twips, while the hash still
  // describes the original 7 by 5 pixels.
  const QString picture = "  picture 210x150 twips " + pixelHash(testImage());
  for (const char* line :
       {"  'marked' bg=#ffff00", "  'a link' link=https://example.org/p?q=1", "P list=disc/1",
        "  'first'", "P list=disc/2", "  'inner'", "table 1x2", "  't2'"})
    EXPECT_TRUE(shown.contains(QString::fromUtf8(line))) << line << "\n" << shown.toStdString();
  EXPECT_TRUE(shown.contains(picture)) << shown.toStdString();

  TWPRichText back;
  back.loadFromBytes(e.saveToBytes());
  // The remote picture has a placeholder on the pasted side but is not stored, so placeholders are
  // taken out of both texts before they are compared.
  EXPECT_EQ(paragraphs(back).remove(QChar::ObjectReplacementCharacter),
            paragraphs(e).remove(QChar::ObjectReplacementCharacter));
  EXPECT_EQ(rttest::formatOf(*back.document(), "Sixteen").fontPointSize(), 12.0);
  EXPECT_EQ(rttest::formatOf(*back.document(), "Heading").fontPointSize(),
            rttest::formatOf(d, "Heading").fontPointSize());
  const QString stored = structure(*back.document());
  // The list below holds bare pointers, so these bytes need a variable that outlives the loop.
  const QByteArray picture8 = picture.toUtf8();
  for (const char* line : {"  'marked' bg=#ffff00", "  'a link' link=https://example.org/p?q=1",
                           "P list=disc/1", "P list=disc/2", "table 1x2", picture8.constData()})
    EXPECT_TRUE(stored.contains(QString::fromUtf8(line))) << line << "\n" << stored.toStdString();
  // The table keeps the widths it was shown at, which only lengths store.
  const auto tableLine = [](const QString& layout) {
    // A table at the top level has no indent, so its line starts with the word itself. The first
    // one is returned, or an empty string if there is none.
    for (const QString& line : layout.split(u'\n'))
      if (line.startsWith("table")) return line;
    return QString();
  };
  EXPECT_EQ(tableLine(stored), tableLine(shown));
  EXPECT_FALSE(tableLine(shown).contains("[0,")) << shown.toStdString();
  // A picture only named by a web address is not fetched, and cannot be stored.
  EXPECT_FALSE(e.saveToBytes().contains("remote"));
}

// --- other readers ------------------------------------------------------------------------

TEST(ExternalTools, UnrtfReadsOurListsTablesLinksAndPictures) {
  if (QStandardPaths::findExecutable("unrtf").isEmpty()) GTEST_SKIP() << "unrtf not given";
  for (const char* name : {"lo_content.rtf", "lo_nested_table.rtf", "pandoc_content.rtf"}) {
    SCOPED_TRACE(name);
    TWPRichText e;
    e.loadFromBytes(rttest::readFixture(name));
    const QString text = unrtfText(e.saveToBytes());
    ASSERT_FALSE(text.isEmpty());
    // every word of the entry, in order
    const QStringList words =
        paragraphs(e).split(QRegularExpression("[^A-Za-z0-9]+"), Qt::SkipEmptyParts);
    // Makes sure there is something to look for; with an empty list of words the loop below would
    // pass without checking anything.
    ASSERT_GT(words.size(), 5);
    qsizetype at = 0;
    for (const QString& w : words) {
      const qsizetype next = text.indexOf(w, at);
      ASSERT_GE(next, at) << w.toStdString() << "\n" << text.toStdString();
      // The search goes on behind the word found, so a word that occurs twice in the entry must
      // occur twice in unrtf's output too.
      at = next + w.size();
    }
  }
  TWPRichText lists;
  lists.loadFromBytes(rttest::readFixture("lo_content.rtf"));
  // Read by a program that knows nothing of our list tables' meaning to the editor, the numbers
  // must be present as marker text and must count up from one item to the next.
  const QString text = unrtfText(lists.saveToBytes());
  // the marker text other readers show in place of the list
  EXPECT_TRUE(text.contains(QRegularExpression("1\\.\\s+first"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression("2\\.\\s+second"))) << text.toStdString();
  // both pictures found, with their sizes
  EXPECT_TRUE(text.contains("dimensions are 6 by 4")) << text.toStdString();
  // These are the pixel sizes of the two pictures in the fixture, the same that the structure test
  // expects as 6x4 and 8x6.
  EXPECT_TRUE(text.contains("dimensions are 8 by 6")) << text.toStdString();
}
