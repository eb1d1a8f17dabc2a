// Paste into the editor. Qt's own paste reads through a null pointer when the X clipboard
// hands over no data, so the editor does it itself. Qt's HTML import shows a web page's
// sizes in pixels or in HTML size steps and its fonts as whole CSS font stacks, none of
// which RTF stores; the pasted text is brought to what the writer keeps right away, so that
// the next Save changes nothing the user sees.
#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "richtext/wprichtext.h"
#include "rtfobjects.h"

namespace {

// The first font of a CSS font stack that is installed; the generic families go to the
// classic faces of their kind, and a stack of nothing installed to the editor's font.
QString firstInstalledFont(const QStringList& stack, const QString& fallback) {
  static const QSet<QString> installed = [] {
    QSet<QString> s;
    for (const QString& f : QFontDatabase::families()) s.insert(f.toLower());
    return s;
  }();
  for (QString name : stack) {
    name = name.trimmed();
    if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\''))
      name = name.mid(1, name.size() - 2);
    const QString key = name.toLower();
    if (key == QLatin1String("sans-serif") || key == QLatin1String("system-ui")) return fallback;
    if (key == QLatin1String("serif")) return QStringLiteral("Times New Roman");
    if (key == QLatin1String("monospace")) return QStringLiteral("Courier New");
    if (installed.contains(key)) return name;
  }
  return fallback;
}

QString pastedPictureName() {
  static std::atomic<unsigned> serial{0};
  return QStringLiteral("%1:pasted-%2").arg(QLatin1String(richtext::kPictureScheme)).arg(++serial);
}

// Larger pictures are not pasted: one would be decoded and stored at a cost out of all
// proportion to a diary entry.
constexpr qint64 kMaxPastedPixels = 25'000'000;

bool pastable(const QSize& size) {
  return size.isValid() && !size.isEmpty() &&
         qint64(size.width()) * size.height() <= kMaxPastedPixels;
}

// The size of the picture in bytes, from its header alone; invalid when it is none.
QSize pictureSize(QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return reader.canRead() ? reader.size() : QSize();
}

