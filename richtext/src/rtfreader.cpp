// RTF into a QTextDocument. The reader keeps what the editor can show (font, size,
// colour, bold, italic, underline, strike-out, sub- and superscript, alignment, indents,
// spacing, tabs, line breaks) and walks over everything else. Malformed input never stops
// it: a missing brace ends the document where the data ends, a stray one is ignored, numbers
// saturate, and nesting deeper than the state stack shares the innermost state.
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codepage.h"
#include "richtext/rtf.h"

namespace richtext {

namespace {

constexpr std::size_t kMaxDepth = 256;
constexpr int kMaxTabs = 64;
constexpr int kMaxTableEntries = 4096;
constexpr int kMaxTwips = 31680 * 4;  // far beyond any page; keeps the layout sane
constexpr int kParamLimit = 1000000000;

enum class Dest { Text, FontTable, ColorTable, Skip };

struct CharProps {
  int font = -1;  // RTF font number; -1 is the document's default font
  int halfPoints = 24;
  int color = 0;
  bool bold = false, italic = false, underline = false, strike = false;
  int vert = 0;  // -1 subscript, 1 superscript
  bool operator==(const CharProps&) const = default;
};

struct CharPropsHash {
  std::size_t operator()(const CharProps& c) const {
    std::size_t h = std::hash<int>()(c.font);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<int>()(c.halfPoints));
    mix(std::hash<int>()(c.color));
    mix((c.bold ? 1u : 0u) | (c.italic ? 2u : 0u) | (c.underline ? 4u : 0u) |
        (c.strike ? 8u : 0u) | static_cast<unsigned>(c.vert + 1) << 4);
    return h;
  }
};

struct ParProps {
  int align = 0;  // 0 left, 1 centre, 2 right, 3 justified
  int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0;
  bool slmult = false;
  QList<QTextOption::Tab> tabs;
  QTextOption::TabType nextTabType = QTextOption::LeftTab;
  bool operator==(const ParProps&) const = default;
};

struct State {
  CharProps c;
  ParProps p;
  Dest dest = Dest::Text;
  int uc = 1;
};

struct FontDef {
  QString name;
  int codePage = 0;  // 0: the document's code page
};

enum class Kw {
  Unknown, Rtf, Ansi, Mac, Pc, Pca, AnsiCpg, Deff, FontTable, ColorTable, SkipDest,
  F, Fcharset, Cpg, Red, Green, Blue,
  Plain, Fs, Cf, B, I, Ul, UlNone, Strike, Sub, Super, NoSuperSub, Up, Dn,
  Pard, Ql, Qr, Qc, Qj, Li, Ri, Fi, Sb, Sa, Sl, SlMult, Tx, Tqr, Tqc, Tqdec,
  Par, Line, Tab, Cell, Row, Emdash, Endash, Bullet, Lquote, Rquote, Ldblquote, Rdblquote,
  Emspace, Enspace, U, Uc, Bin, PaperW, PaperH, MargL, MargR, MargT, MargB,
};

const std::unordered_map<std::string_view, Kw>& keywords() {
  static const std::unordered_map<std::string_view, Kw> map = [] {
    std::unordered_map<std::string_view, Kw> m{
        {"rtf", Kw::Rtf}, {"ansi", Kw::Ansi}, {"mac", Kw::Mac}, {"pc", Kw::Pc},
        {"pca", Kw::Pca}, {"ansicpg", Kw::AnsiCpg}, {"deff", Kw::Deff},
        {"fonttbl", Kw::FontTable}, {"colortbl", Kw::ColorTable}, {"f", Kw::F},
        {"fcharset", Kw::Fcharset}, {"cpg", Kw::Cpg}, {"red", Kw::Red}, {"green", Kw::Green},
        {"blue", Kw::Blue}, {"plain", Kw::Plain}, {"fs", Kw::Fs}, {"cf", Kw::Cf}, {"b", Kw::B},
        {"i", Kw::I}, {"ul", Kw::Ul}, {"uld", Kw::Ul}, {"uldb", Kw::Ul}, {"ulw", Kw::Ul},
        {"ulth", Kw::Ul}, {"uldash", Kw::Ul}, {"ulwave", Kw::Ul}, {"ulnone", Kw::UlNone},
        {"strike", Kw::Strike}, {"striked", Kw::Strike}, {"sub", Kw::Sub},
        {"super", Kw::Super}, {"nosupersub", Kw::NoSuperSub}, {"up", Kw::Up}, {"dn", Kw::Dn},
        {"pard", Kw::Pard}, {"ql", Kw::Ql}, {"qr", Kw::Qr}, {"qc", Kw::Qc}, {"qj", Kw::Qj},
        {"li", Kw::Li}, {"ri", Kw::Ri}, {"fi", Kw::Fi}, {"sb", Kw::Sb}, {"sa", Kw::Sa},
        {"sl", Kw::Sl}, {"slmult", Kw::SlMult}, {"tx", Kw::Tx}, {"tb", Kw::Tx},
        {"tqr", Kw::Tqr}, {"tqc", Kw::Tqc}, {"tqdec", Kw::Tqdec}, {"par", Kw::Par},
        {"sect", Kw::Par}, {"page", Kw::Par}, {"line", Kw::Line}, {"tab", Kw::Tab},
        {"cell", Kw::Cell}, {"row", Kw::Row}, {"emdash", Kw::Emdash}, {"endash", Kw::Endash},
        {"bullet", Kw::Bullet}, {"lquote", Kw::Lquote}, {"rquote", Kw::Rquote},
        {"ldblquote", Kw::Ldblquote}, {"rdblquote", Kw::Rdblquote}, {"emspace", Kw::Emspace},
        {"enspace", Kw::Enspace}, {"u", Kw::U}, {"uc", Kw::Uc}, {"bin", Kw::Bin},
        {"paperw", Kw::PaperW}, {"paperh", Kw::PaperH}, {"margl", Kw::MargL},
        {"margr", Kw::MargR}, {"margt", Kw::MargT}, {"margb", Kw::MargB},
    };
    // Destinations whose content is not text of the document.
    for (std::string_view d :
         {"info", "stylesheet", "pict", "header", "headerl", "headerr", "headerf", "footer",
          "footerl", "footerr", "footerf", "footnote", "object", "listtable",
          "listoverridetable", "revtbl", "rsidtbl", "xmlnstbl", "themedata",
          "colorschememapping", "latentstyles", "datastore", "fldinst", "nonshppict", "filetbl",
          "pgdsctbl", "generator", "bkmkstart", "bkmkend", "txe", "xe", "tc", "pn", "shp",
          "private", "userprops", "docvar", "template", "ftnsep", "ftnsepc", "ftncn",
          "aftnsep", "aftnsepc", "aftncn", "annotation", "atnid", "atnauthor", "mmathPr"})
      m.emplace(d, Kw::SkipDest);
    return m;
  }();
  return map;
}

// The keyword of a control word's name. Every control word of a document passes through
// here, so the names sit in an open-addressed table with a cheap hash instead of a
// general-purpose map.
Kw keywordOf(std::string_view name) {
  constexpr std::size_t kSize = 1024;  // a power of two, several times the number of names
  struct Slot {
    std::string_view name;
    Kw kw = Kw::Unknown;
  };
  auto hash = [](std::string_view s) {
    std::size_t h = s.size();
    for (const char c : s) h = h * 31 + static_cast<unsigned char>(c);
    return h;
  };
  static const std::vector<Slot> table = [&hash] {
    std::vector<Slot> t(kSize);
    for (const auto& [n, kw] : keywords()) {
      std::size_t i = hash(n) & (kSize - 1);
      while (!t[i].name.empty()) i = (i + 1) & (kSize - 1);
      t[i] = Slot{n, kw};
    }
    return t;
  }();
  for (std::size_t i = hash(name) & (kSize - 1);; i = (i + 1) & (kSize - 1)) {
    const Slot& slot = table[i];
    if (slot.name.empty()) return Kw::Unknown;
    if (slot.name == name) return slot.kw;
  }
}

// A cursor's insertion turns these characters into paragraph ends, so that the document
// holds U+2029 in their place; text read without a document gets the same.
void asInserted(QString& text) {
  QChar* c = text.data();
  for (QChar* const end = c + text.size(); c < end; ++c) {
    const char16_t u = c->unicode();
    if (u == u'\n' || u == u'\r' || u == 0xFDD0 || u == 0xFDD1) *c = QChar::ParagraphSeparator;
  }
}

int clampInt(long long v, int lo, int hi) {
  return static_cast<int>(std::clamp<long long>(v, lo, hi));
}

class Reader {
 public:
  Reader(const QByteArray& data, QTextDocument& doc, RtfHeader& header)
      : p_(data.constData()), end_(data.constData() + data.size()), doc_(&doc), header_(header) {}
  // A reader that only collects the text.
  Reader(const QByteArray& data, RtfHeader& header)
      : p_(data.constData()), end_(data.constData() + data.size()), header_(header),
        textOnly_(true) {}

