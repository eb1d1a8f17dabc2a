// The search across entries reads each stored entry's text without building a document and
// moves only the entries that hold the search text into the editor. That shortcut must
// never pass over an entry the editor's find would hit: over a corpus of entries written by
// the editor, by other programs and by hand, the text read must be the editor's own text,
// and its answer the editor's answer, for every search text tried.
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>

#include <random>
#include <vector>

#include "helpers.h"
#include "richtext/rtf.h"
#include "richtext/textsearch.h"
#include "richtext/wprichtext.h"

namespace {

// An entry the editor writes: text typed in pieces with formatting changing inside words,
// line breaks and tabs, letters of Windows-1252 (stored as \'hh) and beyond it (stored as
// \u escapes, surrogate pairs included).
QByteArray editorEntry(int variant) {
  TWPRichText e;
  QTextCursor c(e.document());
  auto put = [&](const QString& s, bool bold = false, bool italic = false,
                 const char* colour = nullptr, const char* family = nullptr) {
    QTextCharFormat f;
    if (bold) f.setFontWeight(QFont::Bold);
    if (italic) f.setFontItalic(true);
    if (colour) f.setForeground(QColor(QLatin1String(colour)));
    if (family) f.setFontFamilies({QLatin1String(family)});
    c.insertText(s, f);
  };
  put(QStringLiteral("Dear diary, to"));
  put(QStringLiteral("day we wal"), true);
  put(QStringLiteral("ked to the M"), false, true, "#aa0000");
  put(QStringLiteral("\u00fcnster and "));
  put(QStringLiteral("\u00c4pfel"), true, false, nullptr, "Courier New");
  put(QStringLiteral(" cost 3 \u20ac."));
  c.insertBlock();
  put(QStringLiteral("Tabs\there\u2028and a line break; \u03b1\u03b2\u03b3 and \u65e5\u672c"));
  put(QStringLiteral(" \U0001F600 smile, stars * and ** and {braces} \\ back"), variant & 1);
  c.insertBlock();
  c.insertBlock();  // an empty paragraph
  put(QStringLiteral("Stra\u00dfe, \u0152uvre, na\u00efve \u2014 \u201cquoted\u201d"), false,
      variant & 2);
  if (variant & 4) {
    c.insertBlock();
    put(QStringLiteral("non\u00a0breaking\u2011hyphen end"));
  }
  return e.saveToBytes();
}

struct Sample {
  const char* name;
  QByteArray data;
};

std::vector<Sample> corpus() {
  std::vector<Sample> out;
  for (const char* f :
       {"lo_formatting.rtf", "lo_paragraphs.rtf", "lo_tabs_empty_line.rtf", "lo_content.rtf",
        "lo_nested_table.rtf", "abiword_content.rtf", "pandoc_content.rtf"})
    out.push_back({f, rttest::readFixture(f)});
  for (int v = 0; v < 8; ++v) out.push_back({"editor", editorEntry(v)});
  const char* const written[] = {
      // WordPad-like: a generator destination, a Cyrillic font whose \'hh are not 1252
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}"
      "{\\f1\\fnil\\fcharset204 Arial CYR;}}{\\*\\generator Riched20 10.0;}\\viewkind4\\uc1 "
      "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22 Hel{\\b lo} W\\'f6rld, \\f1\\'cf\\'f0\\'e8"
      "\\'e2\\'e5\\'f2\\f0  again\\par}",
      // Word-like: Unicode with fallbacks of several lengths, a field, a bookmark, hidden
      // destinations, symbols by keyword and control symbol
      "{\\rtf1\\ansi\\uc1{\\fonttbl{\\f0 Times;}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title "
      "Secret title}{\\author me}}\\uc1 Gr\\u252?n \\uc2\\u8364\\'80\\'80 \\uc0\\u20320\\u22909 "
      "{\\field{\\*\\fldinst HYPERLINK \"http://example\"}{\\fldrslt link text}}"
      "{\\*\\bkmkstart mark}mark{\\*\\bkmkend mark} a\\~b c\\_d e\\-f \\emdash\\endash"
      "\\lquote x\\rquote\\ldblquote y\\rdblquote\\bullet\\tab t\\line l\\par"
      "{\\pict\\wmetafile8 0123456789abcdef}after pict\\par}",
      // a table, cells and rows
      "{\\rtf1{\\trowd\\cellx1000\\cellx2000 one\\cell two\\cell\\row}three\\par}",
      // binary data, escaped braces, an asterisk in the text, a stray closing brace
      "{\\rtf1 before{\\*\\shppict{\\bin5 }}}}after star*s \\{braced\\} and \\\\ back}",
      // surrogate pair by \u, a lone surrogate, control characters escaped
      "{\\rtf1\\uc0 smile \\u-10179\\u-8704 lone \\u-10179 x\\'09y\\'0az\\u13 end}",
      // upper-case keywords are not keywords; a missing closing brace
      "{\\rtf1\\ansi text \\PAR still text {\\b bold",
      // Mac and PC code pages
      "{\\rtf1\\mac caf\\'8e \\'80}",
      "{\\rtf1\\pc na\\'8bve \\'81ber}",
      "{\\rtf1\\ansi\\ansicpg1251 \\'cc\\'e8\\'f0 and \\'e0\\'e1}",
      "{\\rtf1\\ansi\\ansicpg65001 \\'c3\\'a4\\'c3\\'b6 utf}",
      // plain text entries: CR LF, lone CR and LF, Windows-1252 bytes
      "plain line one\r\nline \xe4\xf6\xfc two\rthree\nfour\tend",
      "  {\\rtf not at the start} but text",
      "\xEF\xBB\xBFutf-8 \xC3\xA4 with \xE2\x80\xA9 separator and \xEF\xB7\x90 mark",
      "",
      "{\\rtf1}",
      "{\\rtf1\\par\\par}",
  };
  for (const char* w : written) out.push_back({w, QByteArray(w)});
  return out;
}

