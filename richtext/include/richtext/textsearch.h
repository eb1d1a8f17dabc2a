#pragma once
// The text rules of the editor's find operation and of its word stepping, kept apart from
// the widget so that they can be checked on plain strings.
#include <QString>

#include <optional>

namespace richtext {

struct TextHit {
  qsizetype start = 0;
  qsizetype length = 0;
  bool operator==(const TextHit&) const = default;
};

// Only this many characters of a search text count.
constexpr qsizetype kMaxSearchLength = 256;

// The first hit of pattern in text, searching from the first character without wrapping.
// Letters compare without regard to case; "*" matches any run of characters, the empty
// one included. The hit is the shortest that starts leftmost.
std::optional<TextHit> findPattern(const QString& text, QString pattern);

// What the editor's find answers for text after loading data (RTF or plain text) into an
// empty editor, found without building a document: the same reader and the same rules.
bool entryContains(const QByteArray& data, const QString& text);

// The characters of which words are made: A-Z, a-z, the apostrophe and the Windows Latin-1
// letters (138, 140, 154, 156, 159 and 192 to 255 of that code page).
bool isWordChar(QChar c);

// The next word at or after position from: a longest run of word characters that does not
// begin with an apostrophe; when an apostrophe was passed on the way to it (an opening
// quote), its trailing apostrophe is not part of it. Nothing when no word is left.
std::optional<TextHit> nextWordFrom(const QString& text, qsizetype from);

}  // namespace richtext