  void run() {
    collect();
    build();
    publishTables();
  }

  // The text as build() hands it to the document, paragraphs separated by U+2029.
  QString text() {
    collect();
    return std::move(text_);
  }

 private:
  void collect() {
    // The text is rarely longer in characters than the RTF is in bytes.
    text_.reserve(end_ - p_);
    runs_.reserve((end_ - p_) / 64);
    parse();
    flushBytes();
    flushRun();
    if (!needNewBlock_ && hadText_) finishParagraph();
  }

  void parse() {
    while (p_ < end_) {
      const char ch = *p_;
      if (ch == '{') {
        ++p_;
        flushBytes();
        skipChars_ = 0;
        if (stack_.size() < kMaxDepth)
          stack_.push_back(st_);
        else
          ++overflow_;
        started_ = true;
        continue;
      }
      if (ch == '}') {
        ++p_;
        flushBytes();
        skipChars_ = 0;
        starPending_ = false;
        if (!popGroup()) return;
        continue;
      }
      if (!started_) {
        ++p_;  // nothing before the document's first group is text
        continue;
      }
      if (ch == '\\') {
        ++p_;
        controlWord();
        continue;
      }
      if (ch == '\r' || ch == '\n') {
        ++p_;
        continue;
      }
      if (skipChars_ > 0) {
        --skipChars_;
        ++p_;
        continue;
      }
      switch (st_.dest) {
        case Dest::Text: textRun(); break;
        case Dest::Skip: skipRun(); break;
        case Dest::FontTable:
          ++p_;
          if (ch == ';')
            commitFont();
          else
            fontName_.append(static_cast<unsigned char>(ch));
          break;
        case Dest::ColorTable:
          ++p_;
          if (ch == ';') commitColor();
          break;
      }
    }
  }