QString editorText(TWPRichText& e, const QByteArray& data) {
  e.clearText();
  e.loadFromBytes(data);
  return e.document()->toRawText();
}

// Search texts an entry's reader might get wrong: pieces of the text itself at every kind
// of boundary, with letters in the other case, with asterisks in place of characters, with
// double asterisks, and texts that are not there.
std::vector<QString> searchTexts(const QString& text, std::mt19937& rng) {
  std::vector<QString> out{QStringLiteral("*"),      QStringLiteral("**"),
                           QStringLiteral(" "),      QStringLiteral("zqxj"),
                           QStringLiteral("\u00e4"), QStringLiteral("\u00c4"),
                           QStringLiteral("hello"),  QStringLiteral("a*b"),
                           QStringLiteral("e*e*e"),  QString(QChar::ParagraphSeparator)};
  if (text.isEmpty()) return out;
  std::uniform_int_distribution<qsizetype> pos(0, text.size() - 1);
  std::uniform_int_distribution<int> len(1, 24);
  std::uniform_int_distribution<int> coin(0, 3);
  for (int i = 0; i < 60; ++i) {
    QString piece = text.mid(pos(rng), len(rng));
    for (QChar& ch : piece) {
      const int toss = coin(rng);
      if (toss == 0) ch = ch.isUpper() ? ch.toLower() : ch.toUpper();
      if (toss == 1 && coin(rng) == 0) ch = u'*';
    }
    out.push_back(piece);
    if (i % 6 == 0) out.push_back(piece + QStringLiteral("*") + text.right(3));
    if (i % 10 == 0) out.push_back(piece + QStringLiteral("\u00df"));  // usually absent
  }
  return out;
}

TEST(EntryText, IsTheEditorsOwnTextForEveryEntryOfTheCorpus) {
  TWPRichText e;
  for (const Sample& s : corpus()) {
    ASSERT_FALSE(s.data.isNull()) << s.name;
    EXPECT_EQ(richtext::documentText(s.data), editorText(e, s.data)) << s.name;
  }
}

TEST(EntryText, AnswersAsTheEditorsFindForEverySearchText) {
  TWPRichText e;
  std::mt19937 rng(20240305);
  int hits = 0, misses = 0;
  for (const Sample& s : corpus()) {
    const QString text = editorText(e, s.data);
    for (const QString& p : searchTexts(text, rng)) {
      e.clearText();
      e.loadFromBytes(s.data);
      const bool editor = e.findText(p);
      EXPECT_EQ(richtext::entryContains(s.data, p), editor) << s.name << " / " << p.toStdString();
      (editor ? hits : misses) += 1;
    }
  }
  // The corpus tries both answers plenty of times.
  EXPECT_GT(hits, 300);
  EXPECT_GT(misses, 100);
}

