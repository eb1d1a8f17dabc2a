// Feeds arbitrary bytes to the RTF reader, writes what it read and reads that again; also
// runs the find and word rules over the text, and checks that the text read without a
// document is the document's. Any crash, hang or sanitizer report is a bug.
#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

#include "richtext/rtf.h"
#include "richtext/textsearch.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QTextDocument doc;
  richtext::RtfHeader header;
  header.fonts = {"Arial"};
  const bool rtf = richtext::looksLikeRtf(bytes);
  if (rtf || size % 2 == 0)
    richtext::readRtf(bytes, doc, header);
  else
    richtext::readPlainText(bytes, doc, QFont("Arial"));
  // The search across entries reads an entry's text without a document and passes over
  // the entries whose text lacks the search text: that text must be the document's own.
  const bool loadedAsTheEditorLoads = rtf || size % 2 == 1;
  if (loadedAsTheEditorLoads && richtext::documentText(bytes) != doc.toRawText()) __builtin_trap();

  const QByteArray written = richtext::writeRtf(doc, header);
  QTextDocument again;
  richtext::RtfHeader header2;
  header2.fonts = {"Arial"};
  richtext::readRtf(written, again, header2);
  // What we write must read back as the same text.
  if (again.toRawText() != doc.toRawText()) __builtin_trap();

  const QString text = doc.toRawText();
  const QString pattern = text.left(8) + "*" + text.mid(8, 4);
  const bool found = richtext::findPattern(text, pattern).has_value();
  if (loadedAsTheEditorLoads && richtext::entryContains(bytes, pattern) != found) __builtin_trap();
  qsizetype pos = 0;
  for (int i = 0; i < 10000; ++i) {
    const auto w = richtext::nextWordFrom(text, pos);
    if (!w) break;
    if (w->start + w->length <= pos) __builtin_trap();  // stepping must move on
    pos = w->start + w->length;
  }
  return 0;
}