  // Returns false when the document's outermost group has closed.
  bool popGroup() {
    if (st_.dest == Dest::FontTable && !fontName_.isEmpty()) commitFont();
    if (overflow_ > 0) {
      --overflow_;
      return true;
    }
    if (stack_.empty()) return !started_;
    const bool wasText = st_.dest == Dest::Text;
    st_ = std::move(stack_.back());
    stack_.pop_back();
    if (wasText && st_.dest != Dest::Text) flushRun();
    return !(started_ && stack_.empty());
  }

  // Plain bytes of text, taken as a run until the next special character.
  void textRun() {
    // Most of a document's bytes pass through this loop; a local pointer keeps it in a
    // register.
    static constexpr auto kPlain = [] {
      std::array<bool, 256> plain{};
      for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '\\' && c != '{' && c != '}';
      return plain;
    }();
    const char* s = p_;
    const char* q = p_;
    while (q < end_ && kPlain[static_cast<unsigned char>(*q)]) ++q;
    p_ = q;
    if (p_ > s) {
      flushBytes();
      appendText(QLatin1String(s, p_ - s));
      return;
    }
    const unsigned char c = static_cast<unsigned char>(*p_++);
    if (c >= 0x80)
      addByte(c);
    else if (c == '\t')
      appendChar(u'\t');
    // other control characters carry no text
  }

  void skipRun() {
    while (p_ < end_ && *p_ != '\\' && *p_ != '{' && *p_ != '}') ++p_;
  }

