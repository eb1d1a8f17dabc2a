// QTextDocument into RTF. Every run is written as a group of its own with all its
// character properties, every paragraph with \pard and its properties, so that the output
// depends on nothing but the document and the header and any reader gets the formatting
// without having to know our defaults. Links are HYPERLINK fields, pictures PNG or JPEG,
// lists come with their list table and the marker text for readers without one, and
// tables with their row definitions, nested ones as Word writes them.
#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextOption>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

#include "richtext/rtf.h"
#include "rtfobjects.h"

namespace richtext {

namespace {

// The body is built before anything else, because the walk over the document is what finds the
// fonts, colours and lists in use; run() then writes the header tables and puts the body behind
// them. Words for paragraph and character formats are cached by format index, so the document must
// not change while a Writer is at work. An instance is good for one run(), since body_, the lists
// and the pending page break carry over from block to block.
class Writer {
 public:
  // The tables start with the header's fonts and colours in their given order, so those keep their
  // numbers and new ones are added behind. Of two fonts that differ only in case, both stay in the
  // table but lookups give the first.
  Writer(const QTextDocument& doc, const RtfHeader& header) : doc_(doc), header_(header) {
    fonts_ = header.fonts;
    // Font 0 has to exist: \deff0 names it, and fontIndexOf returns 0 for a format without a
    // family.
    if (fonts_.isEmpty()) fonts_.append(doc.defaultFont().family());
    for (int i = 0; i < fonts_.size(); ++i) {
      const QString key = fonts_[i].toLower();
      if (!fontIndex_.contains(key)) fontIndex_.insert(key, i);
    }
    colors_ = header.colors;
    // Slot 0 stands for the automatic colour. It is not indexed, and the loops over colours start
    // at 1.
    if (colors_.isEmpty()) colors_.append(QColor());
    // An invalid colour keeps its slot so that later numbers don't shift, but no lookup leads to
    // it.
    for (int i = 1; i < colors_.size(); ++i)
      if (colors_[i].isValid() && !colorIndex_.contains(colors_[i].rgb()))
        colorIndex_.insert(colors_[i].rgb(), i);
  }

  QByteArray run() {
    // One and a half bytes per character plus 256 is a guess that saves reallocations; the body
    // may grow past it.
    body_.reserve(doc_.characterCount() + doc_.characterCount() / 2 + 256);
    // This has to come before the tables below, as it adds to fonts_, colors_ and listOrder_.
    writeFrame(doc_.rootFrame(), 0);

    QByteArray out;
    out.reserve(body_.size() + 512);
    out.append("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl");
    for (int i = 0; i < fonts_.size(); ++i) {
      out.append("{\\f").append(QByteArray::number(i)).append("\\fnil\\fcharset0 ");
      // A semicolon ends a font entry, so one inside the name has to be escaped; the true asks for
      // that.
      appendText(out, fonts_[i], true);
      out.append(";}");
    }
    // The lone semicolon is the empty entry 0, the automatic colour, so colors_[1] becomes \cf1.
    out.append("}\r\n{\\colortbl;");
    for (int i = 1; i < colors_.size(); ++i) {
      // Black only fills the slot of an invalid colour to keep the numbering in step.
      const QColor c = colors_[i].isValid() ? colors_[i] : QColor(Qt::black);
      out.append("\\red").append(QByteArray::number(c.red()));
      out.append("\\green").append(QByteArray::number(c.green()));
      out.append("\\blue").append(QByteArray::number(c.blue())).append(';');
    }
    out.append("}\r\n");
    writeListTable(out);
    const PageLayout& pl = header_.page;
    out.append("\\paperw").append(QByteArray::number(pl.width));
    out.append("\\paperh").append(QByteArray::number(pl.height));
    out.append("\\margl").append(QByteArray::number(pl.left));
    out.append("\\margr").append(QByteArray::number(pl.right));
    out.append("\\margt").append(QByteArray::number(pl.top));
    out.append("\\margb").append(QByteArray::number(pl.bottom));
    out.append("\r\n");
    out.append(body_);
    out.append("}\r\n");
    return out;
  }

 private:
  // --- structure ----------------------------------------------------------------------