// The HTML with only the pictures it carries itself and that can be shown; a picture named
// by an address would show as a broken mark and be gone at the next Save.
QString withKeptPictures(QString html) {
  static const QRegularExpression picture(QStringLiteral("<img\\b[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression source(
      QStringLiteral("\\bsrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
      QRegularExpression::CaseInsensitiveOption);
  qsizetype from = 0;
  for (;;) {
    const QRegularExpressionMatch m = picture.match(html, from);
    if (!m.hasMatch()) break;
    const QRegularExpressionMatch src = source.match(m.captured(0));
    QString address;
    for (int i = 1; i <= 3 && address.isEmpty(); ++i) address = src.captured(i);
    bool keep = false;
    if (address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
      const qsizetype comma = address.indexOf(u',');
      if (comma > 0) {
        const QString head = address.left(comma);
        const QByteArray body = address.mid(comma + 1).toLatin1();
        const QByteArray bytes = head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                                     ? QByteArray::fromBase64(body)
                                     : QByteArray::fromPercentEncoding(body);
        keep = pastable(pictureSize(bytes));
      }
    }
    if (keep) {
      from = m.capturedEnd(0);
    } else {
      html.remove(m.capturedStart(0), m.capturedLength(0));
      from = m.capturedStart(0);
    }
  }
  return html;
}

// A picture on the clipboard; null when there is none or it is too large. Only one form of
// it is fetched, and its size is read from its header before anything is decoded.
QImage pastedPicture(const QMimeData* source) {
  for (const char* format : {"image/png", "image/jpeg", "image/gif", "image/bmp"}) {
    const QString mime = QLatin1String(format);
    if (!source->hasFormat(mime)) continue;
    QByteArray bytes = source->data(mime);
    if (!pastable(pictureSize(bytes))) return {};
    QImage image;
    image.loadFromData(bytes);
    return image;
  }
  if (!source->hasFormat(QStringLiteral("application/x-qt-image"))) return {};
  // a picture put on the clipboard by this program, already decoded
  const QImage image = qvariant_cast<QImage>(source->imageData());
  return pastable(image.size()) ? image : QImage();
}

}  // namespace

bool TWPRichText::canInsertFromMimeData(const QMimeData* source) const {
  // Asks for the formats only: fetching a large copy just to enable a command would stall.
  return source && !isReadOnly() &&
         (source->hasText() || (acceptRichText() && source->hasHtml()) || source->hasImage());
}

void TWPRichText::insertFromMimeData(const QMimeData* source) {
  // The X clipboard hands over no data at all while nothing has been copied on the display
  // or the program that owned the copy has quit.
  if (!source || isReadOnly()) return;
  QTextDocumentFragment fragment;
  bool html = false;
  if (acceptRichText() && source->hasHtml()) {
    fragment = QTextDocumentFragment::fromHtml(withKeptPictures(source->html()), document());
    html = !fragment.isEmpty();
  }
  QImage picture;
  if (fragment.isEmpty() && source->hasImage()) picture = pastedPicture(source);
  if (fragment.isEmpty() && picture.isNull() && source->hasText())
    fragment = QTextDocumentFragment::fromPlainText(source->text());
  // Files and other data hold nothing an entry keeps: nothing is pasted.
  if (fragment.isEmpty() && picture.isNull()) return;

  QTextCursor c = textCursor();
  c.beginEditBlock();
  if (!picture.isNull()) {
    const QString name = pastedPictureName();
    document()->addResource(QTextDocument::ImageResource, QUrl(name), picture);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(picture.width());
    f.setHeight(picture.height());
    c.insertImage(f);
    c.endEditBlock();
  } else {
    const int start = c.selectionStart();
    c.insertFragment(fragment);
    c.endEditBlock();
    // The document's frames are complete only once the insertion has ended; the changes
    // join it as one step to undo, and the paste stays one change.
    if (html) {
      ++quiet_;
      c.joinPreviousEditBlock();
      storedForm(fragment, start, c.position());
      c.endEditBlock();
      --quiet_;
    }
  }
  setTextCursor(c);
  ensureCursorVisible();
}

namespace {

// The tables of a document from position start to end, in the order they open.
std::vector<QTextTable*> tablesIn(QTextDocument* doc, int start, int end) {
  std::vector<QTextTable*> out;
  for (QTextBlock b = doc->findBlock(start); b.isValid() && b.position() <= end; b = b.next())
    for (QTextFrame* f = QTextCursor(b).currentFrame(); f; f = f->parentFrame())
      if (auto* table = qobject_cast<QTextTable*>(f))
        if (std::find(out.begin(), out.end(), table) == out.end()) out.push_back(table);
  std::sort(out.begin(), out.end(),
            [](QTextTable* x, QTextTable* y) { return x->firstPosition() < y->firstPosition(); });
  return out;
}

// Column widths of a table as it is laid out, for a table whose widths follow its content
// or the page (RTF stores widths only as lengths); nothing for one of fixed widths.
QList<QTextLength> laidOutWidths(QTextDocument* doc, QTextTable* table) {
  const QTextTableFormat f = table->format();
  const int cols = table->columns();
  const QList<QTextLength> given = f.columnWidthConstraints();
  bool fixed = true;
  for (int c = 0; c < cols; ++c)
    fixed = fixed && c < given.size() && given[c].type() == QTextLength::FixedLength;
  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  const qreal total = layout->frameBoundingRect(table).width();
  if (fixed || cols <= 0 || total <= 0) return {};
  std::vector<qreal> content(cols, 1);
  for (int r = 0; r < table->rows(); ++r)
    for (int c = 0; c < cols; ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      if (cell.columnSpan() != 1) continue;
      const QRectF box = layout->blockBoundingRect(cell.firstCursorPosition().block());
      content[c] = std::max(content[c], box.width());
    }
  qreal sum = 0;
  for (qreal w : content) sum += w;
  QList<QTextLength> widths;
  const qreal inner = std::max<qreal>(cols, total - 2 * f.border());
  for (qreal w : content) widths.append(QTextLength(QTextLength::FixedLength, inner * w / sum));
  return widths;
}

}  // namespace

// Sizes in points and one font per run for the text from start to end, and the pasted
// tables at the widths they were shown at (measured in a copy, as the editor lays out
// what it shows only later).
void TWPRichText::storedForm(const QTextDocumentFragment& pasted, int start, int end) {
  QTextDocument copy;
  copy.setDefaultFont(font());
  copy.setTextWidth(viewport()->width() > 0 ? viewport()->width() : 600);
  QTextCursor(&copy).insertFragment(pasted);
  const std::vector<QTextTable*> measured = tablesIn(&copy, 0, copy.characterCount());
  const std::vector<QTextTable*> tables = tablesIn(document(), start, end);
  for (std::size_t i = 0; i < tables.size() && i < measured.size(); ++i) {
    const QList<QTextLength> widths = laidOutWidths(&copy, measured[i]);
    if (widths.isEmpty() || tables[i]->columns() != measured[i]->columns()) continue;
    QTextTableFormat f = tables[i]->format();
    f.setColumnWidthConstraints(widths);
    f.clearProperty(QTextFormat::FrameWidth);
    tables[i]->setFormat(f);
  }
  qreal base = font().pointSizeF();
  if (base <= 0) base = 10;
  const QString fallback = font().family();
  for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() <= end;
       b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (frag.position() + frag.length() <= start || frag.position() >= end) continue;
      const QTextCharFormat f = frag.charFormat();
      QTextCharFormat fixed = f;
      fixed.clearProperty(QTextFormat::FontPixelSize);
      fixed.clearProperty(QTextFormat::FontSizeAdjustment);
      fixed.setFontPointSize(richtext::pointSizeOf(f, base));
      QStringList stack = f.property(QTextFormat::FontFamilies).toStringList();
      if (stack.isEmpty() && f.hasProperty(QTextFormat::FontFamily))
        stack = f.stringProperty(QTextFormat::FontFamily).split(u',');
      fixed.clearProperty(QTextFormat::FontFamily);
      fixed.setFontFamilies({firstInstalledFont(stack, fallback)});
      if (fixed == f) continue;
      QTextCursor range(document());
      range.setPosition(std::max(start, frag.position()));
      range.setPosition(std::min(end, frag.position() + frag.length()), QTextCursor::KeepAnchor);
      range.setCharFormat(fixed);
    }
  }
}

QVariant TWPRichText::loadResource(int type, const QUrl& name) {
  if (type == QTextDocument::ImageResource &&
      name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
    return QImage();  // a stand-in that keeps Qt from reading the address as a file
  return QTextEdit::loadResource(type, name);
}