  void controlWord() {
    if (p_ >= end_) return;
    const char first = *p_;
    if (!isAsciiLetter(first)) {
      ++p_;
      controlSymbol(first);
      return;
    }
    const char* nameStart = p_;
    while (p_ < end_ && isAsciiLetter(*p_)) ++p_;
    std::string_view name(nameStart, std::min<std::size_t>(p_ - nameStart, 32));
    bool hasParam = false;
    long long param = 0;
    bool negative = false;
    if (p_ < end_ && *p_ == '-' && p_ + 1 < end_ && isDigit(p_[1])) {
      negative = true;
      ++p_;
    }
    while (p_ < end_ && isDigit(*p_)) {
      hasParam = true;
      if (param < kParamLimit) param = param * 10 + (*p_ - '0');
      ++p_;
    }
    if (param > kParamLimit) param = kParamLimit;
    if (negative) param = -param;
    if (p_ < end_ && *p_ == ' ') ++p_;

    if (skipChars_ > 0) {
      --skipChars_;
      if (name == "bin") skipBinary(hasParam ? param : 0);
      return;
    }
    const Kw kw = keywordOf(name);
    if (kw != Kw::Bin && kw != Kw::U) flushBytes();
    if (starPending_) {
      starPending_ = false;
      st_.dest = Dest::Skip;
      return;
    }
    if (st_.dest == Dest::Skip) {
      if (kw == Kw::Bin) skipBinary(hasParam ? param : 0);
      return;
    }
    handle(kw, hasParam, static_cast<int>(param));
  }

  void controlSymbol(char c) {
    if (c == '\'') {
      int value = 0, digits = 0;
      while (digits < 2 && p_ < end_ && hexValue(*p_) >= 0) {
        value = value * 16 + hexValue(*p_);
        ++p_;
        ++digits;
      }
      if (skipChars_ > 0) {
        --skipChars_;
        return;
      }
      if (digits == 0) return;
      if (st_.dest == Dest::Text)
        addByte(static_cast<unsigned char>(value));
      else if (st_.dest == Dest::FontTable)
        fontName_.append(static_cast<char>(value));
      return;
    }
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    flushBytes();
    if (c == '*') {
      starPending_ = true;
      return;
    }
    if (st_.dest == Dest::FontTable && (c == '\\' || c == '{' || c == '}')) {
      fontName_.append(c);
      return;
    }
    if (st_.dest != Dest::Text) return;
    switch (c) {
      case '\\': case '{': case '}': appendChar(char16_t(c)); break;
      case '~': appendChar(u'\u00A0'); break;
      case '_': appendChar(u'\u2011'); break;
      case '\r': case '\n': endParagraph(); break;
      default: break;  // \- optional hyphen, \| \: and the rest carry no text
    }
  }

