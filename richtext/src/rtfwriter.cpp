// QTextDocument into RTF. Every run is written as a group of its own with all its
// character properties, every paragraph with \pard and its properties, so that the output
// depends on nothing but the document and the header and any reader gets the formatting
// without having to know our defaults.
#include <QHash>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextOption>

#include <cmath>

#include "richtext/rtf.h"

namespace richtext {

namespace {

class Writer {
 public:
  Writer(const QTextDocument& doc, const RtfHeader& header) : doc_(doc), header_(header) {
    fonts_ = header.fonts;
    if (fonts_.isEmpty()) fonts_.append(doc.defaultFont().family());
    for (int i = 0; i < fonts_.size(); ++i) {
      const QString key = fonts_[i].toLower();
      if (!fontIndex_.contains(key)) fontIndex_.insert(key, i);
    }
    colors_ = header.colors;
    if (colors_.isEmpty()) colors_.append(QColor());
    for (int i = 1; i < colors_.size(); ++i)
      if (colors_[i].isValid() && !colorIndex_.contains(colors_[i].rgb()))
        colorIndex_.insert(colors_[i].rgb(), i);
  }

  QByteArray run() {
    body_.reserve(doc_.characterCount() + doc_.characterCount() / 2 + 256);
    const QString defaultFamily = fonts_.front();
    // The control words of a format are the same every time it is used, so they are
    // built once per format of the document.
    for (QTextBlock block = doc_.begin(); block.isValid(); block = block.next()) {
      auto pit = paragraphCache_.find(block.blockFormatIndex());
      if (pit == paragraphCache_.end())
        pit = paragraphCache_.insert(block.blockFormatIndex(), paragraphWords(block.blockFormat()));
      body_.append(pit.value());
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid()) continue;
        auto rit = runCache_.find(frag.charFormatIndex());
        if (rit == runCache_.end())
          rit = runCache_.insert(frag.charFormatIndex(), runWords(frag.charFormat()));
        body_.append(rit.value());
        appendText(body_, frag.text(), false);
        body_.append('}');
      }
      body_.append("\\par\r\n");
    }

    QByteArray out;
    out.reserve(body_.size() + 512);
    out.append("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl");
    for (int i = 0; i < fonts_.size(); ++i) {
      out.append("{\\f").append(QByteArray::number(i)).append("\\fnil\\fcharset0 ");
      appendText(out, fonts_[i], true);
      out.append(";}");
    }
    out.append("}\r\n{\\colortbl;");
    for (int i = 1; i < colors_.size(); ++i) {
      const QColor c = colors_[i].isValid() ? colors_[i] : QColor(Qt::black);
      out.append("\\red").append(QByteArray::number(c.red()));
      out.append("\\green").append(QByteArray::number(c.green()));
      out.append("\\blue").append(QByteArray::number(c.blue())).append(';');
    }
    out.append("}\r\n");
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
  static int twips(qreal units) { return static_cast<int>(std::lround(units * 15.0)); }

  static void number(QByteArray& out, const char* word, long long value) {
    out.append(word).append(QByteArray::number(value));
  }

  QByteArray paragraphWords(const QTextBlockFormat& f) {
    QByteArray out;
    auto number = [&](const char* word, long long value) { Writer::number(out, word, value); };
    out.append("\\pard");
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
        const int sl = static_cast<int>(std::lround(f.lineHeight() * 240.0 / 100.0));
        if (sl > 0 && sl != 240) {
          number("\\sl", sl);
          out.append("\\slmult1");
        }
        break;
      }
      case QTextBlockFormat::MinimumHeight:
        if (int v = twips(f.lineHeight()); v > 0) {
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
      default: break;
    }
    for (const QTextOption::Tab& t : f.tabPositions()) {
      switch (t.type) {
        case QTextOption::RightTab: out.append("\\tqr"); break;
        case QTextOption::CenterTab: out.append("\\tqc"); break;
        case QTextOption::DelimiterTab: out.append("\\tqdec"); break;
        default: break;
      }
      number("\\tx", twips(t.position));
    }
    out.append(' ');
    return out;
  }

  int fontIndexOf(const QTextCharFormat& f) {
    QString family;
    const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty()) family = families.front();
    if (family.isEmpty()) family = f.stringProperty(QTextFormat::FontFamily);
    if (family.isEmpty()) return 0;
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
    const QRgb rgb = b.color().rgb();
    auto it = colorIndex_.find(rgb);
    if (it != colorIndex_.end()) return it.value();
    const int index = static_cast<int>(colors_.size());
    colors_.append(QColor(rgb));
    colorIndex_.insert(rgb, index);
    return index;
  }

  QByteArray runWords(const QTextCharFormat& f) {
    QByteArray out;
    auto number = [&](const char* word, long long value) { Writer::number(out, word, value); };
    out.append('{');
    number("\\f", fontIndexOf(f));
    qreal pt = f.fontPointSize();
    if (pt <= 0) pt = doc_.defaultFont().pointSizeF();
    if (pt <= 0) pt = 10;
    number("\\fs", std::max(2L, std::lround(pt * 2)));
    if (int c = colorIndexOf(f)) number("\\cf", c);
    if (f.fontWeight() >= QFont::DemiBold) out.append("\\b");
    if (f.fontItalic()) out.append("\\i");
    if (f.fontUnderline()) out.append("\\ul");
    if (f.fontStrikeOut()) out.append("\\strike");
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) out.append("\\super");
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) out.append("\\sub");
    out.append(' ');
    return out;
  }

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
        case u'\t': out.append("\\tab "); continue;
        case QChar::LineSeparator: out.append("\\line "); continue;
        case QChar::ObjectReplacementCharacter: continue;  // images are not kept
        case QChar::ParagraphSeparator: case u'\n': case u'\r': out.append("\\line "); continue;
        default: break;
      }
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

  const QTextDocument& doc_;
  const RtfHeader& header_;
  QStringList fonts_;
  QHash<QString, int> fontIndex_;
  QList<QColor> colors_;
  QHash<QRgb, int> colorIndex_;
  QHash<int, QByteArray> paragraphCache_;
  QHash<int, QByteArray> runCache_;
  QString lastFamily_;
  int lastFamilyIndex_ = 0;
  QByteArray body_;
};

}  // namespace

QByteArray writeRtf(const QTextDocument& doc, const RtfHeader& header) {
  return Writer(doc, header).run();
}

}  // namespace richtext
