// RTF into a QTextDocument. The reader keeps what the editor can show (font, size,
// colour, highlight, bold, italic, underline, strike-out, sub- and superscript, links and
// other field results, pictures, alignment, indents, spacing, tabs, line and page breaks,
// reading direction, lists and tables) and walks over everything else. Malformed input never
// stops it: a missing brace ends the document where the data ends, a stray one is ignored,
// numbers saturate, nesting deeper than the state stack shares the innermost state, and
// tables, lists and pictures have limits of their own.
#include <QBuffer>
#include <QImageReader>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextOption>
#include <QTextTable>
#include <QUrl>

#include <atomic>
#include <deque>
#include <map>

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codepage.h"
#include "rtfobjects.h"
#include "richtext/rtf.h"

namespace richtext {

namespace {

// Opening braces beyond this many push no state and are just counted, so that their closing braces
// can be matched without popping a state that belongs to an outer group.
constexpr std::size_t kMaxDepth = 256;
constexpr int kMaxTabs = 64;
constexpr int kMaxTableEntries = 4096;
constexpr int kMaxTwips = 31680 * 4;  // far beyond any page; keeps the layout sane
// Parameters stop at this value, well inside an int, so they can be negated and cast whatever
// number of digits a control word carries.
constexpr int kParamLimit = 1000000000;
constexpr int kMaxTableDepth = 8;
constexpr int kMaxColumns = 64;
// Tested before a table is opened, not while cells are added: the table that passes the limit is
// still read in full, and later ones are not opened.
constexpr std::size_t kMaxTableCells = 200000;
constexpr int kMaxListLevels = 9;
constexpr qsizetype kMaxPictureBytes = 64 << 20;
constexpr int kMaxPictureSide = 16384;
constexpr qsizetype kMaxFieldInstruction = 4096;

// Where the characters of the current group go. The value is part of State, so the closing brace
// of a group brings back the outer destination without any word to end the inner one.
enum class Dest {
  Text,
  FontTable,
  ColorTable,
  Skip,
  Pict,
  FieldInst,
  ListTable,
  LevelText,
  ListOverride,
  Pn
};

// The character formatting in force, compared as a whole to find where one run ends and the next
// begins. Colours stay numbers here and are looked up in buildFormat(), once parsing has filled
// the colour table; a number beyond that table then changes nothing. The default of 24 half-points
// is 12 points.
struct CharProps {
  int font = -1;  // RTF font number; -1 is the document's default font
  int halfPoints = 24;
  int color = 0;
  bool bold = false, italic = false, underline = false, strike = false;
  int vert = 0;        // -1 subscript, 1 superscript
  int background = 0;  // colour slot of a highlight or shading; 0 none
  int link = 0;        // 1 + index into the link addresses; 0 none
  bool operator==(const CharProps&) const = default;
};

// Goes with the defaulted comparison of CharProps. A field added there takes part in equality by
// itself; leaving it out here would cost collisions but not wrong matches.
struct CharPropsHash {
  std::size_t operator()(const CharProps& c) const {
    std::size_t h = std::hash<int>()(c.font);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<int>()(c.halfPoints));
    mix(std::hash<int>()(c.color));
    // The four flags take bits 0 to 3 and vert, shifted from -1..1 to 0..2, takes the bits above:
    // bold superscript gives 1 | 2 << 4, which is 33.
    mix((c.bold ? 1u : 0u) | (c.italic ? 2u : 0u) | (c.underline ? 4u : 0u) | (c.strike ? 8u : 0u) |
        static_cast<unsigned>(c.vert + 1) << 4);
    mix(std::hash<int>()(c.background));
    mix(std::hash<int>()(c.link));
    return h;
  }
};

// The paragraph formatting in force, with distances in twips, 1440 to the inch. Tabs are the
// exception and already hold pixels. A paragraph equal to a default ParProps is left as inserted
// by buildSegment(), so the defaults here must go on meaning a plain paragraph.
struct ParProps {
  int align = 0;  // 0 left, 1 centre, 2 right, 3 justified
  int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0;
  bool slmult = false;
  QList<QTextOption::Tab> tabs;
  QTextOption::TabType nextTabType = QTextOption::LeftTab;
  bool rtl = false;
  bool pageBreakBefore = false;
  int shading = 0;  // colour slot of the paragraph's background
  bool inTable = false;
  int itap = 0;
  int ls = 0, ilvl = 0;  // list override number (0 none) and level
  // Old-style numbering: kind 0 none, else a QTextListFormat::Style; level 1 to 9.
  int pnKind = 0, pnLevel = 0, pnStart = 1;
  bool operator==(const ParProps&) const = default;
};

// Everything a group can change and its closing brace undoes: parse() copies it at an opening
// brace and popGroup() restores it. What must outlive a group, such as the font table or the text
// itself, is kept in Reader instead.
struct State {
  CharProps c;
  ParProps p;
  Dest dest = Dest::Text;
  int uc = 1;
  bool nestProps = false;  // inside \nesttableprops
};

struct FontDef {
  QString name;
  int codePage = 0;  // 0: the document's code page
};

enum class Kw {
  Unknown,
  Rtf,
  Ansi,
  Mac,
  Pc,
  Pca,
  AnsiCpg,
  Deff,
  FontTable,
  ColorTable,
  SkipDest,
  F,
  Fcharset,
  Cpg,
  Red,
  Green,
  Blue,
  Plain,
  Fs,
  Cf,
  B,
  I,
  Ul,
  UlNone,
  Strike,
  Sub,
  Super,
  NoSuperSub,
  Up,
  Dn,
  Pard,
  Ql,
  Qr,
  Qc,
  Qj,
  Li,
  Ri,
  Fi,
  Sb,
  Sa,
  Sl,
  SlMult,
  Tx,
  Tqr,
  Tqc,
  Tqdec,
  Par,
  Line,
  Tab,
  Cell,
  Row,
  Emdash,
  Endash,
  Bullet,
  Lquote,
  Rquote,
  Ldblquote,
  Rdblquote,
  Emspace,
  Enspace,
  U,
  Uc,
  Bin,
  PaperW,
  PaperH,
  MargL,
  MargR,
  MargT,
  MargB,
  Highlight,
  Chcbpat,
  Cbpat,
  RtlPar,
  LtrPar,
  Page,
  PageBb,
  Field,
  FldInst,
  FldRslt,
  Pict,
  Shppict,
  PngBlip,
  JpegBlip,
  OtherBlip,
  PicW,
  PicH,
  PicWGoal,
  PicHGoal,
  PicScaleX,
  PicScaleY,
  Intbl,
  Itap,
  Trowd,
  Cellx,
  NestCell,
  NestRow,
  NestTableProps,
  ListTable,
  List,
  ListLevel,
  LevelNfc,
  LevelStartAt,
  LevelText,
  ListId,
  ListOverrideTable,
  ListOverride,
  Ls,
  Ilvl,
  Pn,
  PnLvl,
  PnLvlBlt,
  PnLvlBody,
  PnLvlCont,
  PnDec,
  PnUcltr,
  PnLcltr,
  PnUcrm,
  PnLcrm,
  PnStart,
};

// Built on the first call. The keys are views of string literals, so the table in keywordOf() can
// copy them and they stay valid for the whole run. Since emplace() keeps an existing entry, a name
// in both lists would keep its meaning from the first.
const std::unordered_map<std::string_view, Kw>& keywords() {
  static const std::unordered_map<std::string_view, Kw> map = [] {
    std::unordered_map<std::string_view, Kw> m{
        {"rtf", Kw::Rtf},
        {"ansi", Kw::Ansi},
        {"mac", Kw::Mac},
        {"pc", Kw::Pc},
        {"pca", Kw::Pca},
        {"ansicpg", Kw::AnsiCpg},
        {"deff", Kw::Deff},
        {"fonttbl", Kw::FontTable},
        {"colortbl", Kw::ColorTable},
        {"f", Kw::F},
        {"fcharset", Kw::Fcharset},
        {"cpg", Kw::Cpg},
        {"red", Kw::Red},
        {"green", Kw::Green},
        {"blue", Kw::Blue},
        {"plain", Kw::Plain},
        {"fs", Kw::Fs},
        {"cf", Kw::Cf},
        {"b", Kw::B},
        {"i", Kw::I},
        {"ul", Kw::Ul},
        {"uld", Kw::Ul},
        {"uldb", Kw::Ul},
        {"ulw", Kw::Ul},
        {"ulth", Kw::Ul},
        {"uldash", Kw::Ul},
        {"ulwave", Kw::Ul},
        {"ulnone", Kw::UlNone},
        {"strike", Kw::Strike},
        {"striked", Kw::Strike},
        {"sub", Kw::Sub},
        {"super", Kw::Super},
        {"nosupersub", Kw::NoSuperSub},
        {"up", Kw::Up},
        {"dn", Kw::Dn},
        {"pard", Kw::Pard},
        {"ql", Kw::Ql},
        {"qr", Kw::Qr},
        {"qc", Kw::Qc},
        {"qj", Kw::Qj},
        {"li", Kw::Li},
        {"ri", Kw::Ri},
        {"fi", Kw::Fi},
        {"sb", Kw::Sb},
        {"sa", Kw::Sa},
        {"sl", Kw::Sl},
        {"slmult", Kw::SlMult},
        {"tx", Kw::Tx},
        {"tb", Kw::Tx},
        {"tqr", Kw::Tqr},
        {"tqc", Kw::Tqc},
        {"tqdec", Kw::Tqdec},
        {"par", Kw::Par},
        {"sect", Kw::Par},
        {"page", Kw::Page},
        {"line", Kw::Line},
        {"tab", Kw::Tab},
        {"cell", Kw::Cell},
        {"row", Kw::Row},
        {"emdash", Kw::Emdash},
        {"endash", Kw::Endash},
        {"bullet", Kw::Bullet},
        {"lquote", Kw::Lquote},
        {"rquote", Kw::Rquote},
        {"ldblquote", Kw::Ldblquote},
        {"rdblquote", Kw::Rdblquote},
        {"emspace", Kw::Emspace},
        {"enspace", Kw::Enspace},
        {"u", Kw::U},
        {"uc", Kw::Uc},
        {"bin", Kw::Bin},
        {"paperw", Kw::PaperW},
        {"paperh", Kw::PaperH},
        {"margl", Kw::MargL},
        {"margr", Kw::MargR},
        {"margt", Kw::MargT},
        {"margb", Kw::MargB},
        {"highlight", Kw::Highlight},
        {"chcbpat", Kw::Chcbpat},
        {"cb", Kw::Chcbpat},
        {"cbpat", Kw::Cbpat},
        {"rtlpar", Kw::RtlPar},
        {"ltrpar", Kw::LtrPar},
        {"pagebb", Kw::PageBb},
        {"field", Kw::Field},
        {"fldinst", Kw::FldInst},
        {"fldrslt", Kw::FldRslt},
        {"pict", Kw::Pict},
        {"shppict", Kw::Shppict},
        {"pngblip", Kw::PngBlip},
        {"jpegblip", Kw::JpegBlip},
        {"emfblip", Kw::OtherBlip},
        {"wmetafile", Kw::OtherBlip},
        {"macpict", Kw::OtherBlip},
        {"dibitmap", Kw::OtherBlip},
        {"wbitmap", Kw::OtherBlip},
        {"pmmetafile", Kw::OtherBlip},
        {"picw", Kw::PicW},
        {"pich", Kw::PicH},
        {"picwgoal", Kw::PicWGoal},
        {"pichgoal", Kw::PicHGoal},
        {"picscalex", Kw::PicScaleX},
        {"picscaley", Kw::PicScaleY},
        {"intbl", Kw::Intbl},
        {"itap", Kw::Itap},
        {"trowd", Kw::Trowd},
        {"cellx", Kw::Cellx},
        {"nestcell", Kw::NestCell},
        {"nestrow", Kw::NestRow},
        {"nesttableprops", Kw::NestTableProps},
        {"listtable", Kw::ListTable},
        {"list", Kw::List},
        {"listlevel", Kw::ListLevel},
        {"levelnfc", Kw::LevelNfc},
        {"levelnfcn", Kw::LevelNfc},
        {"levelstartat", Kw::LevelStartAt},
        {"leveltext", Kw::LevelText},
        {"listid", Kw::ListId},
        {"listoverridetable", Kw::ListOverrideTable},
        {"listoverride", Kw::ListOverride},
        {"ls", Kw::Ls},
        {"ilvl", Kw::Ilvl},
        {"pn", Kw::Pn},
        {"pnlvl", Kw::PnLvl},
        {"pnlvlblt", Kw::PnLvlBlt},
        {"pnlvlbody", Kw::PnLvlBody},
        {"pnlvlcont", Kw::PnLvlCont},
        {"pndec", Kw::PnDec},
        {"pnucltr", Kw::PnUcltr},
        {"pnlcltr", Kw::PnLcltr},
        {"pnucrm", Kw::PnUcrm},
        {"pnlcrm", Kw::PnLcrm},
        {"pnstart", Kw::PnStart},
    };
    // Destinations whose content is not text of the document.
    for (std::string_view d : {"info",         "stylesheet",   "header",
                               "headerl",      "headerr",      "headerf",
                               "footer",       "footerl",      "footerr",
                               "footerf",      "footnote",     "object",
                               "listtext",     "pntext",       "revtbl",
                               "rsidtbl",      "xmlnstbl",     "themedata",
                               "listname",     "levelnumbers", "colorschememapping",
                               "latentstyles", "datastore",    "nonshppict",
                               "filetbl",      "pgdsctbl",     "generator",
                               "bkmkstart",    "bkmkend",      "txe",
                               "xe",           "tc",           "shp",
                               "pntxta",       "pntxtb",       "listpicture",
                               "nonesttables", "blipuid",      "picprop",
                               "private",      "userprops",    "docvar",
                               "template",     "ftnsep",       "ftnsepc",
                               "ftncn",        "aftnsep",      "aftnsepc",
                               "aftncn",       "annotation",   "atnid",
                               "atnauthor",    "mmathPr"})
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
      // Linear probing: a name whose slot is taken moves to the next free one, wrapping from 1023
      // to 0. The mask replaces a division and works because the size is a power of two.
      std::size_t i = hash(n) & (kSize - 1);
      while (!t[i].name.empty()) i = (i + 1) & (kSize - 1);
      t[i] = Slot{n, kw};
    }
    return t;
  }();
  // Follows the same path as the insertion. The first empty slot proves that the name is not in
  // the table, so the table must never be full, or an unknown word would loop for ever.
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

// The value of a hex digit by byte; -1 for the rest.
constexpr auto kHex = [] {
  std::array<signed char, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[i] = static_cast<signed char>(i >= '0' && i <= '9'   ? i - '0'
                                    : i >= 'a' && i <= 'f' ? i - 'a' + 10
                                    : i >= 'A' && i <= 'F' ? i - 'A' + 10
                                                           : -1);
  return t;
}();

int clampInt(long long v, int lo, int hi) {
  return static_cast<int>(std::clamp<long long>(v, lo, hi));
}

// A stretch of equal formatting. Start and length count UTF-16 units within the segment's text,
// which is also how document positions count, so buildSegment() has only to add the segment's
// origin.
struct Run {
  qsizetype start, length;
  int slot;
};

struct PictureRef {
  qsizetype pos;  // of its object character in the segment's text
  int picture;
  int slot;
};

// A stretch of paragraphs with no table in it; a table may follow it.
struct Segment {
  QString text;  // paragraphs separated as in QTextDocument
  std::vector<Run> runs;
  std::vector<ParProps> paras;
  std::vector<PictureRef> pictures;
  // The number of separators in text so far, and so the index in paras of the paragraph being
  // read.
  std::size_t blockIndex = 0;
  // The run being gathered, not yet part of text. It moves there in flushRun(), so the length of
  // the segment's text so far is the sum of the two sizes.
  QString runText;
  CharProps runProps;
  // A paragraph mark sets this instead of writing the separator, which is written when something
  // follows. "a\par b\par" thus gives two paragraphs, with no empty third one at the end.
  bool needNewBlock = false;
  bool hadText = false;
  // A paragraph was begun (\pard) after the last paragraph mark; at the end of a cell
  // that makes an empty last paragraph, where "\par\cell" alone does not.
  bool pardAfterPar = false;
  // Index in tables_ of the table that follows this stretch; -1 for none.
  int tableAfter = -1;
};

// The content of the document or of one table cell.
struct Flow {
  // One segment exists from the start. A deque keeps its elements in place when it grows at the
  // end, which the reader's pointer to the current segment depends on.
  std::deque<Segment> segs = std::deque<Segment>(1);
  bool empty() const {
    const Segment& s = segs.front();
    // A nested table adds a second segment, so a cell that holds just a table does not count as
    // empty.
    return segs.size() == 1 && !s.hadText && s.text.isEmpty() && s.runText.isEmpty();
  }
};

// The two lists may differ in length: edges come from \cellx and cells from the cell marks, and
// neither is trimmed to the other.
struct Row {
  std::vector<int> cellx;  // right edges in twips
  std::vector<int> cells;  // flows
};

// Starts with one open row. Each row end adds the next one in advance, and closeTable() takes the
// last away when no cell went into it, which can leave a table with no rows.
struct Table {
  std::vector<Row> rows = std::vector<Row>(1);
};

// A level of the table nesting while it is read. The flow of the next cell exists before anything
// is in it, and parentFlow is where reading goes on once the table closes.
struct OpenTable {
  int table;
  int parentFlow;
  int cell;  // the flow of the cell being read
};

struct Picture {
  PictureKind kind = PictureKind::Unknown;
  QByteArray data;
  QByteArray raw;               // the whole group, for pictures Qt cannot show
  qreal width = 0, height = 0;  // pixels
};

// What the words and digits of the current \pict group have given so far; startPicture() begins it
// afresh and finishPicture() turns it into a Picture.
struct PictureProps {
  PictureKind kind = PictureKind::Unknown;
  bool otherKind = false;
  QByteArray data;
  // A hex digit still waiting for its second half, kept between runs because a control word or a
  // nested group may split a pair; -1 for none.
  int nibble = -1;
  bool tooBig = false;
  int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
  // Points at the backslash of \pict in the input, so that the whole group can be copied later.
  const char* start = nullptr;
};

// One level of a list definition; bullet is the first printable character of the level's text, or
// 0 while none has come.
struct ListLevelDef {
  int nfc = 0;
  int start = 1;
  char16_t bullet = 0;
};

struct ListDef {
  std::array<ListLevelDef, kMaxListLevels> levels;
};

// Reads in two phases. parse() sends words and characters to the current destination and gathers
// text in flows of segments, with formatting as numbered slots beside it; build() then writes the
// document from these. Tables nest through open_: each cell has a flow of its own, and seg_ always
// points to the segment that receives text now. In text-only mode the same parsing runs, so the
// text comes out alike, but runs and paragraph formats are not recorded. A reader serves one call
// of run() or text().
class Reader {
 public:
  Reader(const QByteArray& data, QTextDocument& doc, RtfHeader& header)
      : p_(data.constData()), end_(data.constData() + data.size()), doc_(&doc), header_(header) {
    flows_.emplace_back();
    seg_ = &flows_.front().segs.back();
  }
  // A reader that only collects the text.
  Reader(const QByteArray& data, RtfHeader& header)
      : p_(data.constData()),
        end_(data.constData() + data.size()),
        header_(header),
        textOnly_(true) {
    flows_.emplace_back();
    seg_ = &flows_.front().segs.back();
  }