  void handle(Kw kw, bool hasParam, int param) {
    const bool on = !hasParam || param != 0;
    CharProps& c = st_.c;
    ParProps& p = st_.p;
    switch (kw) {
      case Kw::Unknown: case Kw::Rtf: break;
      case Kw::Bin: skipBinary(hasParam ? param : 0); break;
      case Kw::Ansi: docCodePage_ = 1252; break;
      case Kw::Mac: docCodePage_ = 10000; break;
      case Kw::Pc: docCodePage_ = 437; break;
      case Kw::Pca: docCodePage_ = 850; break;
      case Kw::AnsiCpg: if (param > 0 && param < 65536) docCodePage_ = param; break;
      case Kw::Deff: defaultFont_ = param; break;
      case Kw::FontTable: st_.dest = Dest::FontTable; fontName_.clear(); break;
      case Kw::ColorTable: st_.dest = Dest::ColorTable; resetColor(); break;
      case Kw::SkipDest: st_.dest = Dest::Skip; break;
      case Kw::F:
        if (st_.dest == Dest::FontTable) {
          fontNumber_ = param;
          fontCodePage_ = 0;
          fontName_.clear();
        } else {
          c.font = param;
        }
        break;
      case Kw::Fcharset:
        if (st_.dest == Dest::FontTable) fontCodePage_ = codePageOfCharset(param);
        break;
      case Kw::Cpg:
        if (st_.dest == Dest::FontTable && param > 0 && param < 65536) fontCodePage_ = param;
        break;
      case Kw::Red: red_ = clampInt(param, 0, 255); colorGiven_ = true; break;
      case Kw::Green: green_ = clampInt(param, 0, 255); colorGiven_ = true; break;
      case Kw::Blue: blue_ = clampInt(param, 0, 255); colorGiven_ = true; break;
      case Kw::Plain: c = CharProps(); break;
      case Kw::Fs: c.halfPoints = (hasParam && param > 0) ? clampInt(param, 2, 3276) : 24; break;
      case Kw::Cf: c.color = std::max(0, param); break;
      case Kw::B: c.bold = on; break;
      case Kw::I: c.italic = on; break;
      case Kw::Ul: c.underline = on; break;
      case Kw::UlNone: c.underline = false; break;
      case Kw::Strike: c.strike = on; break;
      case Kw::Sub: c.vert = on ? -1 : 0; break;
      case Kw::Super: c.vert = on ? 1 : 0; break;
      case Kw::NoSuperSub: c.vert = 0; break;
      case Kw::Up: c.vert = (!hasParam || param > 0) ? 1 : 0; break;
      case Kw::Dn: c.vert = (!hasParam || param > 0) ? -1 : 0; break;
      case Kw::Pard: p = ParProps(); break;
      case Kw::Ql: p.align = 0; break;
      case Kw::Qc: p.align = 1; break;
      case Kw::Qr: p.align = 2; break;
      case Kw::Qj: p.align = 3; break;
      case Kw::Li: p.li = clampInt(param, -kMaxTwips, kMaxTwips); break;
      case Kw::Ri: p.ri = clampInt(param, -kMaxTwips, kMaxTwips); break;
      case Kw::Fi: p.fi = clampInt(param, -kMaxTwips, kMaxTwips); break;
      case Kw::Sb: p.sb = clampInt(param, 0, kMaxTwips); break;
      case Kw::Sa: p.sa = clampInt(param, 0, kMaxTwips); break;
      case Kw::Sl: p.sl = clampInt(param, -kMaxTwips, kMaxTwips); break;
      case Kw::SlMult: p.slmult = on; break;
      case Kw::Tx:
        if (p.tabs.size() < kMaxTabs && param >= 0) {
          const qreal pos = std::min(param, kMaxTwips) / 15.0;
          p.tabs.append(QTextOption::Tab(pos, p.nextTabType,
                                         p.nextTabType == QTextOption::DelimiterTab
                                             ? QChar(u'.')
                                             : QChar()));
        }
        p.nextTabType = QTextOption::LeftTab;
        break;
      case Kw::Tqr: p.nextTabType = QTextOption::RightTab; break;
      case Kw::Tqc: p.nextTabType = QTextOption::CenterTab; break;
      case Kw::Tqdec: p.nextTabType = QTextOption::DelimiterTab; break;
      case Kw::Par: case Kw::Row: endParagraph(); break;
      case Kw::Line: appendChar(QChar::LineSeparator); break;
      case Kw::Tab: case Kw::Cell: appendChar(u'\t'); break;
      case Kw::Emdash: appendChar(u'\u2014'); break;
      case Kw::Endash: appendChar(u'\u2013'); break;
      case Kw::Bullet: appendChar(u'\u2022'); break;
      case Kw::Lquote: appendChar(u'\u2018'); break;
      case Kw::Rquote: appendChar(u'\u2019'); break;
      case Kw::Ldblquote: appendChar(u'\u201C'); break;
      case Kw::Rdblquote: appendChar(u'\u201D'); break;
      case Kw::Emspace: appendChar(u'\u2003'); break;
      case Kw::Enspace: appendChar(u'\u2002'); break;
      case Kw::U: unicodeChar(param); break;
      case Kw::Uc: st_.uc = clampInt(param, 0, 16); break;
      case Kw::PaperW: page_.width = clampInt(param, 1440, kMaxTwips); pageGiven_ = true; break;
      case Kw::PaperH: page_.height = clampInt(param, 1440, kMaxTwips); pageGiven_ = true; break;
      case Kw::MargL: page_.left = clampInt(param, 0, kMaxTwips); pageGiven_ = true; break;
      case Kw::MargR: page_.right = clampInt(param, 0, kMaxTwips); pageGiven_ = true; break;
      case Kw::MargT: page_.top = clampInt(param, 0, kMaxTwips); pageGiven_ = true; break;
      case Kw::MargB: page_.bottom = clampInt(param, 0, kMaxTwips); pageGiven_ = true; break;
    }
  }

