#pragma once
// Reading and writing RTF to and from a QTextDocument. The document keeps the formatting
// the editor supports; the header (font table, colour table, page layout) travels beside it
// because QTextDocument has no place for it.
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QTextDocument;

namespace richtext {

// Page layout in twips (1440 to the inch).
struct PageLayout {
  int left = 1440, right = 1440, top = 1440, bottom = 1440;
  int width = 12240, height = 15840;  // US Letter
  bool operator==(const PageLayout&) const = default;
};

struct RtfHeader {
  // Font names by slot. Slot 0 is the editor's own font.
  QStringList fonts;
  // Colour table; slot 0 is the automatic colour and holds an invalid QColor.
  QList<QColor> colors{QColor()};
  PageLayout page;
};

// True when the first characters after spaces, tabs, CR, LF and backspaces are "{\rtf".
bool looksLikeRtf(const QByteArray& data);

// Replaces the document's content with the RTF in data. Malformed input loads as much
// text as it holds. header.fonts[0] names the font for text that names none; the fonts
// and colours of the input are added to the header's tables, the page layout replaces its
// page layout where the input gives one.
void readRtf(const QByteArray& data, QTextDocument& doc, RtfHeader& header);

// Replaces the document's content with plain text in Windows-1252 (UTF-8 when the data
// starts with a UTF-8 byte-order mark). CR LF, lone CR and lone LF end paragraphs.
void readPlainText(const QByteArray& data, QTextDocument& doc, const QFont& font);

// The text a document holds after reading data as the editor loads it (RTF when
// looksLikeRtf(), plain text otherwise), as QTextDocument::toRawText() gives it: paragraphs
// separated by U+2029. It reads the data with the same rules but builds no document, so it
// costs a small part of a load.
QString documentText(const QByteArray& data);

// Standard RTF for the document: ANSI code page 1252, Unicode escapes for everything
// else, every line break CR LF. The same document and header always give the same bytes.
// Fonts and colours the text uses but the header lacks are written after the header's own.
QByteArray writeRtf(const QTextDocument& doc, const RtfHeader& header);

// Windows-1252 for one byte, and back (-1 when the character has no byte there).
QChar cp1252ToUnicode(unsigned char byte);
int unicodeToCp1252(char16_t ch);

}  // namespace richtext