  // A frame's blocks and tables in order; level is the table depth of its paragraphs.
  void writeFrame(QTextFrame* frame, int level) {
    // A plain child frame is written at the same level; only tables go one deeper.
    QTextFrame::iterator it = frame->begin();
    bool afterTable = false;
    while (!it.atEnd()) {
      if (QTextFrame* child = it.currentFrame()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
          writeTable(table, level + 1);
        else
          writeFrame(child, level);
        afterTable = true;
        ++it;
        continue;
      }
      const QTextBlock block = it.currentBlock();
      // Advancing before the block is written lets the code below look ahead: atEnd() tells
      // whether this block was the last, and currentFrame() whether a frame comes next.
      ++it;
      const bool last = it.atEnd();
      if (level == 0) {
        // Qt keeps an empty paragraph before a table that opens the document and after
        // one that ends it; they are not the user's.
        const bool plain =
            block.length() <= 1 && !block.textList() && block.blockFormat().properties().isEmpty();
        // Length counts the block's separator, so 1 means empty. A document holding just a table
        // has an empty block on either side, and both are dropped; a wholly empty document is a
        // single block that is first and last at once, with no table before it, and is kept.
        if (plain &&
            ((last && afterTable) || (block == doc_.firstBlock() && !last && it.currentFrame())))
          continue;
      }
      afterTable = false;
      writeBlock(block, level);
      if (level == 0 || !last)
        body_.append("\\par\r\n");
      else
        body_.append(level == 1 ? "\\cell " : "\\nestcell ");
    }
  }

  void writeTable(QTextTable* table, int level) {
    // The definition depends on the table and its depth, not on the row, so it is built once and
    // repeated.
    const QByteArray rowWords = rowDefinition(table, level);
    for (int r = 0; r < table->rows(); ++r) {
      // An outer row has its definition in front of the cells. A nested row has it after them, in
      // the \nesttableprops group below.
      if (level == 1) body_.append(rowWords);
      for (int c = 0; c < table->columns(); ++c) {
        const QTextTableCell cell = table->cellAt(r, c);
        // For a covered position cellAt returns the spanning cell, which reports its own top left
        // corner. With a cell at row 0, column 0 spanning two columns, the step c = 1 gets
        // column() 0 and writes an empty cell. Without it the row would have fewer cell marks than
        // \cellx edges.
        if (cell.row() != r || cell.column() != c) {
          // covered by a spanning cell: an empty cell keeps the columns in place
          body_.append("\\pard\\intbl");
          if (level > 1) Writer::number(body_, "\\itap", level);
          body_.append(level == 1 ? "\\cell " : "\\nestcell ");
          continue;
        }
        writeCell(cell, level);
      }
      if (level == 1) {
        body_.append("\\row\r\n");
      } else {
        body_.append("{\\*\\nesttableprops").append(rowWords).append("\\nestrow}");
        // Readers that know nested tables skip this group; for others its \par keeps the rows
        // apart.
        body_.append("{\\nonesttables\\par}\r\n");
      }
    }
  }

  // The blocks and tables of one cell; its last paragraph ends with the cell mark.
  void writeCell(const QTextTableCell& cell, int level) {
    // The loop has no step of its own: the iterator moves on inside, before the block is written,
    // so that the last paragraph can be told from the others.
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd();) {
      if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
        writeTable(table, level + 1);
        ++it;
        continue;
      }
      const QTextBlock block = it.currentBlock();
      ++it;
      const bool last = it.atEnd();
      if (!block.isValid()) continue;
      writeBlock(block, level);
      if (!last)
        body_.append("\\par\r\n");
      else
        body_.append(level == 1 ? "\\cell " : "\\nestcell ");
    }
  }