  void unicodeChar(int param) {
    if (param < -32768 || param > 65535) param = 0xFFFD;
    if (param < 0) param += 65536;
    const char16_t ch = static_cast<char16_t>(param);
    skipChars_ = st_.uc;
    if (st_.dest == Dest::FontTable) {
      fontUnicode_ = true;
      fontName_.append(QString(QChar(ch)).toUtf8());
      return;
    }
    if (st_.dest != Dest::Text) return;
    flushBytes();
    if (QChar::isHighSurrogate(ch)) {
      if (highSurrogate_) appendChar(u'\uFFFD');
      highSurrogate_ = ch;
      return;
    }
    if (QChar::isLowSurrogate(ch)) {
      if (highSurrogate_) {
        const char16_t pair[2] = {highSurrogate_, ch};
        highSurrogate_ = 0;
        appendText(QStringView(pair, 2));
      } else {
        appendChar(u'\uFFFD');
      }
      return;
    }
    // Control characters carry no text; paragraph and frame marks would make paragraphs
    // that no \\par made.
    if ((ch < 0x20 && ch != u'\t') || ch == 0x2029 || ch == 0xFDD0 || ch == 0xFDD1 ||
        ch == QChar::ObjectReplacementCharacter)
      return;
    appendChar(ch);
  }

  void skipBinary(long long n) {
    const long long left = end_ - p_;
    p_ += std::clamp<long long>(n, 0, left);
  }

  // --- text ---------------------------------------------------------------------------

  int codePageFor(int font) const {
    const auto it = fonts_.find(font < 0 ? defaultFont_ : font);
    if (it != fonts_.end() && it->second.codePage) return it->second.codePage;
    return docCodePage_;
  }

  void addByte(unsigned char b) {
    if (b < 0x20) {
      // escaped control characters carry no text, but an escaped tab is a tab
      if (b == '\t') appendChar(u'\t');
      return;
    }
    const int cp = codePageFor(st_.c.font);
    if (cp == 1252) {
      flushBytes();
      appendChar(cp1252ToUnicode(b));
      return;
    }
    if (!pendingBytes_.isEmpty() && pendingCodePage_ != cp) flushBytes();
    pendingCodePage_ = cp;
    pendingBytes_.append(static_cast<char>(b));
  }

  void flushBytes() {
    if (pendingBytes_.isEmpty()) return;
    QString s = decodeCodePage(pendingCodePage_, pendingBytes_);
    pendingBytes_.clear();
    // Of everything the reader appends, only text decoded from another code page could
    // hold characters that an insertion turns into paragraph ends.
    if (textOnly_) asInserted(s);
    appendText(s);
  }

  void appendChar(QChar ch) { appendText(QStringView(&ch, 1)); }

  template <typename Text>
  void appendText(Text s) {
    if (st_.dest != Dest::Text) return;
    if (highSurrogate_) {
      // a high surrogate that no low one followed
      highSurrogate_ = 0;
      appendText(QStringView(u"\uFFFD"));
    }
    if (needNewBlock_) {
      flushRun();
      text_.append(QChar::ParagraphSeparator);
      ++blockIndex_;
      needNewBlock_ = false;
    }
    if (!(runProps_ == st_.c)) {
      flushRun();
      runProps_ = st_.c;
    }
    runText_.append(s);
    hadText_ = true;
  }

  void flushRun() {
    if (runText_.isEmpty()) return;
    if (!textOnly_) runs_.push_back(Run{text_.size(), runText_.size(), slotFor(runProps_)});
    text_.append(runText_);
    runText_.truncate(0);  // keeps the buffer for the next run
  }

  void endParagraph() {
    if (st_.dest != Dest::Text) return;
    flushRun();
    if (needNewBlock_) {
      text_.append(QChar::ParagraphSeparator);
      ++blockIndex_;
      needNewBlock_ = false;
    }
    finishParagraph();
    needNewBlock_ = true;
    hadText_ = true;
  }

  // The properties in force when a paragraph ends are the paragraph's.
  void finishParagraph() {
    if (textOnly_) return;
    if (paragraphs_.size() <= blockIndex_) paragraphs_.resize(blockIndex_ + 1);
    paragraphs_[blockIndex_] = st_.p;
  }

  int slotFor(const CharProps& c) {
    if (lastSlot_ >= 0 && slots_[lastSlot_] == c) return lastSlot_;
    const auto [it, added] = slotIndex_.try_emplace(c, static_cast<int>(slots_.size()));
    if (added) slots_.push_back(c);
    return lastSlot_ = it->second;
  }

