/*
 * Gives the tests plain-text views of a document, so that two documents can be compared as strings
 * and a difference read from the failure message. Each view walks the blocks from the first to the
 * last, and where characters matter, the fragments inside a block, without changing the document.
 * The look-up helpers return the format of the first match, or a default one when nothing matches.
 * Lengths are turned from Qt's pixels into whole twips, 15 to the pixel (1440 per inch over 96),
 * so that rounding hides small floating-point differences.
 */
#pragma once
// Small views of a document that the tests compare against.
#include <QFile>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "richtext/wprichtext.h"

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace rttest {

// Paragraph texts joined by '|', line breaks shown as '/'.
inline QString paragraphs(const QTextDocument& doc) {
  QStringList out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QString t = b.text();
    t.replace(QChar::LineSeparator, u'/');
    out << t;
  }
  return out.join(u'|');
}
inline QString paragraphs(const TWPRichText& e) { return paragraphs(*e.document()); }

// The character format at the first character of the first occurrence of text.
inline QTextCharFormat formatOf(const QTextDocument& doc, const QString& text) {
  // Fragments are searched one by one, so a text whose formatting changes in the middle is not
  // found. Pass a piece that has one format throughout.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().text().contains(text)) return it.fragment().charFormat();
  return {};
}

inline QTextBlockFormat blockOf(const QTextDocument& doc, const QString& text) {
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    if (b.text().contains(text)) return b.blockFormat();
  return {};
}

// Takes the first name of the family list, or an empty string when the format sets no family.
inline QString familyOf(const QTextCharFormat& f) {
  const QStringList fams = f.property(QTextFormat::FontFamilies).toStringList();
  return fams.isEmpty() ? QString() : fams.front();
}

// A compact summary of the formatting of every fragment, for round-trip comparisons.
inline QString formatting(const QTextDocument& doc) {
  QStringList out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const QTextBlockFormat bf = b.blockFormat();
    QStringList tabs;
    for (const auto& t : bf.tabPositions())
      tabs << QString("%1:%2").arg(qRound(t.position * 15)).arg(int(t.type));
    out << QString("P a%1 l%2 r%3 f%4 t%5 b%6 h%7/%8 [%9]")
               .arg(int(bf.alignment() & Qt::AlignHorizontal_Mask))
               .arg(qRound(bf.leftMargin() * 15))
               .arg(qRound(bf.rightMargin() * 15))
               .arg(qRound(bf.textIndent() * 15))
               .arg(qRound(bf.topMargin() * 15))
               .arg(qRound(bf.bottomMargin() * 15))
               .arg(bf.lineHeightType())
               .arg(qRound(bf.lineHeight() * 100))
               .arg(tabs.join(','));
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      // Text and family go in by one call, so a %2 inside the text is not taken for the family's
      // place.
      out << QString("  '%1' %2 %3 w%4 i%5 u%6 s%7 v%8 c%9")
                 .arg(it.fragment().text(), familyOf(f))
                 .arg(f.fontPointSize())
                 .arg(f.fontWeight())
                 .arg(f.fontItalic())
                 .arg(f.fontUnderline())
                 .arg(f.fontStrikeOut())
                 .arg(int(f.verticalAlignment()))
                 .arg(f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name()
                                                                  : QString("auto"));
    }
  }
  return out.join(u'\n');
}

// A file that cannot be opened gives a null array, which callers must check before they compare
// anything.
inline QByteArray readFixture(const char* name) {
  QFile f(QString(RICHTEXT_FIXTURES) + "/" + name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace rttest
