#include "codepage.h"

#include <QStringDecoder>

#include <array>
#include <map>
#include <memory>

namespace richtext {

namespace {

// 0x80..0x9F of Windows-1252; the five holes keep their C1 code points, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

QChar cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return QChar(kCp1252High[byte - 0x80]);
  return QChar(char16_t(byte));
}

int unicodeToCp1252(char16_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return ch;
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == ch) return 0x80 + i;
  return -1;
}

int codePageOfCharset(int charset) {
  switch (charset) {
    case 128:
      return 932;
    case 129:
      return 949;
    case 134:
      return 936;
    case 136:
      return 950;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 163:
      return 1258;
    case 177:
      return 1255;
    case 178:
      return 1256;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 222:
      return 874;
    case 238:
      return 1250;
    default:
      return 0;  // the document's code page
  }
}

QString decodeCodePage(int codePage, const QByteArray& bytes) {
  if (codePage != 1252 && codePage > 0) {
    // Other code pages go through the converters Qt offers (ICU); those it lacks fall
    // back to 1252, which keeps every byte as some character rather than dropping it.
    static std::map<int, bool> available;
    auto it = available.find(codePage);
    if (it == available.end()) {
      QStringDecoder probe(QByteArray("windows-" + QByteArray::number(codePage)).constData());
      it = available.emplace(codePage, probe.isValid()).first;
    }
    if (it->second) {
      QStringDecoder dec(QByteArray("windows-" + QByteArray::number(codePage)).constData());
      QString s = dec.decode(bytes);
      if (!dec.hasError()) return s;
    }
  }
  QString out;
  out.reserve(bytes.size());
  for (char c : bytes) out.append(cp1252ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace richtext