  // Qt pays per document operation far more than per character, so the whole text goes in
  // with one insertion in its most used format; only the other runs and the paragraphs
  // that are not plain get an operation of their own.
  void build() {
    QTextDocument& doc = *doc_;
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);  // a load is not an edit to undo
    doc.clear();
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    std::vector<qsizetype> weight(slots_.size(), 0);
    for (const Run& r : runs_) weight[r.slot] += r.length;
    int base = 0;
    for (std::size_t i = 1; i < weight.size(); ++i)
      if (weight[i] > weight[base]) base = static_cast<int>(i);
    std::vector<QTextCharFormat> formats;
    formats.reserve(slots_.size());
    for (const CharProps& c : slots_) formats.push_back(buildFormat(c));

    if (!text_.isEmpty()) {
      cursor.insertText(text_, formats.empty() ? QTextCharFormat() : formats[base]);
      for (const Run& r : runs_) {
        if (r.slot == base) continue;
        cursor.setPosition(static_cast<int>(r.start));
        cursor.setPosition(static_cast<int>(r.start + r.length), QTextCursor::KeepAnchor);
        cursor.setCharFormat(formats[r.slot]);
      }
    }
    const ParProps plain;
    QTextBlock block = doc.begin();
    for (std::size_t i = 0; i < paragraphs_.size() && block.isValid(); ++i, block = block.next())
      if (!(paragraphs_[i] == plain)) QTextCursor(block).setBlockFormat(blockFormatFor(paragraphs_[i]));
    cursor.endEditBlock();
    doc.setUndoRedoEnabled(undo);
  }