  // The order matters: build() needs the complete font and colour tables, and buildFormat() falls
  // back on the first font of the header as the caller gave it. Publishing first could put one of
  // this document's fonts in that place.
  void run() {
    collect();
    build();
    publishTables();
  }

  // The text as build() hands it to the document, paragraphs separated by U+2029, tables
  // as the document holds them.
  QString text() {
    collect();
    // A document without tables is a single segment, whose text can be moved out without another
    // copy.
    if (flows_.front().segs.size() == 1) return std::move(flows_.front().segs.front().text);
    QString out;
    flowText(0, out);
    return out;
  }

 private:
  void collect() {
    // The text is rarely longer in characters than the RTF is in bytes.
    seg_->text.reserve(end_ - p_);
    if (!textOnly_) seg_->runs.reserve((end_ - p_) / 64);
    parse();
    // Bytes still waiting belong to the innermost open cell, so they are decoded before the tables
    // are closed. After that, seg_ is the last segment of flow 0, whose final paragraph still
    // needs its properties.
    flushBytes();
    while (!open_.empty()) closeTable();
    finishFlow(*seg_);
  }

  // A table in the document's text: each cell opens with U+FDD0, the table closes with
  // U+FDD1, and the paragraph around it gives no separator of its own.
  void flowText(int flow, QString& out) const {
    // Must lay the text out just as buildTable() fills the document. A row with the cells "a" and
    // "b" gives U+FDD0 a U+FDD0 b, then U+FDD1 closes the table. Rows with too few cells still get
    // a mark for each column.
    for (const Segment& s : flows_[flow].segs) {
      out.append(s.text);
      if (s.tableAfter < 0) continue;
      const Table& t = tables_[s.tableAfter];
      if (t.rows.empty()) continue;
      const std::size_t cols = columnsOf(t);
      for (const Row& row : t.rows) {
        for (std::size_t c = 0; c < cols; ++c) {
          out.append(QChar(0xFDD0));
          if (c < row.cells.size()) flowText(row.cells[c], out);
          if (c + 1 == cols)
            for (std::size_t extra = cols; extra < row.cells.size(); ++extra) {
              // Cells beyond the last column go on in it as further paragraphs, the counterpart of
              // the insertBlock() in buildTable().
              out.append(QChar::ParagraphSeparator);
              flowText(row.cells[extra], out);
            }
        }
      }
      out.append(QChar(0xFDD1));
    }
  }

