#include "richtext/textsearch.h"

#include <QList>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "richtext/rtf.h"

namespace richtext {

namespace {

QChar fold(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80) return (u >= 'A' && u <= 'Z') ? QChar(char16_t(u + 32)) : c;
  return c.toCaseFolded();
}

// Every character folded where it stands, so that positions stay those of the text.
void foldInPlace(QString& s) {
  // The ASCII letters first, eight characters at a time where the processor allows; the
  // other characters only where there are any.
  char16_t* p = reinterpret_cast<char16_t*>(s.data());
  const qsizetype n = s.size();
  qsizetype i = 0;
  bool high = false;
#if defined(__SSE2__)
  const __m128i beforeA = _mm_set1_epi16('A' - 1), afterZ = _mm_set1_epi16('Z' + 1),
                toLower = _mm_set1_epi16(32), highBits = _mm_set1_epi16(short(0xFF80));
  __m128i seen = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    seen = _mm_or_si128(seen, _mm_and_si128(v, highBits));
    // Characters from 0x8000 up compare as negative and are never taken for letters.
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(v, beforeA), _mm_cmplt_epi16(v, afterZ));
    v = _mm_add_epi16(v, _mm_and_si128(upper, toLower));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
  }
  high = _mm_movemask_epi8(_mm_cmpeq_epi16(seen, _mm_setzero_si128())) != 0xFFFF;
#endif
  for (; i < n; ++i) {
    const char16_t u = p[i];
    if (u >= 0x80) high = true;
    if (u >= 'A' && u <= 'Z') p[i] = static_cast<char16_t>(u + 32);
  }
  if (!high) return;
  i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, highBits), _mm_setzero_si128())) ==
        0xFFFF)
      continue;  // eight ASCII characters
    for (qsizetype k = i; k < i + 8; ++k)
      if (p[k] >= 0x80) p[k] = QChar(p[k]).toCaseFolded().unicode();
  }
#endif
  for (; i < n; ++i)
    if (p[i] >= 0x80) p[i] = QChar(p[i]).toCaseFolded().unicode();
}

// The first hit of pattern in hay, which is already folded.
std::optional<TextHit> findInFolded(const QString& hay, QString pattern) {
  pattern.truncate(kMaxSearchLength);
  if (pattern.isEmpty()) return std::nullopt;
  QList<QString> parts;
  QString current;
  for (QChar c : pattern) {
    if (c == u'*') {
      if (!current.isEmpty()) parts.append(current);
      current.clear();
    } else {
      current.append(fold(c));
    }
  }
  if (!current.isEmpty()) parts.append(current);
  if (parts.isEmpty()) return TextHit{0, 0};  // only asterisks: the empty run at the start

  // Placing each literal piece at its earliest position after the previous one finds a match
  // whenever there is one, and the leftmost start: when a later piece is missing after
  // the earliest start, it is missing after every later start too.
  const qsizetype start = hay.indexOf(parts.front(), 0, Qt::CaseSensitive);
  if (start < 0) return std::nullopt;
  qsizetype end = start + parts.front().size();
  for (qsizetype k = 1; k < parts.size(); ++k) {
    const qsizetype at = hay.indexOf(parts[k], end, Qt::CaseSensitive);
    if (at < 0) return std::nullopt;
    end = at + parts[k].size();
  }
  return TextHit{start, end - start};
}

}  // namespace

std::optional<TextHit> findPattern(const QString& text, QString pattern) {
  if (pattern.isEmpty()) return std::nullopt;
  QString hay = text;
  foldInPlace(hay);
  return findInFolded(hay, std::move(pattern));
}

bool entryContains(const QByteArray& data, const QString& text) {
  if (text.isEmpty()) return false;
  QString hay = documentText(data);
  foldInPlace(hay);
  return findInFolded(hay, text).has_value();
}

bool isWordChar(QChar c) {
  const char16_t u = c.unicode();
  if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '\'') return true;
  if (u >= 0xC0 && u <= 0xFF) return true;
  // Windows-1252 138, 140, 154, 156, 159
  return u == 0x0160 || u == 0x0152 || u == 0x0161 || u == 0x0153 || u == 0x0178;
}

std::optional<TextHit> nextWordFrom(const QString& text, qsizetype from) {
  qsizetype i = std::max<qsizetype>(0, from);
  const qsizetype n = text.size();
  bool quoteSeen = false;
  while (i < n) {
    if (!isWordChar(text[i])) {
      ++i;
      continue;
    }
    if (text[i] == u'\'') {
      quoteSeen = true;
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < n && isWordChar(text[i])) ++i;
    qsizetype end = i;
    if (quoteSeen && text[end - 1] == u'\'') --end;
    return TextHit{start, end - start};
  }
  return std::nullopt;
}

}  // namespace richtext