  // Builds the words that start a row: one set of borders and one right edge per column, in twips.
  QByteArray rowDefinition(QTextTable* table, int level) {
    QByteArray out;
    out.append("\\trowd\\trgaph60\\trleft0");
    if (level > 1) Writer::number(out, "\\itap", level);
    // Widths: fixed ones as they are, percentages of the text width, the rest shares
    // what is left.
    const PageLayout& pl = header_.page;
    // The text width between the margins. If less than an inch (1440) is left, 6.5 inches are
    // assumed. Each nesting level takes off another 720, but not below 1440: a width of 9360 gives
    // 8640 at level 2 and 7920 at level 3.
    int total = pl.width - pl.left - pl.right;
    if (total < 1440) total = 9360;
    total = std::max(1440, total - (level - 1) * 720);
    const int cols = table->columns();
    const QList<QTextLength> constraints = table->format().columnWidthConstraints();
    std::vector<int> widths(cols, 0);
    int used = 0, open = 0;
    for (int c = 0; c < cols; ++c) {
      // A column without a constraint gets a default length, which is variable and so counts as
      // open.
      const QTextLength l = c < constraints.size() ? constraints[c] : QTextLength();
      if (l.type() == QTextLength::FixedLength)
        widths[c] = twips(l.rawValue());
      else if (l.type() == QTextLength::PercentageLength)
        widths[c] = static_cast<int>(total * l.rawValue() / 100.0);
      // A fixed or percentage width that comes out as zero or less is treated as open too.
      if (widths[c] > 0)
        used += widths[c];
      else
        ++open;
    }
    // Open columns share the rest equally. With a total of 9360 and three columns, the first at 50
    // percent, 4680 is used and the other two get 2340 each. When the set widths take up the whole
    // total or more, the floor of 360 applies.
    for (int c = 0; c < cols; ++c)
      if (widths[c] <= 0) widths[c] = std::max(360, (total - used) / std::max(1, open));
    // \cellx takes the right edge measured from the row's start, not a width, so widths are
    // summed: 4680, 2340 and 2340 become 4680, 7020 and 9360. Adding at least 1 keeps the edges
    // rising.
    int edge = 0;
    for (int c = 0; c < cols; ++c) {
      edge += std::max(1, widths[c]);
      out.append(
          "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
          "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10");
      Writer::number(out, "\\cellx", edge);
    }
    out.append("\r\n");
    return out;
  }