  QTextCharFormat buildFormat(const CharProps& c) const {
    QTextCharFormat f;
    QString family;
    const auto it = fonts_.find(c.font < 0 ? defaultFont_ : c.font);
    if (it != fonts_.end() && !it->second.name.isEmpty())
      family = it->second.name;
    else if (!header_.fonts.isEmpty())
      family = header_.fonts.front();
    if (!family.isEmpty()) f.setFontFamilies(QStringList{family});
    f.setFontPointSize(c.halfPoints / 2.0);
    if (c.bold) f.setFontWeight(QFont::Bold);
    if (c.italic) f.setFontItalic(true);
    if (c.underline) f.setFontUnderline(true);
    if (c.strike) f.setFontStrikeOut(true);
    if (c.vert > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (c.vert < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (c.color > 0 && c.color < colors_.size() && colors_[c.color].isValid())
      f.setForeground(colors_[c.color]);
    return f;
  }

  static QTextBlockFormat blockFormatFor(const ParProps& p) {
    QTextBlockFormat f;
    static constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                               Qt::AlignJustify};
    if (p.align) f.setAlignment(kAlign[p.align]);
    if (p.li) f.setLeftMargin(p.li / 15.0);
    if (p.ri) f.setRightMargin(p.ri / 15.0);
    if (p.fi) f.setTextIndent(p.fi / 15.0);
    if (p.sb) f.setTopMargin(p.sb / 15.0);
    if (p.sa) f.setBottomMargin(p.sa / 15.0);
    if (p.sl != 0) {
      if (p.slmult && p.sl > 0)
        f.setLineHeight(p.sl * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
      else if (!p.slmult && p.sl > 0)
        f.setLineHeight(p.sl / 15.0, QTextBlockFormat::MinimumHeight);
      else if (!p.slmult)
        f.setLineHeight(-p.sl / 15.0, QTextBlockFormat::FixedHeight);
    }
    if (!p.tabs.isEmpty()) f.setTabPositions(p.tabs);
    return f;
  }

  // --- tables -------------------------------------------------------------------------

  void commitFont() {
    QByteArray raw = fontName_.trimmed();
    fontName_.clear();
    if (fonts_.size() >= kMaxTableEntries) return;
    // A font name is in the font's own code page, or UTF-8 when it came as \u escapes.
    QString name = fontUnicode_ ? QString::fromUtf8(raw)
                                : decodeCodePage(fontCodePage_ ? fontCodePage_ : docCodePage_, raw);
    fontUnicode_ = false;
    fonts_[fontNumber_] = FontDef{name.left(255), fontCodePage_};
    fontOrder_.push_back(fontNumber_);
  }

  void resetColor() {
    red_ = green_ = blue_ = 0;
    colorGiven_ = false;
  }

  void commitColor() {
    if (colors_.size() < kMaxTableEntries)
      colors_.append(colorGiven_ ? QColor(red_, green_, blue_) : QColor());
    resetColor();
  }

  void publishTables() {
    for (int number : fontOrder_) {
      const QString& name = fonts_[number].name;
      if (name.isEmpty()) continue;
      bool known = false;
      for (const QString& f : header_.fonts)
        if (f.compare(name, Qt::CaseInsensitive) == 0) {
          known = true;
          break;
        }
      if (!known) header_.fonts.append(name);
    }
    if (header_.colors.isEmpty()) header_.colors.append(QColor());
    for (const QColor& c : colors_)
      if (c.isValid() && !header_.colors.contains(c)) header_.colors.append(c);
    if (pageGiven_) header_.page = page_;
  }

  static bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  const char* p_;
  const char* end_;
  QTextDocument* doc_ = nullptr;
  RtfHeader& header_;
  const bool textOnly_ = false;  // no runs or paragraphs for a document, only the text

  std::vector<State> stack_;
  State st_;
  std::size_t overflow_ = 0;
  bool started_ = false;
  bool starPending_ = false;
  int skipChars_ = 0;
  char16_t highSurrogate_ = 0;

  int docCodePage_ = 1252;
  int defaultFont_ = 0;
  std::unordered_map<int, FontDef> fonts_;
  std::vector<int> fontOrder_;
  int fontNumber_ = 0;
  int fontCodePage_ = 0;
  bool fontUnicode_ = false;
  QByteArray fontName_;
  QList<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorGiven_ = false;
  PageLayout page_;
  bool pageGiven_ = false;

  QByteArray pendingBytes_;
  int pendingCodePage_ = 1252;

  struct Run {
    qsizetype start, length;
    int slot;
  };
  QString text_;  // the whole text, paragraphs separated as in QTextDocument
  std::vector<Run> runs_;
  std::vector<CharProps> slots_;
  std::unordered_map<CharProps, int, CharPropsHash> slotIndex_;
  int lastSlot_ = -1;
  std::vector<ParProps> paragraphs_;
  std::size_t blockIndex_ = 0;
  QString runText_;
  CharProps runProps_;
  bool needNewBlock_ = false;
  bool hadText_ = false;
};

}  // namespace

bool looksLikeRtf(const QByteArray& data) {
  qsizetype i = 0;
  while (i < data.size() &&
         (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n' ||
          data[i] == '\b'))
    ++i;
  return data.mid(i, 5) == "{\\rtf";
}

void readRtf(const QByteArray& data, QTextDocument& doc, RtfHeader& header) {
  Reader(data, doc, header).run();
}

namespace {

// Plain text as readPlainText() inserts it: line breaks as '\n', control characters
// other than tabs dropped.
QString cleanPlainText(const QByteArray& data) {
  QString text;
  if (data.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(data.mid(3));
  } else {
    text.reserve(data.size());
    for (char c : data) text.append(cp1252ToUnicode(static_cast<unsigned char>(c)));
  }
  QString clean;
  clean.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r') {
      clean.append(u'\n');
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\n' || c == u'\t' || c.unicode() >= 0x20) {
      clean.append(c);
    }
  }
  return clean;
}

}  // namespace

void readPlainText(const QByteArray& data, QTextDocument& doc, const QFont& font) {
  const QString clean = cleanPlainText(data);
  doc.clear();
  QTextCursor cursor(&doc);
  QTextCharFormat f;
  f.setFontFamilies(QStringList{font.family()});
  if (font.pointSizeF() > 0) f.setFontPointSize(font.pointSizeF());
  cursor.beginEditBlock();
  cursor.insertText(clean, f);
  cursor.endEditBlock();
}

}  // namespace richtext

namespace richtext {

QString documentText(const QByteArray& data) {
  if (looksLikeRtf(data)) {
    RtfHeader header;
    return Reader(data, header).text();
  }
  QString text = cleanPlainText(data);
  asInserted(text);
  return text;
}

}  // namespace richtext