  // The longest row sets the number of columns, at least 1 and at most kMaxColumns; shorter rows
  // leave empty cells at their end.
  static std::size_t columnsOf(const Table& t) {
    std::size_t cols = 1;
    for (const Row& r : t.rows) cols = std::max(cols, r.cells.size());
    return std::min<std::size_t>(cols, kMaxColumns);
  }

 private:
  void parse() {
    // The order of the tests is part of the grammar: braces and control words are seen before any
    // destination gets a character, and line ends in the file are dropped before the fallback
    // count, so they never use it up.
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
        case Dest::Text:
          textRun();
          break;
        case Dest::Skip:
        case Dest::ListTable:
        case Dest::ListOverride:
        case Dest::Pn:
          skipRun();
          break;
        case Dest::Pict:
          pictureRun();
          break;
        case Dest::FontTable:
          ++p_;
          // A semicolon ends the entry. The name is gathered as bytes, since its code page is
          // known for certain only when the entry is complete.
          if (ch == ';')
            commitFont();
          else
            fontName_.append(static_cast<unsigned char>(ch));
          break;
        case Dest::ColorTable:
          ++p_;
          if (ch == ';') commitColor();
          break;
        case Dest::FieldInst:
          ++p_;
          fieldChar(cp1252ToUnicode(static_cast<unsigned char>(ch)));
          break;
        case Dest::LevelText:
          ++p_;
          if (ch != ';') levelTextChar(cp1252ToUnicode(static_cast<unsigned char>(ch)));
          break;
      }
    }
  }

  // Returns false when the document's outermost group has closed.
  bool popGroup() {
    // An entry whose group closes without a semicolon still counts; a name already committed has
    // been cleared and is not entered twice.
    if (st_.dest == Dest::FontTable && !fontName_.isEmpty()) commitFont();
    // This brace closes a group that pushed no state, so the current state stays as it is.
    if (overflow_ > 0) {
      --overflow_;
      return true;
    }
    // A stray closing brace before the document has begun is passed over.
    if (stack_.empty()) return !started_;
    const Dest was = st_.dest;
    st_ = std::move(stack_.back());
    stack_.pop_back();
    // The destination before and after the pop tells that a picture has just ended, while groups
    // nested inside it change nothing. By now st_ is the surrounding state, which finishPicture()
    // needs to place the object character in the right formatting.
    if (was == Dest::Text && st_.dest != Dest::Text) flushRun(*seg_);
    if (was == Dest::Pict && st_.dest != Dest::Pict) finishPicture();
    return !(started_ && stack_.empty());
  }

  // Plain bytes of text, taken as a run until the next special character.
  void textRun() {
    // The second byte may look like an ASCII letter. It must join the lead byte in pendingBytes_,
    // so it is taken alone before the scan for plain text below.
    if (trailExpected_) {
      // the second byte of a double-byte character, given as it is
      const unsigned char c = static_cast<unsigned char>(*p_++);
      addByte(c);
      return;
    }
    // Most of a document's bytes pass through this loop; a local pointer keeps it in a
    // register.
    static constexpr auto kPlain = [] {
      std::array<bool, 256> plain{};
      for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '\\' && c != '{' && c != '}';
      return plain;
    }();
    const char* s = p_;
    const char* q = p_;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a byte below 0x20 or from 0x80 up (negative as a signed
    // byte), a backslash or a brace ends the run.
    const __m128i space = _mm_set1_epi8(0x20), backslash = _mm_set1_epi8('\\'),
                  open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
    // A load reads 16 bytes, so it is done while that many remain; the loop after this one takes
    // the tail byte by byte.
    while (end_ - q >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, backslash)),
                       _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
      // Bit n of the mask stands for byte n, so counting the trailing zeros gives the number of
      // plain bytes ahead of the first special one. A mask with bits 3 and 5 set moves q on by 3.
      const int mask = _mm_movemask_epi8(special);
      if (mask) {
        q += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      q += 16;
    }
#endif
    while (q < end_ && kPlain[static_cast<unsigned char>(*q)]) ++q;
    p_ = q;
    if (p_ > s) {
      // Bytes waiting for decoding come earlier in the text than this run, so they go in first.
      // The run itself is pure ASCII and needs no decoding.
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
    // The backslash, from which a picture's group is copied when it is kept as it came.
    const char* wordStart = p_ - 1;
    const char* nameStart = p_;
    while (p_ < end_ && isAsciiLetter(*p_)) ++p_;
    // The scan has passed the whole word, so cutting the name affects just the lookup. Overlong
    // names match nothing and come out as Unknown.
    std::string_view name(nameStart, std::min<std::size_t>(p_ - nameStart, 32));
    bool hasParam = false;
    long long param = 0;
    bool negative = false;
    // A minus sign is part of the word when a digit follows; otherwise it is left in place as
    // text.
    if (p_ < end_ && *p_ == '-' && p_ + 1 < end_ && isDigit(p_[1])) {
      negative = true;
      ++p_;
    }
    while (p_ < end_ && isDigit(*p_)) {
      hasParam = true;
      // Digits beyond the limit are read but no longer counted. The value is below 1000000000
      // before the multiplication, so it stays far inside a long long.
      if (param < kParamLimit) param = param * 10 + (*p_ - '0');
      ++p_;
    }
    if (param > kParamLimit) param = kParamLimit;
    if (negative) param = -param;
    // One space ends the word and is not text; a second one would be.
    if (p_ < end_ && *p_ == ' ') ++p_;

    if (skipChars_ > 0) {
      --skipChars_;
      // Even a skipped \bin must step over its data, or those bytes would be read as RTF.
      if (name == "bin") skipBinary(hasParam ? param : 0);
      return;
    }
    const Kw kw = keywordOf(name);
    if (kw != Kw::Bin && kw != Kw::U) flushBytes();
    // In a skipped group just the length of binary data matters, as it may contain braces that
    // would upset the nesting.
    if (st_.dest == Dest::Skip) {
      starPending_ = false;
      if (kw == Kw::Bin) skipBinary(hasParam ? param : 0);
      return;
    }
    // After \* an unknown destination may be ignored with all its content, so any word not listed
    // here turns the rest of the group into Skip.
    if (starPending_) {
      starPending_ = false;
      // Of the destinations other readers may ignore, these hold what the document shows.
      switch (kw) {
        case Kw::FldInst:
        case Kw::FldRslt:
        case Kw::Pn:
        case Kw::Shppict:
        case Kw::NestTableProps:
        case Kw::ListTable:
        case Kw::ListOverrideTable:
          break;
        default:
          st_.dest = Dest::Skip;
          return;
      }
    }
    if (st_.dest == Dest::Pict) {
      // Only the picture's own words count inside it: the group may be written back as
      // it came, and nothing in it may change how the rest of the document reads.
      switch (kw) {
        case Kw::Bin:
        case Kw::PngBlip:
        case Kw::JpegBlip:
        case Kw::OtherBlip:
        case Kw::PicW:
        case Kw::PicH:
        case Kw::PicWGoal:
        case Kw::PicHGoal:
        case Kw::PicScaleX:
        case Kw::PicScaleY:
          handle(kw, hasParam, static_cast<int>(param));
          break;
        default:
          break;
      }
      return;
    }
    // A picture counts where text is being read. Inside the font table, a list definition or a
    // field instruction, its data is walked over.
    if (kw == Kw::Pict) {
      if (st_.dest == Dest::Text)
        startPicture(wordStart);
      else if (st_.dest != Dest::Pict)
        st_.dest = Dest::Skip;
      return;
    }
    handle(kw, hasParam, static_cast<int>(param));
  }

  void controlSymbol(char c) {
    // Handled ahead of the flushBytes() further down, so that the two halves of a double-byte
    // character written as two escapes stay together in pendingBytes_.
    if (c == '\'') {
      int value = 0, digits = 0;
      while (digits < 2 && p_ < end_ && hexValue(*p_) >= 0) {
        value = value * 16 + hexValue(*p_);
        ++p_;
        ++digits;
      }
      // The digits have been consumed by now, so the escape counts as one fallback character and
      // leaves nothing behind.
      if (skipChars_ > 0) {
        --skipChars_;
        return;
      }
      if (digits == 0) return;
      switch (st_.dest) {
        case Dest::Text:
          addByte(static_cast<unsigned char>(value));
          break;
        case Dest::FontTable:
          fontName_.append(static_cast<char>(value));
          break;
        case Dest::FieldInst:
          fieldChar(cp1252ToUnicode(static_cast<unsigned char>(value)));
          break;
        case Dest::LevelText:
          levelTextChar(cp1252ToUnicode(static_cast<unsigned char>(value)));
          break;
        default:
          break;
      }
      return;
    }
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    flushBytes();
    if (c == '*') {
      // Takes effect at the next control word, and a closing brace cancels it.
      starPending_ = true;
      return;
    }
    if (st_.dest == Dest::FontTable && (c == '\\' || c == '{' || c == '}')) {
      fontName_.append(c);
      return;
    }
    if (st_.dest == Dest::FieldInst && (c == '\\' || c == '{' || c == '}')) {
      fieldChar(QChar(char16_t(c)));
      return;
    }
    // The symbols below stand for text, so outside a text destination they are dropped.
    if (st_.dest != Dest::Text) return;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        appendChar(char16_t(c));
        break;
      case '~':
        appendChar(u'\u00A0');
        break;
      case '_':
        appendChar(u'\u2011');
        break;
      // A backslash before a line end is another way to write \par.
      case '\r':
      case '\n':
        endParagraph();
        break;
      default:
        break;  // \- optional hyphen, \| \: and the rest carry no text
    }
  }

  void handle(Kw kw, bool hasParam, int param) {
    // Toggles such as \b are on when they have no number or any number but 0: \b and \b1 switch
    // on, \b0 switches off.
    const bool on = !hasParam || param != 0;
    CharProps& c = st_.c;
    ParProps& p = st_.p;
    const Dest dest = st_.dest;
    switch (kw) {
      case Kw::Unknown:
      case Kw::Rtf:
      case Kw::Shppict:
      case Kw::Pict:
        break;
      case Kw::Bin:
        if (dest == Dest::Pict)
          pictureBinary(hasParam ? param : 0);
        else
          skipBinary(hasParam ? param : 0);
        break;
      case Kw::Ansi:
        docCodePage_ = 1252;
        break;
      case Kw::Mac:
        docCodePage_ = 10000;
        break;
      case Kw::Pc:
        docCodePage_ = 437;
        break;
      case Kw::Pca:
        docCodePage_ = 850;
        break;
      case Kw::AnsiCpg:
        if (param > 0 && param < 65536) docCodePage_ = param;
        break;
      case Kw::Deff:
        defaultFont_ = param;
        break;
      case Kw::FontTable:
        st_.dest = Dest::FontTable;
        fontName_.clear();
        break;
      case Kw::ColorTable:
        st_.dest = Dest::ColorTable;
        resetColor();
        break;
      case Kw::SkipDest:
        // The setting lasts until the group closes and popGroup() brings back the outer
        // destination.
        st_.dest = Dest::Skip;
        break;
      case Kw::F:
        // In the font table \f opens an entry, so what is left of an earlier one is dropped;
        // elsewhere it selects a font.
        if (dest == Dest::FontTable) {
          fontNumber_ = param;
          fontCodePage_ = 0;
          fontName_.clear();
        } else {
          c.font = param;
        }
        break;
      case Kw::Fcharset:
        if (dest == Dest::FontTable) fontCodePage_ = codePageOfCharset(param);
        break;
      case Kw::Cpg:
        if (dest == Dest::FontTable && param > 0 && param < 65536) fontCodePage_ = param;
        break;
      case Kw::Red:
        red_ = clampInt(param, 0, 255);
        colorGiven_ = true;
        break;
      case Kw::Green:
        green_ = clampInt(param, 0, 255);
        colorGiven_ = true;
        break;
      case Kw::Blue:
        blue_ = clampInt(param, 0, 255);
        colorGiven_ = true;
        break;
      case Kw::Plain:
        // The link survives \plain because it comes from the field around the text, not from its
        // formatting.
        c = CharProps{.link = c.link};
        break;
      case Kw::Fs:
        // A missing or zero size falls back to 24 half-points. Otherwise the value is held between
        // 1 and 1638 points.
        c.halfPoints = (hasParam && param > 0) ? clampInt(param, 2, 3276) : 24;
        break;
      case Kw::Cf:
        c.color = std::max(0, param);
        break;
      case Kw::Highlight:
      case Kw::Chcbpat:
        c.background = std::max(0, param);
        break;
      case Kw::B:
        c.bold = on;
        break;
      case Kw::I:
        c.italic = on;
        break;
      case Kw::Ul:
        c.underline = on;
        break;
      case Kw::UlNone:
        c.underline = false;
        break;
      case Kw::Strike:
        c.strike = on;
        break;
      case Kw::Sub:
        c.vert = on ? -1 : 0;
        break;
      case Kw::Super:
        c.vert = on ? 1 : 0;
        break;
      case Kw::NoSuperSub:
        c.vert = 0;
        break;
      case Kw::Up:
        c.vert = (!hasParam || param > 0) ? 1 : 0;
        break;
      case Kw::Dn:
        c.vert = (!hasParam || param > 0) ? -1 : 0;
        break;
      case Kw::Pard:
        // Table membership, nesting level and list numbers are part of ParProps, so they are reset
        // as well, and text after \pard can leave a table without further words.
        p = ParProps();
        if (dest == Dest::Text && seg_->needNewBlock) seg_->pardAfterPar = true;
        break;
      case Kw::Ql:
        p.align = 0;
        break;
      case Kw::Qc:
        p.align = 1;
        break;
      case Kw::Qr:
        p.align = 2;
        break;
      case Kw::Qj:
        p.align = 3;
        break;
      case Kw::Li:
        p.li = clampInt(param, -kMaxTwips, kMaxTwips);
        break;
      case Kw::Ri:
        p.ri = clampInt(param, -kMaxTwips, kMaxTwips);
        break;
      case Kw::Fi:
        p.fi = clampInt(param, -kMaxTwips, kMaxTwips);
        break;
      case Kw::Sb:
        p.sb = clampInt(param, 0, kMaxTwips);
        break;
      case Kw::Sa:
        p.sa = clampInt(param, 0, kMaxTwips);
        break;
      case Kw::Sl:
        p.sl = clampInt(param, -kMaxTwips, kMaxTwips);
        break;
      case Kw::SlMult:
        p.slmult = on;
        break;
      case Kw::Tx:
        if (p.tabs.size() < kMaxTabs && param >= 0) {
          // 15 twips make a pixel at 96 to the inch, so \tx1440 becomes 96. All distances handed
          // to Qt are converted in this way.
          const qreal pos = std::min(param, kMaxTwips) / 15.0;
          p.tabs.append(
              QTextOption::Tab(pos, p.nextTabType,
                               p.nextTabType == QTextOption::DelimiterTab ? QChar(u'.') : QChar()));
        }
        // A kind such as \tqr applies to the next stop alone, and is used up even when that stop
        // is dropped.
        p.nextTabType = QTextOption::LeftTab;
        break;
      case Kw::Tqr:
        p.nextTabType = QTextOption::RightTab;
        break;
      case Kw::Tqc:
        p.nextTabType = QTextOption::CenterTab;
        break;
      case Kw::Tqdec:
        p.nextTabType = QTextOption::DelimiterTab;
        break;
      case Kw::Cbpat:
        p.shading = std::max(0, param);
        break;
      case Kw::RtlPar:
        p.rtl = true;
        break;
      case Kw::LtrPar:
        p.rtl = false;
        break;
      case Kw::PageBb:
        p.pageBreakBefore = on;
        break;
      case Kw::Par:
        endParagraph();
        break;
      case Kw::Page:
        pageBreak();
        break;
      case Kw::Line:
        appendChar(QChar::LineSeparator);
        break;
      case Kw::Tab:
        appendChar(u'\t');
        break;
      case Kw::Emdash:
        appendChar(u'\u2014');
        break;
      case Kw::Endash:
        appendChar(u'\u2013');
        break;
      case Kw::Bullet:
        appendChar(u'\u2022');
        break;
      case Kw::Lquote:
        appendChar(u'\u2018');
        break;
      case Kw::Rquote:
        appendChar(u'\u2019');
        break;
      case Kw::Ldblquote:
        appendChar(u'\u201C');
        break;
      case Kw::Rdblquote:
        appendChar(u'\u201D');
        break;
      case Kw::Emspace:
        appendChar(u'\u2003');
        break;
      case Kw::Enspace:
        appendChar(u'\u2002');
        break;
      case Kw::U:
        unicodeChar(param);
        break;
      case Kw::Uc:
        st_.uc = clampInt(param, 0, 16);
        break;
      case Kw::PaperW:
        page_.width = clampInt(param, 1440, kMaxTwips);
        // Tells publishTables() that the document named page sizes at all; without it the caller's
        // page layout is left alone.
        pageGiven_ = true;
        break;
      case Kw::PaperH:
        page_.height = clampInt(param, 1440, kMaxTwips);
        pageGiven_ = true;
        break;
      case Kw::MargL:
        page_.left = clampInt(param, 0, kMaxTwips);
        pageGiven_ = true;
        break;
      case Kw::MargR:
        page_.right = clampInt(param, 0, kMaxTwips);
        pageGiven_ = true;
        break;
      case Kw::MargT:
        page_.top = clampInt(param, 0, kMaxTwips);
        pageGiven_ = true;
        break;
      case Kw::MargB:
        page_.bottom = clampInt(param, 0, kMaxTwips);
        pageGiven_ = true;
        break;

      // fields
      case Kw::Field:
        if (dest == Dest::Text) fieldInst_.clear();
        break;
      case Kw::FldInst:
        if (dest == Dest::Text) {
          // The instruction is gathered here while its group lasts, and \fldrslt, which follows
          // it, turns it into the link of the field's visible text.
          st_.dest = Dest::FieldInst;
          fieldInst_.clear();
        }
        break;
      case Kw::FldRslt:
        if (dest == Dest::Text) fieldResult();
        break;

      // pictures
      case Kw::PngBlip:
        if (dest == Dest::Pict) pict_.kind = PictureKind::Png;
        break;
      case Kw::JpegBlip:
        if (dest == Dest::Pict) pict_.kind = PictureKind::Jpeg;
        break;
      case Kw::OtherBlip:
        if (dest == Dest::Pict) pict_.otherKind = true;
        break;
      case Kw::PicW:
        // The picture sizes need no test of the destination: startPicture() clears them, so a
        // value met outside a picture is forgotten.
        pict_.picw = clampInt(param, 0, kMaxTwips);
        break;
      case Kw::PicH:
        pict_.pich = clampInt(param, 0, kMaxTwips);
        break;
      case Kw::PicWGoal:
        pict_.goalw = clampInt(param, 0, kMaxTwips);
        break;
      case Kw::PicHGoal:
        pict_.goalh = clampInt(param, 0, kMaxTwips);
        break;
      case Kw::PicScaleX:
        pict_.scalex = clampInt(param, 1, 10000);
        break;
      case Kw::PicScaleY:
        pict_.scaley = clampInt(param, 1, 10000);
        break;

      // tables
      case Kw::Intbl:
        p.inTable = on;
        break;
      case Kw::Itap:
        p.itap = clampInt(param, 0, kMaxTableDepth);
        break;
      case Kw::Trowd:
        // Starts the row's edges afresh. A row that comes without \trowd keeps the edges of the
        // row before it, since endRow() copies them and leaves them here.
        if (dest == Dest::Text) rowDefinition().clear();
        break;
      case Kw::Cellx:
        if (dest == Dest::Text && rowDefinition().size() < kMaxColumns)
          rowDefinition().push_back(clampInt(param, -kMaxTwips, kMaxTwips));
        break;
      case Kw::Cell:
        endCell(false);
        break;
      case Kw::NestCell:
        endCell(true);
        break;
      case Kw::Row:
        endRow(false);
        break;
      case Kw::NestRow:
        endRow(true);
        break;
      case Kw::NestTableProps:
        // Part of the group's state, so \trowd and \cellx address the nested table just until that
        // group closes.
        st_.nestProps = true;
        break;

      // lists
      case Kw::ListTable:
        if (dest == Dest::Text) st_.dest = Dest::ListTable;
        break;
      case Kw::ListOverrideTable:
        if (dest == Dest::Text) st_.dest = Dest::ListOverride;
        break;
      case Kw::List:
        if (dest == Dest::ListTable) {
          // Level words come before the list's id, so they fill pendingList_ until \listid says
          // where it belongs.
          pendingList_ = ListDef();
          listId_ = 0;
          listLevel_ = -1;
        }
        break;
      case Kw::ListLevel:
        // Levels are numbered by their order of appearance, from 0; those past the ninth overwrite
        // the ninth.
        if (dest == Dest::ListTable) listLevel_ = std::min(listLevel_ + 1, kMaxListLevels - 1);
        break;
      case Kw::LevelNfc:
        if (dest == Dest::ListTable && listLevel_ >= 0)
          currentList().levels[listLevel_].nfc = param;
        break;
      case Kw::LevelStartAt:
        if (dest == Dest::ListTable && listLevel_ >= 0)
          currentList().levels[listLevel_].start = clampInt(param, 0, 32767);
        break;
      case Kw::LevelText:
        if (dest == Dest::ListTable && listLevel_ >= 0) {
          st_.dest = Dest::LevelText;
          // The level text begins with a length character, which levelTextChar() must tell from
          // the text itself by counting.
          levelTextChars_ = 0;
        } else if (dest != Dest::Text) {
          st_.dest = Dest::Skip;
        }
        break;
      case Kw::ListId:
        if (dest == Dest::ListTable && listDefs_.size() < kMaxTableEntries) {
          // Stored under its id from here on. Level words that follow the id reach the stored copy
          // through currentList().
          listDefs_[param] = pendingList_;
          listId_ = param;
        } else if (dest == Dest::ListOverride) {
          overrideListId_ = param;
        }
        break;
      case Kw::ListOverride:
        if (dest == Dest::ListOverride) overrideListId_ = 0;
        break;
      case Kw::Ls:
        // Inside the override table \ls closes an entry, linking its number to the list id read
        // before it; in text it puts the paragraph into that list.
        if (dest == Dest::ListOverride) {
          if (overrides_.size() < kMaxTableEntries) overrides_[param] = overrideListId_;
        } else {
          p.ls = std::max(0, param);
        }
        break;
      case Kw::Ilvl:
        p.ilvl = clampInt(param, 0, kMaxListLevels - 1);
        break;
      case Kw::Pn:
        if (dest == Dest::Text) st_.dest = Dest::Pn;
        break;
      case Kw::PnLvl:
        if (dest == Dest::Pn)
          numbering([&](ParProps& q) {
            q.pnLevel = clampInt(param, 1, kMaxListLevels);
            // A level without a style is decimal, unless a style word has come first.
            if (!q.pnKind) q.pnKind = QTextListFormat::ListDecimal;
          });
        break;
      case Kw::PnLvlBlt:
        if (dest == Dest::Pn)
          numbering([](ParProps& q) {
            q.pnLevel = 1;
            q.pnKind = QTextListFormat::ListDisc;
          });
        break;
      case Kw::PnLvlBody:
        if (dest == Dest::Pn)
          numbering([](ParProps& q) {
            q.pnLevel = 1;
            if (!q.pnKind || q.pnKind == QTextListFormat::ListDisc)
              q.pnKind = QTextListFormat::ListDecimal;
          });
        break;
      case Kw::PnLvlCont:
        if (dest == Dest::Pn) numbering([](ParProps& q) { q.pnLevel = q.pnKind = 0; });
        break;
      case Kw::PnDec:
        numberStyle(QTextListFormat::ListDecimal);
        break;
      case Kw::PnUcltr:
        numberStyle(QTextListFormat::ListUpperAlpha);
        break;
      case Kw::PnLcltr:
        numberStyle(QTextListFormat::ListLowerAlpha);
        break;
      case Kw::PnUcrm:
        numberStyle(QTextListFormat::ListUpperRoman);
        break;
      case Kw::PnLcrm:
        numberStyle(QTextListFormat::ListLowerRoman);
        break;
      case Kw::PnStart:
        if (dest == Dest::Pn)
          numbering([&](ParProps& q) { q.pnStart = clampInt(param, 0, 32767); });
        break;
    }
  }

  // Takes the escape's value as signed 16-bit, as RTF writes it: -10179 becomes 55357, the high
  // surrogate 0xD83D. Values outside both the signed and the unsigned range read as U+FFFD.
  void unicodeChar(int param) {
    if (param < -32768 || param > 65535) param = 0xFFFD;
    if (param < 0) param += 65536;
    const char16_t ch = static_cast<char16_t>(param);
    // Set before any return below, because the fallback characters follow the escape in every
    // destination.
    skipChars_ = st_.uc;
    if (st_.dest == Dest::FontTable) {
      fontUnicode_ = true;
      fontName_.append(QString(QChar(ch)).toUtf8());
      return;
    }
    if (st_.dest == Dest::FieldInst) {
      fieldChar(QChar(ch));
      return;
    }
    if (st_.dest == Dest::LevelText) {
      levelTextChar(QChar(ch));
      return;
    }
    if (st_.dest != Dest::Text) return;
    flushBytes();
    // Characters beyond the first 65536 come as two escapes. The high half waits here, with the
    // fallback between the two skipped by then, so that -10179 and -8704 together give U+1F600. A
    // half without its partner becomes U+FFFD.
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
    // that no \\par made, and object marks stand only for the pictures read.
    if ((ch < 0x20 && ch != u'\t') || ch == 0x2029 || ch == 0xFDD0 || ch == 0xFDD1 ||
        ch == QChar::ObjectReplacementCharacter)
      return;
    appendChar(ch);
  }

  void skipBinary(long long n) {
    // A length beyond the data stops at its end, and a negative one moves nothing.
    const long long left = end_ - p_;
    p_ += std::clamp<long long>(n, 0, left);
  }

  // --- text ---------------------------------------------------------------------------

  int codePageFor(int font) const {
    const auto it = fonts_.find(font < 0 ? defaultFont_ : font);
    if (it != fonts_.end() && it->second.codePage) return it->second.codePage;
    return docCodePage_;
  }

  // Tells whether a byte opens a double-byte character in the East Asian code pages; the others
  // have single bytes throughout.
  static bool isLeadByte(int codePage, unsigned char b) {
    switch (codePage) {
      case 932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
      case 936:
      case 949:
      case 950:
        return b >= 0x81 && b <= 0xFE;
      default:
        return false;
    }
  }

  // Collects text bytes that need decoding. Bytes in 1252 stand for themselves and go straight to
  // the text. The rest wait, because a double-byte character may come in two calls and because
  // decoding a whole stretch at once is cheaper.
  void addByte(unsigned char b) {
    if (b < 0x20) {
      // escaped control characters carry no text, but an escaped tab is a tab
      flushBytes();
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
    // Alternates within a pair: in code page 932 the byte 0x83 sets it and the byte after it
    // clears it, even when that one lies in the range of lead bytes too.
    trailExpected_ = !trailExpected_ && isLeadByte(cp, b);
  }

  void flushBytes() {
    // Cleared before the early return, so that whatever interrupts the text also ends the wait for
    // a second byte.
    trailExpected_ = false;
    if (pendingBytes_.isEmpty()) return;
    QString s = decodeCodePage(pendingCodePage_, pendingBytes_);
    pendingBytes_.clear();
    // Of everything the reader appends, only text decoded from another code page could
    // hold characters that an insertion turns into paragraph ends.
    if (textOnly_) asInserted(s);
    appendText(s);
  }

  void appendChar(QChar ch) { appendText(QStringView(&ch, 1)); }

  // The nesting level asked for by the current paragraph: \itap when given, else 1 for \intbl. The
  // tables actually open may differ until syncTables() has run.
  int tableLevel() const {
    if (st_.p.itap > 0) return st_.p.itap;
    return st_.p.inTable ? 1 : 0;
  }

  template <typename Text>
  void appendText(Text s) {
    // The gate for all text: whatever a caller sends while another destination is active is
    // dropped here.
    if (st_.dest != Dest::Text) return;
    if (highSurrogate_) {
      // a high surrogate that no low one followed
      highSurrogate_ = 0;
      appendText(QStringView(u"\uFFFD"));
    }
    // Tables open and close when text arrives, not when \intbl or \pard is read, as those words
    // just state what the next paragraph belongs to. The segment is taken after this call, which
    // may change it.
    if (tableLevel() != static_cast<int>(open_.size())) syncTables(tableLevel());
    Segment& g = *seg_;
    if (g.needNewBlock) {
      flushRun(g);
      g.text.append(QChar::ParagraphSeparator);
      ++g.blockIndex;
      g.needNewBlock = false;
      g.pardAfterPar = false;
    }
    // Formatting is compared when text comes, so words that cancel each other out before any text,
    // such as \b\b0, split no run.
    if (!(g.runProps == st_.c)) {
      flushRun(g);
      g.runProps = st_.c;
    }
    g.runText.append(s);
    g.hadText = true;
  }

  void flushRun(Segment& g) {
    if (g.runText.isEmpty()) return;
    // Comes before the append, since the length of the text at this point is the start of the run.
    if (!textOnly_) g.runs.push_back(Run{g.text.size(), g.runText.size(), slotFor(g.runProps)});
    g.text.append(g.runText);
    g.runText.truncate(0);  // keeps the buffer for the next run
  }

  void endParagraph() {
    if (st_.dest != Dest::Text) return;
    syncTables(tableLevel());
    Segment& g = *seg_;
    flushRun(g);
    // The separator owed by the paragraph before must be written even when this one is empty. In
    // "a\par\par b" the second mark writes it and owes another, which gives three paragraphs with
    // the middle one empty.
    if (g.needNewBlock) {
      g.text.append(QChar::ParagraphSeparator);
      ++g.blockIndex;
      g.needNewBlock = false;
      g.pardAfterPar = false;
    }
    finishParagraph(g);
    g.needNewBlock = true;
    g.hadText = true;
  }

  // The properties in force when a paragraph ends are the paragraph's.
  void finishParagraph(Segment& g) {
    if (textOnly_) return;
    // A gap can arise when earlier paragraphs were not finished here; they get default properties.
    if (g.paras.size() <= g.blockIndex) g.paras.resize(g.blockIndex + 1);
    ParProps& p = g.paras[g.blockIndex];
    p = st_.p;
    if (pageBreakNext_) {
      p.pageBreakBefore = true;
      pageBreakNext_ = false;
    }
  }

  // The end of a flow's text: its last paragraph ends without a paragraph mark.
  void finishFlow(Segment& g) {
    flushRun(g);
    if (!g.needNewBlock && g.hadText) finishParagraph(g);
  }

  // A page break ends the paragraph it is in; the next one starts on a new page.
  void pageBreak() {
    if (st_.dest != Dest::Text) return;
    // Just after a paragraph mark there is nothing to end, so the break waits for the next
    // paragraph without making an empty one.
    if (seg_->hadText && !seg_->needNewBlock) endParagraph();
    pageBreakNext_ = true;
  }

  // Gives each distinct formatting one number, so that the document needs one QTextCharFormat for
  // it however many runs use it. The slot used last is tried first, which saves the hash when
  // neighbouring runs agree.
  int slotFor(const CharProps& c) {
    if (lastSlot_ >= 0 && slots_[lastSlot_] == c) return lastSlot_;
    const auto [it, added] = slotIndex_.try_emplace(c, static_cast<int>(slots_.size()));
    if (added) slots_.push_back(c);
    return lastSlot_ = it->second;
  }

  // --- fields -------------------------------------------------------------------------

  void fieldChar(QChar ch) {
    if (fieldInst_.size() < kMaxFieldInstruction) fieldInst_.append(ch);
  }

  // The address of a HYPERLINK field: its first argument that is not a switch; \l names a
  // place in the document.
  static QString hyperlinkTarget(const QString& instruction) {
    const QString inst = instruction.trimmed();
    if (!inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return {};
    QStringList args;
    const qsizetype n = inst.size();
    // Starts behind the nine letters of HYPERLINK. Arguments are split at spaces unless quoted,
    // and typographic quotes count as quotes.
    for (qsizetype i = 9; i < n;) {
      while (i < n && inst[i].isSpace()) ++i;
      if (i >= n) break;
      QString arg;
      if (inst[i] == u'"' || inst[i] == u'\u201C') {
        ++i;
        while (i < n && inst[i] != u'"' && inst[i] != u'\u201D') {
          // a backslash in quotes stands for itself, doubled or not
          if (inst[i] == u'\\' && i + 1 < n && inst[i + 1] == u'\\') ++i;
          arg.append(inst[i++]);
        }
        ++i;
      } else {
        while (i < n && !inst[i].isSpace()) arg.append(inst[i++]);
      }
      args.append(arg);
    }
    QString address, place;
    for (qsizetype i = 0; i < args.size(); ++i) {
      const QString& a = args[i];
      if (a.size() == 2 && a[0] == u'\\') {
        const QChar sw = a[1].toLower();
        // \l, \o and \t take an argument. It must be stepped over, or a tooltip or frame name
        // would pass for the address. The instruction HYPERLINK "a.htm" \l "top" gives a.htm#top,
        // and one with \l alone gives #top.
        if ((sw == u'l' || sw == u'o' || sw == u't') && i + 1 < args.size()) {
          if (sw == u'l') place = args[i + 1];
          ++i;
        }
        continue;
      }
      if (address.isEmpty()) address = a;
    }
    if (!place.isEmpty()) address += u'#' + place;
    return address;
  }

  // Called in the group of the field's result, so the link set here ends with that group. A field
  // that is not a hyperlink, or has no target, keeps its result as plain text.
  void fieldResult() {
    const QString target = hyperlinkTarget(fieldInst_);
    fieldInst_.clear();
    if (target.isEmpty() || links_.size() >= kMaxLinks) return;
    links_.push_back(target);
    st_.c.link = static_cast<int>(links_.size());
  }

  // --- pictures -----------------------------------------------------------------------

  void startPicture(const char* wordStart) {
    st_.dest = Dest::Pict;
    pict_ = PictureProps();
    pict_.start = wordStart;
  }

  // Hex digits up to the next control word or group; everything else between them is
  // layout. The run is measured first so that its bytes go in with one allocation.
  void pictureRun() {
    PictureProps& pc = pict_;
    const char* s = p_;
    while (p_ < end_ && *p_ != '\\' && *p_ != '{' && *p_ != '}') ++p_;
    // Two digits make a byte. The one more is for a digit left over from the run before: with one
    // waiting, three characters can complete two bytes, and 3 / 2 + 1 is 2.
    const qsizetype room = std::min<qsizetype>((p_ - s) / 2 + 1, kMaxPictureBytes - pc.data.size());
    if (room <= 0) {
      pc.tooBig = pc.tooBig || p_ > s;
      return;
    }
    const qsizetype old = pc.data.size();
    pc.data.resize(old + room);
    char* d = pc.data.data() + old;
    char* const limit = d + room;
    int nibble = pc.nibble;
    for (const char* q = s; q < p_; ++q) {
      const int v = kHex[static_cast<unsigned char>(*q)];
      // Spaces, line ends and any other characters between the digits are passed over without
      // breaking a pair.
      if (v < 0) continue;
      if (nibble < 0) {
        nibble = v;
        continue;
      }
      // The room covers all digits of the run unless the size limit cut it, so getting here means
      // that the picture is too big.
      if (d == limit) {
        pc.tooBig = true;
        break;
      }
      *d++ = static_cast<char>(nibble << 4 | v);
      nibble = -1;
    }
    pc.nibble = nibble;
    // Gives back the part of the estimate that the run did not fill.
    pc.data.truncate(d - pc.data.data());
  }

  void pictureBinary(long long n) {
    const long long count = std::clamp<long long>(n, 0, end_ - p_);
    if (pict_.data.size() + count <= kMaxPictureBytes)
      pict_.data.append(p_, static_cast<qsizetype>(count));
    else
      pict_.tooBig = true;
    // Moves on even when the data is refused, so that binary bytes are never read as RTF.
    p_ += count;
  }

  // At the end of the picture's group, with the state of the group around it.
  void finishPicture() {
    PictureProps& pc = pict_;
    // A picture that is refused leaves no object character. The tests come before the branch for
    // plain text, so that both modes refuse the same pictures and the two texts agree.
    if (st_.dest != Dest::Text || pc.tooBig || pictures_.size() >= kMaxPictures) return;
    if (textOnly_) {
      // every picture read stands in the text as its object character
      pictures_.emplace_back();
      pc = PictureProps();
      appendChar(QChar::ObjectReplacementCharacter);
      return;
    }
    Picture pic;
    QSize size;
    if (!pc.data.isEmpty()) {
      QBuffer buffer(&pc.data);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      // The kind is judged by the data and not by the \pngblip or \jpegblip word. Reading the size
      // takes no full decoding.
      const QByteArray format = reader.format();
      size = reader.size();
      if ((format == "png" || format == "jpeg") && size.isValid() &&
          size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide)
        pic.kind = format == "png" ? PictureKind::Png : PictureKind::Jpeg;
    }
    // The shown size: the goal size in twips when given, else the picture's own.
    qreal w = pc.goalw / 15.0, h = pc.goalh / 15.0;
    if (pic.kind != PictureKind::Unknown) {
      if (w <= 0) w = size.width();
      if (h <= 0) h = size.height();
      pic.data = std::move(pc.data);
    } else {
      // picw and pich of a metafile are hundredths of a millimetre
      if (w <= 0) w = pc.picw * 1440.0 / 2540.0 / 15.0;
      if (h <= 0) h = pc.pich * 1440.0 / 2540.0 / 15.0;
      if (w <= 0) w = 32;
      if (h <= 0) h = 32;
      pic.raw.reserve((p_ - pc.start) + 1);
      // The input pointer is already past the closing brace, so the copy runs from \pict to that
      // brace; the opening one is put back in front.
      pic.raw.append('{').append(pc.start, p_ - pc.start);
    }
    pic.width = std::clamp(w * pc.scalex / 100.0, 1.0, qreal(kMaxPictureSide));
    pic.height = std::clamp(h * pc.scaley / 100.0, 1.0, qreal(kMaxPictureSide));
    pictures_.push_back(std::move(pic));
    pc = PictureProps();

    appendChar(QChar::ObjectReplacementCharacter);
    Segment& g = *seg_;
    // Taken after appendChar(), which may have opened or closed a table and so changed the
    // segment. The object character is now the last one of the pending run, hence the sum less
    // one.
    g.pictures.push_back(PictureRef{g.text.size() + g.runText.size() - 1,
                                    static_cast<int>(pictures_.size() - 1), slotFor(st_.c)});
  }

  // --- tables -------------------------------------------------------------------------

  std::vector<int>& rowDefinition() {
    const int level =
        st_.nestProps ? std::clamp(static_cast<int>(open_.size()), 2, kMaxTableDepth) : 1;
    return rowDefs_[level];
  }

  // Brings the open tables to the level a paragraph asks for. At the limit on cells it opens none,
  // so callers must still look whether a table is open afterwards.
  void syncTables(int level) {
    level = std::min(level, kMaxTableDepth);
    while (static_cast<int>(open_.size()) > level) closeTable();
    while (static_cast<int>(open_.size()) < level && cellCount_ < kMaxTableCells) openTable();
  }

  // Ends the current stretch of text with a link to the new table and moves reading into the first
  // cell. The parent flow is noted first, since enterFlow() replaces it.
  void openTable() {
    Segment& g = *seg_;
    flushRun(g);
    if (!g.needNewBlock && g.hadText) finishParagraph(g);
    g.tableAfter = static_cast<int>(tables_.size());
    tables_.emplace_back();
    flows_.emplace_back();
    open_.push_back(OpenTable{g.tableAfter, curFlow_, static_cast<int>(flows_.size() - 1)});
    enterFlow(open_.back().cell);
  }

  void enterFlow(int flow) {
    curFlow_ = flow;
    seg_ = &flows_[flow].segs.back();
  }

  // Ends the cell being read when it holds anything; a cell mark ends it even when empty.
  void finishCell(bool always) {
    OpenTable& o = open_.back();
    if (!always && flows_[o.cell].empty()) return;
    Segment& g = *seg_;
    // "x\par\pard\cell" makes a cell with an empty second paragraph, while "x\par\cell" makes a
    // cell with one.
    if (g.needNewBlock && g.pardAfterPar) {
      flushRun(g);
      g.text.append(QChar::ParagraphSeparator);
      ++g.blockIndex;
      g.needNewBlock = false;
      finishParagraph(g);
    }
    finishFlow(g);
    tables_[o.table].rows.back().cells.push_back(o.cell);
    ++cellCount_;
    // The next cell's flow is opened right away. If nothing comes into it, closeTable() leaves it
    // out of the row. References to other flows stay valid, as a deque grows without moving its
    // elements.
    flows_.emplace_back();
    o.cell = static_cast<int>(flows_.size() - 1);
    enterFlow(o.cell);
  }

  // Keeps a last cell that has content but no cell mark, and drops the row opened in advance when
  // it stayed empty.
  void closeTable() {
    finishCell(false);
    // A copy, because the entry is popped before its parent flow is needed.
    const OpenTable o = open_.back();
    Table& t = tables_[o.table];
    if (t.rows.back().cells.empty()) t.rows.pop_back();
    open_.pop_back();
    // Text after the table starts a new segment of the parent, so the segment before it keeps its
    // link to this table.
    flows_[o.parentFlow].segs.emplace_back();
    enterFlow(o.parentFlow);
  }

  void endCell(bool nested) {
    if (st_.dest != Dest::Text) return;
    int level = tableLevel();
    if (level == 0 && open_.empty()) {
      // a cell mark outside any table, as older writers used it
      if (!nested) appendChar(u'\t');
      return;
    }
    // A nested cell mark is at least at level 2 even when \itap is missing, and a plain one at
    // least at level 1.
    level = std::max(level, nested ? 2 : 1);
    syncTables(level);
    if (open_.empty()) return;
    finishCell(true);
  }

  // Closes the tables nested deeper than the row, ends its last cell and opens the next row.
  // Outside a table it pairs with the tab that endCell() writes: "a\cell b\cell\row" becomes one
  // paragraph with a tab after each cell.
  void endRow(bool nested) {
    if (st_.dest != Dest::Text) return;
    if (open_.empty()) {
      if (!nested && tableLevel() == 0) endParagraph();
      return;
    }
    const int level =
        nested ? std::max(2, std::min(tableLevel(), static_cast<int>(open_.size()))) : 1;
    while (static_cast<int>(open_.size()) > level) closeTable();
    if (static_cast<int>(open_.size()) < level) return;
    finishCell(false);
    Table& t = tables_[open_.back().table];
    // The edges stand before or after the cells of a row, so they are taken at its end, when both
    // places have been read.
    t.rows.back().cellx = rowDefs_[std::min(level, kMaxTableDepth)];
    t.rows.emplace_back();
  }

  // --- lists --------------------------------------------------------------------------

  ListDef& currentList() { return listId_ ? listDefs_[listId_] : pendingList_; }

  void levelTextChar(QChar ch) {
    // The first character is the length; then come the text and the level placeholders.
    if (levelTextChars_++ == 0 || listLevel_ < 0) return;
    ListLevelDef& level = currentList().levels[listLevel_];
    if (!level.bullet && ch.unicode() >= 0x20) level.bullet = ch.unicode();
  }

  // Numbering keywords stand in a group of their own; they set the paragraph around it.
  template <typename F>
  void numbering(F&& f) {
    f(st_.p);
    // Changes the current state and the one the group's closing brace will restore, as otherwise
    // the numbering would vanish with the group. In a group that pushed no state there is just the
    // shared one to change.
    if (overflow_ == 0 && !stack_.empty()) f(stack_.back().p);
  }

  void numberStyle(int style) {
    if (st_.dest != Dest::Pn) return;
    numbering([&](ParProps& q) {
      // A bulleted level stays bulleted when a number style follows \pnlvlblt in the same group.
      if (q.pnKind != QTextListFormat::ListDisc || q.pnLevel != 1) q.pnKind = style;
    });
  }

  struct ListKind {
    QTextListFormat::Style style = QTextListFormat::ListStyleUndefined;
    int level = 0;  // 0 first
    long long key = 0;
  };

  static QTextListFormat::Style bulletStyle(char16_t bullet, int level) {
    switch (bullet) {
      case u'o':
      case u'\u25E6':
      case u'\u25CB':
        return QTextListFormat::ListCircle;
      case u'\u25AA':
      case u'\u25A0':
      case u'\u00A7':
        return QTextListFormat::ListSquare;
      // With no bullet character known, the shapes take turns by level: disc, circle, square, then
      // disc again at level 3.
      case 0:
        return level % 3 == 1   ? QTextListFormat::ListCircle
               : level % 3 == 2 ? QTextListFormat::ListSquare
                                : QTextListFormat::ListDisc;
      default:
        return QTextListFormat::ListDisc;
    }
  }

  static QTextListFormat::Style numberStyleOf(int nfc) {
    switch (nfc) {
      case 1:
        return QTextListFormat::ListUpperRoman;
      case 2:
        return QTextListFormat::ListLowerRoman;
      case 3:
        return QTextListFormat::ListUpperAlpha;
      case 4:
        return QTextListFormat::ListLowerAlpha;
      default:
        return QTextListFormat::ListDecimal;
    }
  }

  // Decides whether a paragraph is a list item, and of which list. A list definition comes first,
  // old-style numbering second, and an \ls number without either gets bullets by its level. An
  // undefined style means no list.
  ListKind listKindOf(const ParProps& p) const {
    ListKind k;
    if (p.ls > 0) {
      k.level = p.ilvl;
      // Paragraphs with equal keys share a list. The level is at most 8 and fits the low four
      // bits: list 3 at level 2 gives 3 << 4 | 2, which is 50.
      k.key = (static_cast<long long>(p.ls) << 4) | p.ilvl;
      const auto o = overrides_.find(p.ls);
      const auto d = o == overrides_.end() ? listDefs_.end() : listDefs_.find(o->second);
      if (d != listDefs_.end()) {
        const ListLevelDef& l = d->second.levels[p.ilvl];
        if (l.nfc == 255) return {};  // a level without a number or bullet
        k.style = l.nfc == 23 ? bulletStyle(l.bullet, p.ilvl) : numberStyleOf(l.nfc);
        return k;
      }
      if (!p.pnKind) {
        k.style = bulletStyle(0, p.ilvl);
        return k;
      }
    }
    if (p.pnKind && p.pnLevel > 0) {
      k.style = static_cast<QTextListFormat::Style>(p.pnKind);
      k.level = p.pnLevel - 1;
      // Negative, to keep these keys apart from those of \ls lists and to let buildLists() tell
      // the two kinds by sign. Qt's list styles run from -1 to -8, so adding 16 makes them
      // positive before the shift.
      k.key = -((static_cast<long long>(p.pnKind + 16) << 4) | k.level);
    }
    return k;
  }

  // --- building -----------------------------------------------------------------------

  // Qt pays per document operation far more than per character, so the text of each
  // stretch goes in with one insertion in its most used format; only the other runs and
  // the paragraphs that are not plain get an operation of their own.
  void build() {
    const bool undo = doc_->isUndoRedoEnabled();
    doc_->setUndoRedoEnabled(false);  // a load is not an edit to undo
    doc_->clear();
    // All formats are ready before the text goes in, so that buildSegment() can use a slot number
    // directly as an index.
    formats_.reserve(slots_.size());
    for (const CharProps& c : slots_) formats_.push_back(buildFormat(c));
    addPictureResources();
    QTextCursor cursor(doc_);
    cursor.beginEditBlock();
    buildFlow(0, cursor);
    // Comes after all text and tables, since the list items were merely noted with their blocks on
    // the way.
    buildLists();
    cursor.endEditBlock();
    doc_->setUndoRedoEnabled(undo);
  }

  void addPictureResources() {
    // Shared by all readers and atomic, so that two documents, even ones loaded in different
    // threads, get different resource names.
    static std::atomic<unsigned> serial{0};
    pictureNames_.reserve(pictures_.size());
    for (const Picture& pic : pictures_) {
      const QString name = QStringLiteral("%1:%2").arg(QLatin1String(kPictureScheme)).arg(++serial);
      pictureNames_.push_back(name);
      if (pic.kind != PictureKind::Unknown) {
        // decoded when it is first painted, so that loading and searching stay quick
        doc_->addResource(QTextDocument::ImageResource, QUrl(name), pic.data);
      } else {
        // One grey pixel shown for a picture Qt cannot decode, drawn at the width and height set
        // in its image format.
        QImage stand(1, 1, QImage::Format_RGB32);
        stand.fill(QColor(0xd8, 0xd8, 0xd8));
        doc_->addResource(QTextDocument::ImageResource, QUrl(name), stand);
      }
    }
  }

  // Calls itself through buildTable() for the cells of a table. The cursor is passed by reference
  // because each step must leave it where the next stretch begins.
  void buildFlow(int flow, QTextCursor& cursor) {
    for (const Segment& s : flows_[flow].segs) {
      buildSegment(s, cursor);
      if (s.tableAfter >= 0) buildTable(tables_[s.tableAfter], cursor);
    }
  }

  void buildSegment(const Segment& s, QTextCursor& cursor) {
    // Position and block are taken before the insertion moves the cursor; all offsets of runs and
    // pictures count from here.
    const int origin = cursor.position();
    QTextBlock block = cursor.block();
    if (!s.text.isEmpty()) {
      // Finds the slot that covers the most characters. With runs of 5, 90 and 5 characters in
      // slots 0, 1 and 0, the weights are 10 and 90, so the text goes in with slot 1 and two runs
      // are formatted afterwards.
      weight_.assign(slots_.size(), 0);
      for (const Run& r : s.runs) weight_[r.slot] += r.length;
      int base = 0;
      for (std::size_t i = 1; i < weight_.size(); ++i)
        if (weight_[i] > weight_[base]) base = static_cast<int>(i);
      cursor.insertText(s.text, formats_.empty() ? QTextCharFormat() : formats_[base]);
      QTextCursor apply(doc_);
      for (const Run& r : s.runs) {
        if (r.slot == base) continue;
        apply.setPosition(origin + static_cast<int>(r.start));
        apply.setPosition(origin + static_cast<int>(r.start + r.length), QTextCursor::KeepAnchor);
        apply.setCharFormat(formats_[r.slot]);
      }
      for (const PictureRef& ref : s.pictures) {
        const Picture& pic = pictures_[ref.picture];
        QTextImageFormat f;
        // The picture takes over the formatting of its place, such as a link around it, before its
        // own properties are added. Applied to the object character, this format turns it into the
        // image.
        f.merge(formats_[ref.slot]);
        f.setObjectType(QTextFormat::ImageObject);
        f.setName(pictureNames_[ref.picture]);
        f.setWidth(pic.width);
        f.setHeight(pic.height);
        if (pic.kind != PictureKind::Unknown) {
          f.setProperty(kPictureData, pic.data);
          f.setProperty(kPictureKind, static_cast<int>(pic.kind));
        } else {
          f.setProperty(kPictureRaw, pic.raw);
        }
        apply.setPosition(origin + static_cast<int>(ref.pos));
        apply.setPosition(origin + static_cast<int>(ref.pos) + 1, QTextCursor::KeepAnchor);
        apply.setCharFormat(f);
      }
    }
    const ParProps plain;
    // Paragraph i of the segment is the i-th block from the first one. A segment can have more
    // blocks than entries, and the rest keep the format they were inserted with.
    for (std::size_t i = 0; i < s.paras.size() && block.isValid(); ++i, block = block.next()) {
      const ParProps& p = s.paras[i];
      if (p == plain) continue;
      const ListKind list = listKindOf(p);
      QTextCursor(block).setBlockFormat(
          blockFormatFor(p, list.style != QTextListFormat::ListStyleUndefined));
      if (list.style != QTextListFormat::ListStyleUndefined)
        listBlocks_.push_back({block, list, paragraphSerial_ + i});
    }
    // The extra 1 leaves a gap between segments, so that old-style numbering does not run on
    // across a table.
    paragraphSerial_ += s.paras.size() + 1;
  }

  void buildTable(const Table& t, QTextCursor& cursor) {
    if (t.rows.empty()) return;
    const std::size_t cols = columnsOf(t);
    // The row with the most edges gives the column widths for the whole table.
    std::size_t widest = 0;
    for (std::size_t r = 0; r < t.rows.size(); ++r)
      if (t.rows[r].cellx.size() > t.rows[widest].cellx.size()) widest = r;
    QTextTableFormat tf;
    tf.setBorder(1);
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setBorderBrush(QColor(0x80, 0x80, 0x80));
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(3);
    // Widths from the cell edges; columns beyond the last edge as wide as the one before.
    const std::vector<int>& edges = t.rows[widest].cellx;
    if (!edges.empty()) {
      QList<QTextLength> widths;
      int left = 0, width = 1440;
      for (std::size_t c = 0; c < cols; ++c) {
        if (c < edges.size()) {
          // Edges 1440 and 4320 give 1440 and 2880 twips, which are 96 and 192 pixels; a third
          // column without an edge gets 192 as well. An edge left of the one before gives a width
          // of 1 twip and does not move left back.
          width = std::max(1, edges[c] - left);
          left = std::max(left, edges[c]);
        }
        widths.append(QTextLength(QTextLength::FixedLength, width / 15.0));
      }
      tf.setColumnWidthConstraints(widths);
    }
    QTextTable* table =
        cursor.insertTable(static_cast<int>(t.rows.size()), static_cast<int>(cols), tf);
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const std::vector<int>& cells = t.rows[r].cells;
      for (std::size_t c = 0; c < cells.size(); ++c) {
        // cells beyond the last column go on in the last one
        QTextCursor cc = table->cellAt(static_cast<int>(r), static_cast<int>(std::min(c, cols - 1)))
                             .lastCursorPosition();
        // Puts a paragraph break between the last cell that fits and each one joined to it, as
        // flowText() does.
        if (c >= cols) cc.insertBlock();
        buildFlow(cells[c], cc);
      }
    }
    // The step leaves the table for the block that follows it, where the next segment of the flow
    // goes in.
    cursor = table->lastCursorPosition();
    cursor.movePosition(QTextCursor::NextCharacter);
  }

  void buildLists() {
    // Lists by key, so that items with other text between them still join the same list and its
    // numbers go on. Old-style lists are taken out as soon as a gap in the serial numbers shows
    // that the paragraphs are not adjacent.
    std::map<long long, QTextList*> lists;
    std::size_t lastSerial = 0;
    for (const ListBlock& lb : listBlocks_) {
      // Old-style numbering runs on only over consecutive paragraphs.
      if (lb.kind.key < 0 && lb.serial != lastSerial + 1)
        for (auto it = lists.begin(); it != lists.end();)
          it = it->first < 0 ? lists.erase(it) : std::next(it);
      lastSerial = lb.serial;
      auto it = lists.find(lb.kind.key);
      if (it != lists.end()) {
        it->second->add(lb.block);
        continue;
      }
      QTextListFormat f;
      f.setStyle(lb.kind.style);
      // Qt counts list indents from 1, the levels here from 0.
      f.setIndent(lb.kind.level + 1);
      lists.emplace(lb.kind.key, QTextCursor(lb.block).createList(f));
    }
  }

  QTextCharFormat buildFormat(const CharProps& c) const {
    QTextCharFormat f;
    QString family;
    // The fallback chain for the family: the run's font, or the default font when it names none,
    // then the first font of the header, else the document's own default.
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
    // Slot 0 is the default colour and an entry without components is an invalid QColor; neither
    // sets anything, so the text keeps the default colour.
    if (c.color > 0 && c.color < colors_.size() && colors_[c.color].isValid())
      f.setForeground(colors_[c.color]);
    if (c.background > 0 && c.background < colors_.size() && colors_[c.background].isValid())
      f.setBackground(colors_[c.background]);
    if (c.link > 0) {
      f.setAnchor(true);
      // Links are numbered from 1 so that 0 can mean none.
      f.setAnchorHref(links_[c.link - 1]);
    }
    return f;
  }

  QTextBlockFormat blockFormatFor(const ParProps& p, bool listItem) const {
    QTextBlockFormat f;
    static constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                               Qt::AlignJustify};
    // Properties equal to the default are not set at all, which keeps the formats small and lets
    // the document's own defaults show.
    if (p.align) f.setAlignment(kAlign[p.align]);
    // The indents of a list item make room for its marker, which the list draws itself.
    if (p.li && !listItem) f.setLeftMargin(p.li / 15.0);
    if (p.ri) f.setRightMargin(p.ri / 15.0);
    if (p.fi && !listItem) f.setTextIndent(p.fi / 15.0);
    if (p.sb) f.setTopMargin(p.sb / 15.0);
    if (p.sa) f.setBottomMargin(p.sa / 15.0);
    // With \slmult1 the value counts in 240ths of a line, so 360 is 150 per cent. Without it, 300
    // is a minimum of 20 pixels and -300 a fixed height of 20 pixels. Zero leaves the spacing to
    // the font.
    if (p.sl != 0) {
      if (p.slmult && p.sl > 0)
        f.setLineHeight(p.sl * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
      else if (!p.slmult && p.sl > 0)
        f.setLineHeight(p.sl / 15.0, QTextBlockFormat::MinimumHeight);
      else if (!p.slmult)
        f.setLineHeight(-p.sl / 15.0, QTextBlockFormat::FixedHeight);
    }
    if (!p.tabs.isEmpty()) f.setTabPositions(p.tabs);
    if (p.rtl) f.setLayoutDirection(Qt::RightToLeft);
    if (p.pageBreakBefore) f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    if (p.shading > 0 && p.shading < colors_.size() && colors_[p.shading].isValid())
      f.setBackground(colors_[p.shading]);
    return f;
  }

  // --- font and colour tables ---------------------------------------------------------

  void commitFont() {
    QByteArray raw = fontName_.trimmed();
    fontName_.clear();
    // The name is cleared before this test, so that a refused entry does not run into the next
    // one.
    if (fonts_.size() >= kMaxTableEntries) return;
    // A font name is in the font's own code page, or UTF-8 when it came as \u escapes.
    QString name = fontUnicode_ ? QString::fromUtf8(raw)
                                : decodeCodePage(fontCodePage_ ? fontCodePage_ : docCodePage_, raw);
    fontUnicode_ = false;
    fonts_[fontNumber_] = FontDef{name.left(255), fontCodePage_};
    // Keeps the order of the table, which the hash map loses. A number defined twice stands here
    // twice, with the later name, and publishTables() drops the repetition.
    fontOrder_.push_back(fontNumber_);
  }

  void resetColor() {
    red_ = green_ = blue_ = 0;
    colorGiven_ = false;
  }

  void commitColor() {
    // Each semicolon adds an entry, even an empty one, because colours are addressed by position.
    // The usual empty first entry becomes an invalid colour and keeps the others at their numbers.
    if (colors_.size() < kMaxTableEntries)
      colors_.append(colorGiven_ ? QColor(red_, green_, blue_) : QColor());
    resetColor();
  }

  void publishTables() {
    // Adds to the caller's lists what is not there yet, with font names compared without regard to
    // case, so entries already in the header stay where they are.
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
    // The first entry stands for the default colour, so valid colours start at index 1.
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

  static constexpr std::size_t kMaxLinks = 100000;
  static constexpr std::size_t kMaxPictures = 10000;

  const char* p_;
  const char* end_;
  QTextDocument* doc_ = nullptr;
  RtfHeader& header_;
  const bool textOnly_ = false;  // no runs or paragraphs for a document, only the text

  // The states of the open groups, outermost first. It becomes empty when the document's own group
  // closes, which ends the parsing.
  std::vector<State> stack_;
  State st_;
  // Open groups beyond kMaxDepth; as long as it is above 0, closing braces count it down and pop
  // nothing.
  std::size_t overflow_ = 0;
  bool started_ = false;
  bool starPending_ = false;
  int skipChars_ = 0;
  char16_t highSurrogate_ = 0;

  int docCodePage_ = 1252;
  int defaultFont_ = 0;
  std::unordered_map<int, FontDef> fonts_;
  std::vector<int> fontOrder_;
  // The font table entry being read; its name waits in fontName_ as raw bytes until commitFont()
  // decodes it.
  int fontNumber_ = 0;
  int fontCodePage_ = 0;
  bool fontUnicode_ = false;
  QByteArray fontName_;
  QList<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorGiven_ = false;
  PageLayout page_;
  bool pageGiven_ = false;

  // Undecoded text bytes, all in pendingCodePage_. They come before anything appended later, so
  // whatever adds text or changes formatting calls flushBytes() first.
  QByteArray pendingBytes_;
  int pendingCodePage_ = 1252;
  bool trailExpected_ = false;

  // text, by flows of segments; flow 0 is the document's own
  std::deque<Flow> flows_;
  int curFlow_ = 0;
  // The last segment of flow curFlow_. It changes through enterFlow(), so a reference taken from
  // it is stale after any call that opens or closes a table or ends a cell.
  Segment* seg_ = nullptr;
  std::vector<CharProps> slots_;
  std::unordered_map<CharProps, int, CharPropsHash> slotIndex_;
  int lastSlot_ = -1;
  bool pageBreakNext_ = false;

  // tables
  std::deque<Table> tables_;
  std::vector<OpenTable> open_;
  // Row edges by table level, kept from row to row; index 0 is not used.
  std::array<std::vector<int>, kMaxTableDepth + 1> rowDefs_;
  std::size_t cellCount_ = 0;

  // fields
  QString fieldInst_;
  std::vector<QString> links_;

  // pictures
  PictureProps pict_;
  std::vector<Picture> pictures_;
  // Resource names, one for each entry of pictures_ at the same index.
  std::vector<QString> pictureNames_;

  // lists
  ListDef pendingList_;
  int listId_ = 0;
  int listLevel_ = -1;
  int levelTextChars_ = 0;
  std::map<int, ListDef> listDefs_;
  // List override number to list id, so that a paragraph's \ls leads to its definition in two
  // steps.
  std::map<int, int> overrides_;
  int overrideListId_ = 0;

  // building
  struct ListBlock {
    QTextBlock block;
    ListKind kind;
    // Position among all paragraphs in reading order, which tells whether two items are adjacent.
    std::size_t serial;
  };
  std::vector<QTextCharFormat> formats_;
  std::vector<qsizetype> weight_;
  std::vector<ListBlock> listBlocks_;
  // Starts at 1, so that the first paragraph directly follows the initial 0 in buildLists().
  std::size_t paragraphSerial_ = 1;
};

}  // namespace