TEST(EntryText, FindsWhatTheStoredBytesHide) {
  // A search of the raw bytes would pass over every one of these; the reader does not.
  struct Case {
    const char* rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1 He{\\b ll}o}", "hello"},
      {"{\\rtf1 M\\'fcnster}", "M\xC3\x9CNSTER"},
      {"{\\rtf1\\uc1 M\\u252?nster}", "m\xC3\xBCnster"},
      {"{\\rtf1 two\\par lines}", "two*lines"},
      {"{\\rtf1 a star * here}", "star * here"},
      {"{\\rtf1 x{\\*\\bkmkstart b}y}", "xy"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(richtext::entryContains(c.rtf, QString::fromUtf8(c.text))) << c.rtf;
  EXPECT_FALSE(richtext::entryContains("{\\rtf1 {\\info{\\title hidden}} shown}", "hidden"));
}

TEST(EntryText, LettersCompareWithoutCaseAtEveryPlaceOfALongText) {
  // The text is folded several characters at a time; a letter must fold alike wherever it
  // stands, in a block, in the tail, beside characters beyond ASCII or not.
  const QString words[] = {QStringLiteral("ZANZIBAR"),
                           QStringLiteral("\u00c4RGER"),
                           QStringLiteral("\uff21\uff22"),  // fullwidth letters
                           QStringLiteral("\u03a3\u039f\u03a6"),
                           QStringLiteral("K\u212a"),
                           QStringLiteral("\u9999X")};
  for (const QString& word : words) {
    for (const QString& filler : {QStringLiteral("a"), QStringLiteral("\u00e9")}) {
      for (int at = 0; at < 20; ++at) {
        const QString text = filler.repeated(at) + word + filler.repeated(19 - at);
        const QString lower = word.toLower();
        const auto hit = richtext::findPattern(text, lower);
        ASSERT_TRUE(hit.has_value()) << word.toStdString() << " at " << at;
        EXPECT_EQ(hit->start, at);
        EXPECT_EQ(richtext::findPattern(text.toLower(), word).has_value(), true);
        EXPECT_FALSE(richtext::findPattern(text, lower + QStringLiteral("q")).has_value());
      }
    }
  }
}

// Entries of random structure: text, formatting, groups, destinations, escapes and breaks
// in any order, balanced or not.
QByteArray randomRtf(std::mt19937& rng) {
  static const char* const tokens[] = {"word ",
                                       "Wort ",
                                       "\\b ",
                                       "\\b0 ",
                                       "\\i ",
                                       "{",
                                       "}",
                                       "{\\b ",
                                       "\\'e4",
                                       "\\'C4",
                                       "\\'80",
                                       "\\'9f",
                                       "\\u8364?",
                                       "\\u-10179\\u-8704",
                                       "\\uc0 ",
                                       "\\uc2 ",
                                       "\\par ",
                                       "\\line ",
                                       "\\tab ",
                                       "\\~",
                                       "\\-",
                                       "\\_",
                                       "{\\*\\x hidden}",
                                       "{\\info x}",
                                       "\\*",
                                       "\\{",
                                       "\\}",
                                       "\\\\",
                                       "*",
                                       "\r\n",
                                       "\\\r\n",
                                       "\\f1 ",
                                       "\\cell ",
                                       "\\row ",
                                       "\\bin3 abc",
                                       "\\emdash ",
                                       "\\'",
                                       "\\u",
                                       "\\plain ",
                                       "\\pard ",
                                       "\\'0d",
                                       " "};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(tokens) - 1);
  std::uniform_int_distribution<int> count(1, 60);
  QByteArray out = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset161 Greek;}}";
  for (int n = count(rng); n > 0; --n) out += tokens[pick(rng)];
  if (pick(rng) % 3) out += "}";
  return out;
}

TEST(EntryText, IsTheEditorsOwnTextForRandomEntries) {
  TWPRichText e;
  std::mt19937 rng(11);
  for (int i = 0; i < 400; ++i) {
    const QByteArray rtf = randomRtf(rng);
    ASSERT_EQ(richtext::documentText(rtf), editorText(e, rtf)) << rtf.constData();
  }
}

}  // namespace