  // Writes the paragraph's properties and content but not its end: the caller adds \par or a cell
  // mark, depending on where the block stands.
  void writeBlock(const QTextBlock& block, int level) {
    body_.append("\\pard");
    if (level > 0) {
      body_.append("\\intbl");
      if (level > 1) Writer::number(body_, "\\itap", level);
    }
    // Blocks with equal formats share an index in the document, so the words are built once per
    // distinct format. What differs between such blocks, as nesting, list and a carried page
    // break, stays out of the cache.
    auto pit = paragraphCache_.find(block.blockFormatIndex());
    if (pit == paragraphCache_.end()) {
      const QTextBlockFormat f = block.blockFormat();
      pit = paragraphCache_.insert(
          block.blockFormatIndex(),
          ParagraphInfo{paragraphWords(f),
                        bool(f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter)});
    }
    body_.append(pit->words);
    // A break after a paragraph is written as a break before the next one. The flag of the
    // previous block must be used before this block's replaces it, or the break would land in
    // front of its own paragraph.
    if (pageBreakAfter_) body_.append("\\pagebb");
    pageBreakAfter_ = pit->pageBreakAfter;
    // The marker group of a list item ends the control words; a space would be text.
    if (QTextList* list = block.textList())
      listWords(list, block);
    else
      body_.append(' ');

    // The target of the field now open, empty if there is none. Neighbouring fragments with the
    // same target stay in one field, so a link that is partly bold is one field with several run
    // groups.
    QString openLink;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      auto rit = runCache_.find(frag.charFormatIndex());
      if (rit == runCache_.end()) {
        const QTextCharFormat cf = frag.charFormat();
        rit = runCache_.insert(
            frag.charFormatIndex(),
            RunInfo{runWords(cf), cf.isAnchor() ? cf.anchorHref() : QString(), cf.isImageFormat()});
      }
      const RunInfo& run = rit.value();
      if (run.link != openLink) {
        // Three groups are open at this point: the field, its \fldrslt and the group inside that.
        if (!openLink.isEmpty()) body_.append("}}}");
        if (!run.link.isEmpty()) {
          QString target = run.link;
          // In a field instruction the backslash is an escape itself, so it is doubled here and
          // again by appendText: one in the address becomes four in the file. A quote would end
          // the address early and is written as %22.
          target.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("%22"));
          // The instruction without a group of its own: some readers show the address
          // in place of the text otherwise.
          body_.append("{\\field{\\*\\fldinst HYPERLINK \"");
          appendText(body_, target, false);
          body_.append("\"}{\\fldrslt{");
        }
        openLink = run.link;
      }
      // The cached words open the run's group, which is closed at the end of the loop body.
      body_.append(run.words);
      if (run.image) {
        const QTextImageFormat image = frag.charFormat().toImageFormat();
        // Adjacent pictures with the same format form one fragment, with one placeholder character
        // for each, so its length is the number of pictures.
        for (qsizetype i = 0; i < frag.length(); ++i) writePicture(image);
      } else {
        appendText(body_, frag.text(), false);
      }
      body_.append('}');
    }
    // A field is closed with its paragraph; a link that goes on in the next block opens a new one.
    if (!openLink.isEmpty()) body_.append("}}}");
  }

  // --- lists --------------------------------------------------------------------------

  struct ListInfo {
    int number;  // \ls and \listid
    QTextListFormat::Style style;
    // Zero-based, 0 to 8, as \ilvl wants it.
    int level;
  };

  // Maps Qt's indent to the nine levels of a list table: 1 gives 0, 3 gives 2, and anything out of
  // range goes to the nearest end, so 0 gives 0 and 12 gives 8.
  static int listLevelOf(const QTextListFormat& f) { return std::clamp(f.indent(), 1, 9) - 1; }

  // The paragraph's list, its indent, and its marker for readers without lists.
  void listWords(QTextList* list, const QTextBlock& block) {
    // Lists are numbered from 1 as their first item turns up. The hash finds a list again;
    // listOrder_ keeps the order for the tables, which a QHash doesn't.
    auto it = lists_.find(list);
    if (it == lists_.end()) {
      const QTextListFormat f = list->format();
      it = lists_.insert(list,
                         ListInfo{static_cast<int>(lists_.size() + 1), f.style(), listLevelOf(f)});
      listOrder_.push_back(it.value());
    }
    const ListInfo& info = it.value();
    // These words come after those from paragraphWords, so the list's \li and \fi replace the
    // block's own margin and first line indent. Level 0 is indented by 720 twips and level 1 by
    // 1440, the same values as in writeListTable.
    Writer::number(body_, "\\ls", info.number);
    Writer::number(body_, "\\ilvl", info.level);
    Writer::number(body_, "\\li", 720 * (info.level + 1));
    body_.append("\\fi-360");
    const bool bullet = isBullet(info.style);
    // The older \pn description, for readers that don't know \ls. Both branches have to leave the
    // groups balanced: the numbered one is closed on the next line.
    body_.append(bullet ? "{\\*\\pn\\pnlvlblt{\\pntxtb\\u8226?}}" : "{\\*\\pn\\pnlvlbody\\pn");
    if (!bullet) body_.append(pnStyle(info.style)).append("\\pnstart1{\\pntxta .}}");
    // The marker as ordinary text; readers that build the marker themselves skip the \pntext
    // group.
    body_.append("{\\pntext\\pard\\plain ");
    // For numbered lists itemText gives this item's number as Qt shows it, which is why the block
    // is needed.
    QString marker = bullet ? QString(bulletChar(info.style)) : list->itemText(block);
    if (marker.isEmpty()) marker = QString(QChar(0x2022));
    appendText(body_, marker, false);
    body_.append("\\tab}");
  }

  static bool isBullet(QTextListFormat::Style s) {
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle ||
           s == QTextListFormat::ListSquare;
  }

  static QChar bulletChar(QTextListFormat::Style s) {
    switch (s) {
      case QTextListFormat::ListCircle:
        return QChar(0x25E6);
      case QTextListFormat::ListSquare:
        return QChar(0x25AA);
      default:
        return QChar(0x2022);
    }
  }

  // The number format codes for \levelnfc. 23 means a bullet and makes writeListTable write a
  // symbol instead of a number.
  static int nfcOf(QTextListFormat::Style s) {
    switch (s) {
      case QTextListFormat::ListUpperRoman:
        return 1;
      case QTextListFormat::ListLowerRoman:
        return 2;
      case QTextListFormat::ListUpperAlpha:
        return 3;
      case QTextListFormat::ListLowerAlpha:
        return 4;
      case QTextListFormat::ListDecimal:
        return 0;
      default:
        return 23;
    }
  }

  // The counterpart of nfcOf for the \pn group, appended right behind a "\pn" that the caller has
  // written.
  static const char* pnStyle(QTextListFormat::Style s) {
    switch (s) {
      case QTextListFormat::ListUpperRoman:
        return "ucrm";
      case QTextListFormat::ListLowerRoman:
        return "lcrm";
      case QTextListFormat::ListUpperAlpha:
        return "ucltr";
      case QTextListFormat::ListLowerAlpha:
        return "lcltr";
      default:
        return "dec";
    }
  }

  // Has to run after the body, which fills listOrder_. Without lists neither table is written.
  void writeListTable(QByteArray& out) const {
    if (listOrder_.empty()) return;
    out.append("{\\*\\listtable");
    for (const ListInfo& l : listOrder_) {
      out.append("\r\n{\\list\\listtemplateid");
      out.append(QByteArray::number(l.number));
      const int nfc = nfcOf(l.style);
      // A QTextList has a single level, but its items may point at any of the nine through \ilvl,
      // so all nine are defined with the list's own style.
      for (int level = 0; level < 9; ++level) {
        out.append("{\\listlevel");
        Writer::number(out, "\\levelnfc", nfc);
        Writer::number(out, "\\levelnfcn", nfc);
        out.append("\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1");
        if (nfc == 23) {
          // The first byte of \leveltext is the length of what follows: here 1, the bullet alone.
          out.append("{\\leveltext\\'01\\u");
          out.append(QByteArray::number(bulletChar(l.style).unicode())).append(" ?;}");
          out.append("{\\levelnumbers;}");
        } else {
          static const char hex[] = "0123456789abcdef";
          // Length 2: a placeholder for the number of this level, \'00 to \'08, and a full stop.
          // \levelnumbers then says that the placeholder is at position 1.
          out.append("{\\leveltext\\'02\\'0").append(hex[level]).append(".;}");
          out.append("{\\levelnumbers\\'01;}");
        }
        Writer::number(out, "\\fi", -360);
        Writer::number(out, "\\li", 720 * (level + 1));
        out.append('}');
      }
      Writer::number(out, "\\listid", l.number);
      out.append('}');
    }
    out.append("}\r\n{\\*\\listoverridetable");
    // Paragraphs refer to an override through \ls, not to the list. With one override per list,
    // both carrying the same number, ListInfo::number serves for both.
    for (const ListInfo& l : listOrder_) {
      out.append("{\\listoverride");
      Writer::number(out, "\\listid", l.number);
      out.append("\\listoverridecount0");
      Writer::number(out, "\\ls", l.number);
      out.append('}');
    }
    out.append("}\r\n");
  }

  // --- pictures -----------------------------------------------------------------------

  void writePicture(const QTextImageFormat& f) {
    // Stored raw bytes go into the body as they are, ahead of any other source, so they must be
    // complete RTF with balanced braces.
    const QByteArray raw = f.property(kPictureRaw).toByteArray();
    if (!raw.isEmpty()) {
      body_.append(raw);
      return;
    }
    QByteArray data = f.property(kPictureData).toByteArray();
    PictureKind kind = static_cast<PictureKind>(f.intProperty(kPictureKind));
    QSize size;
    // Stored bytes count only together with a known kind; otherwise both are reset and the
    // document's resource is used.
    if (data.isEmpty() || kind == PictureKind::Unknown) {
      kind = PictureKind::Unknown;
      data.clear();
      // A picture the user pasted: its bytes when they are PNG or JPEG, else a PNG of it.
      const QVariant v = doc_.resource(QTextDocument::ImageResource, QUrl(f.name()));
      QImage image;
      if (v.userType() == QMetaType::QByteArray) {
        data = v.toByteArray();
        kind = kindOf(data, &size);
        // Bytes in some other format are decoded here and stored as PNG further down.
        if (kind == PictureKind::Unknown) image.loadFromData(data);
      } else if (v.userType() == QMetaType::QImage) {
        image = v.value<QImage>();
      } else if (v.userType() == QMetaType::QPixmap) {
        image = v.value<QPixmap>().toImage();
      }
      if (kind == PictureKind::Unknown) {
        if (image.isNull()) return;  // nothing to store: an image that never loaded
        // The bytes of the other format have to go before the PNG takes their place.
        data.clear();
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) return;
        kind = PictureKind::Png;
        size = image.size();
      }
    } else {
      // The stored kind is kept; the call is only for the size in pixels.
      kindOf(data, &size);
    }
    if (!size.isValid() || size.isEmpty()) return;
    qreal w = f.width(), h = f.height();
    // A missing side follows from the other by the picture's proportions. For 200 by 100 pixels
    // and a width of 50, the height is 50 * 100 / 200 = 25, which gives goals of 750 and 375
    // twips. With neither side set, the pixel size is used.
    if (w <= 0 && h <= 0) {
      w = size.width();
      h = size.height();
    } else if (w <= 0) {
      w = h * size.width() / size.height();
    } else if (h <= 0) {
      h = w * size.height() / size.width();
    }
    body_.append(kind == PictureKind::Png ? "{\\pict\\pngblip" : "{\\pict\\jpegblip");
    Writer::number(body_, "\\picw", size.width());
    Writer::number(body_, "\\pich", size.height());
    Writer::number(body_, "\\picwgoal", std::max(1, twips(w)));
    Writer::number(body_, "\\pichgoal", std::max(1, twips(h)));
    body_.append("\r\n");
    appendHex(body_, data);
    body_.append('}');
  }

  // Tells the format from the content, not from a file name, and asks the reader for the size
  // without decoding the picture here. QBuffer wants a non-const array, but it is opened for
  // reading and the bytes stay unchanged.
  static PictureKind kindOf(QByteArray& data, QSize* size) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (size) *size = reader.size();
    if (format == "png") return PictureKind::Png;
    if (format == "jpeg") return PictureKind::Jpeg;
    return PictureKind::Unknown;
  }

  // Hex digits, 128 to the line.
  static void appendHex(QByteArray& out, const QByteArray& data) {
    static const char hex[] = "0123456789abcdef";
    const qsizetype n = data.size();
    // Rounded up, so the resize below matches exactly what the loop writes: 100 bytes need 2 lines
    // and 200 + 4 = 204 characters. The loop writes through a bare pointer, so a change to one
    // needs the same change to the other.
    const qsizetype lines = (n + 63) / 64;
    const qsizetype old = out.size();
    out.resize(old + n * 2 + lines * 2);
    char* d = out.data() + old;
    const auto* s = reinterpret_cast<const unsigned char*>(data.constData());
    for (qsizetype i = 0; i < n; ++i) {
      *d++ = hex[s[i] >> 4];
      *d++ = hex[s[i] & 15];
      // A line ends after 64 bytes or after the last one; when both fall together, as with 64
      // bytes, there is one line end.
      if (i % 64 == 63 || i == n - 1) {
        *d++ = '\r';
        *d++ = '\n';
      }
    }
  }

  // With 1440 twips to the inch, 15 per unit means 96 units to the inch.
  static int twips(qreal units) { return static_cast<int>(std::lround(units * 15.0)); }

  // Adds no delimiter after the number, so another control word, a brace or a space has to follow;
  // a digit of the text would be read as part of the value.
  static void number(QByteArray& out, const char* word, long long value) {
    out.append(word).append(QByteArray::number(value));
  }

  // Values left at zero are omitted because \pard has just reset them. It may add a colour to the
  // table, so it can't be const or run after the table is written.
  QByteArray paragraphWords(const QTextBlockFormat& f) {
    QByteArray out;
    auto number = [&](const char* word, long long value) { Writer::number(out, word, value); };
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignJustify)
      out.append("\\qj");
    else if (a & Qt::AlignHCenter)
      out.append("\\qc");
    else if (a & Qt::AlignRight)
      out.append("\\qr");
    if (int v = twips(f.leftMargin())) number("\\li", v);
    if (int v = twips(f.rightMargin())) number("\\ri", v);
    if (int v = twips(f.textIndent())) number("\\fi", v);
    if (int v = twips(f.topMargin())) number("\\sb", v);
    if (int v = twips(f.bottomMargin())) number("\\sa", v);
    switch (f.lineHeightType()) {
      case QTextBlockFormat::ProportionalHeight: {
        // 240 stands for single spacing: 150 percent gives 360, and 100 percent gives 240, which
        // is the default and left out.
        const int sl = static_cast<int>(std::lround(f.lineHeight() * 240.0 / 100.0));
        if (sl > 0 && sl != 240) {
          number("\\sl", sl);
          out.append("\\slmult1");
        }
        break;
      }
      case QTextBlockFormat::MinimumHeight:
        if (int v = twips(f.lineHeight()); v > 0) {
          // The sign of \sl carries the meaning: positive is a minimum height, negative, as in the
          // next case, an exact one.
          number("\\sl", v);
          out.append("\\slmult0");
        }
        break;
      case QTextBlockFormat::FixedHeight:
        if (int v = twips(f.lineHeight()); v > 0) {
          number("\\sl", -v);
          out.append("\\slmult0");
        }
        break;
      default:
        break;
    }
    // The word for the kind of tab has to stand before its \tx. A left tab has none.
    for (const QTextOption::Tab& t : f.tabPositions()) {
      switch (t.type) {
        case QTextOption::RightTab:
          out.append("\\tqr");
          break;
        case QTextOption::CenterTab:
          out.append("\\tqc");
          break;
        case QTextOption::DelimiterTab:
          out.append("\\tqdec");
          break;
        default:
          break;
      }
      number("\\tx", twips(t.position));
    }
    if (f.layoutDirection() == Qt::RightToLeft) out.append("\\rtlpar");
    if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) out.append("\\pagebb");
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
      if (int c = colorIndexOf(f.background().color())) number("\\cbpat", c);
    return out;
  }

  // The first entry of the family list wins, then the single family property, then font 0. An
  // unknown family is added to the font table on the spot.
  int fontIndexOf(const QTextCharFormat& f) {
    QString family;
    const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty()) family = families.front();
    if (family.isEmpty()) family = f.stringProperty(QTextFormat::FontFamily);
    if (family.isEmpty()) return 0;
    // Neighbouring runs tend to share a font, so the last answer saves the lowering and the hash
    // lookup. An empty family has already returned, so the initial empty lastFamily_ can't match.
    if (family == lastFamily_) return lastFamilyIndex_;
    const QString key = family.toLower();
    auto it = fontIndex_.find(key);
    int index;
    if (it == fontIndex_.end()) {
      index = static_cast<int>(fonts_.size());
      fonts_.append(family);
      fontIndex_.insert(key, index);
    } else {
      index = it.value();
    }
    lastFamily_ = family;
    lastFamilyIndex_ = index;
    return index;
  }

  int colorIndexOf(const QTextCharFormat& f) {
    if (!f.hasProperty(QTextFormat::ForegroundBrush)) return 0;
    const QBrush b = f.foreground();
    if (b.style() == Qt::NoBrush) return 0;
    return colorIndexOf(b.color());
  }

  int colorIndexOf(const QColor& color) {
    // Invalid and fully transparent colours become 0, which callers take as no colour and write
    // nothing for.
    if (!color.isValid() || color.alpha() == 0) return 0;
    // rgb() drops the alpha, so a half transparent red shares the entry of the opaque one.
    const QRgb rgb = color.rgb();
    auto it = colorIndex_.find(rgb);
    if (it != colorIndex_.end()) return it.value();
    const int index = static_cast<int>(colors_.size());
    colors_.append(QColor(rgb));
    colorIndex_.insert(rgb, index);
    return index;
  }

  // Opens the run's group and leaves it open for writeBlock to close.
  QByteArray runWords(const QTextCharFormat& f) {
    QByteArray out;
    auto number = [&](const char* word, long long value) { Writer::number(out, word, value); };
    out.append('{');
    number("\\f", fontIndexOf(f));
    qreal base = doc_.defaultFont().pointSizeF();
    // A font sized in pixels has a point size of -1; 10 is used then.
    if (base <= 0) base = 10;
    const qreal pt = pointSizeOf(f, base);
    // \fs counts half points: 10.5 pt becomes 21. The floor of 2 is one point.
    number("\\fs", std::max(2L, std::lround(pt * 2)));
    if (int c = colorIndexOf(f)) number("\\cf", c);
    // RTF has just bold or not, so weights from DemiBold up count as bold.
    if (f.fontWeight() >= QFont::DemiBold) out.append("\\b");
    if (f.fontItalic()) out.append("\\i");
    if (f.fontUnderline()) out.append("\\ul");
    if (f.fontStrikeOut()) out.append("\\strike");
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) out.append("\\super");
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) out.append("\\sub");
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
      if (int c = colorIndexOf(f.background().color())) {
        // Both words carry the same colour, since some readers know only one of them.
        number("\\chcbpat", c);
        number("\\highlight", c);
      }
    // The space ends the last control word and isn't shown. Without it, \b before the text "old"
    // would read as \bold.
    out.append(' ');
    return out;
  }

  // The semicolon is left out although it is harmless in body text, because appendText must look
  // at it when writing a table.
  static bool plainAscii(char16_t ch) {
    return ch >= 0x20 && ch < 0x7F && ch != '\\' && ch != '{' && ch != '}' && ch != ';';
  }

  static void appendText(QByteArray& out, const QString& text, bool inTable) {
    static const char hex[] = "0123456789abcdef";
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
      // Runs of plain characters go across in one step.
      qsizetype j = i;
      while (j < n && plainAscii(s[j])) ++j;
      if (j > i) {
        const qsizetype old = out.size();
        out.resize(old + (j - i));
        char* d = out.data() + old;
        for (qsizetype k = i; k < j; ++k) *d++ = static_cast<char>(s[k]);
        i = j;
        continue;
      }
      const char16_t ch = s[i++];
      if (ch >= 0x20 && ch < 0x7F) {
        if (ch == '\\' || ch == '{' || ch == '}') out.append('\\');
        if (inTable && ch == ';') {
          out.append("\\'3b");
          continue;
        }
        out.append(static_cast<char>(ch));
        continue;
      }
      switch (ch) {
        case u'\t':
          out.append("\\tab ");
          continue;
        case QChar::LineSeparator:
          out.append("\\line ");
          continue;
        case QChar::ObjectReplacementCharacter:
          continue;  // written as pictures
        // A line break inside a run must not end the paragraph, so it becomes \line and not \par.
        case QChar::ParagraphSeparator:
        case u'\n':
        case u'\r':
          out.append("\\line ");
          continue;
        default:
          break;
      }
      // The remaining control characters are dropped.
      if (ch < 0x20) continue;
      const int b = unicodeToCp1252(ch);
      if (b >= 0x80) {
        out.append("\\'").append(hex[b >> 4]).append(hex[b & 15]);
      } else {
        out.append("\\u").append(QByteArray::number(static_cast<int>(static_cast<int16_t>(ch))));
        out.append('?');
      }
    }
  }

  // Both are references, so document and header have to outlive the Writer.
  const QTextDocument& doc_;
  const RtfHeader& header_;
  QStringList fonts_;
  // Keyed by the lower-case family name; the value is the position in fonts_.
  QHash<QString, int> fontIndex_;
  QList<QColor> colors_;
  QHash<QRgb, int> colorIndex_;
  struct ParagraphInfo {
    QByteArray words;
    bool pageBreakAfter;
  };
  struct RunInfo {
    QByteArray words;
    QString link;
    bool image;
  };
  // Keyed by the document's format indexes, which mean nothing in another document.
  QHash<int, ParagraphInfo> paragraphCache_;
  QHash<int, RunInfo> runCache_;
  QString lastFamily_;
  int lastFamilyIndex_ = 0;
  QByteArray body_;
  // Set by a block that wants a page break after it, used up by the next one written.
  bool pageBreakAfter_ = false;
  QHash<QTextList*, ListInfo> lists_;
  std::vector<ListInfo> listOrder_;
};

}  // namespace

// A new Writer for each call, so no cache, list number or pending break is carried from one
// document to another.
QByteArray writeRtf(const QTextDocument& doc, const RtfHeader& header) {
  return Writer(doc, header).run();
}

}  // namespace richtext