// Leading blanks, line ends and backspaces are passed over before the signature is compared. Empty
// data, or data cut off before it, is not RTF.
bool looksLikeRtf(const QByteArray& data) {
  qsizetype i = 0;
  while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' ||
                             data[i] == '\n' || data[i] == '\b'))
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
  // A UTF-8 byte order mark is the one sign of UTF-8 that is looked for, and it does not become
  // part of the text. Without it each byte is one character of 1252.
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
      // A carriage return and a line feed together are one line break, so "a\r\nb\rc" becomes
      // "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\n' || c == u'\t' || c.unicode() >= 0x20) {
      clean.append(c);
    }
  }
  return clean;
}

}  // namespace

// Replaces the document's content by the text in a single format, inserted in one edit block. Each
// '\n' becomes a paragraph.
void readPlainText(const QByteArray& data, QTextDocument& doc, const QFont& font) {
  const QString clean = cleanPlainText(data);
  doc.clear();
  QTextCursor cursor(&doc);
  QTextCharFormat f;
  f.setFontFamilies(QStringList{font.family()});
  // A font sized in pixels reports a point size of -1; the size is then left to the document.
  if (font.pointSizeF() > 0) f.setFontPointSize(font.pointSizeF());
  cursor.beginEditBlock();
  cursor.insertText(clean, f);
  cursor.endEditBlock();
}

}  // namespace richtext

namespace richtext {

// Gives the text a document would hold after loading the same data, without building one, so that
// positions in the string agree with positions in the loaded document.
QString documentText(const QByteArray& data) {
  if (looksLikeRtf(data)) {
    // Needed by the reader but thrown away, as text() publishes no fonts, colours or page sizes.
    RtfHeader header;
    return Reader(data, header).text();
  }
  QString text = cleanPlainText(data);
  asInserted(text);
  return text;
}

}  // namespace richtext
