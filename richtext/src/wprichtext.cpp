/*
 * Extends a QTextEdit so that it loads RTF or plain text, saves RTF, appends formatted paragraphs,
 * searches, steps through words and prints. The fonts, colors and page measures live in header_,
 * which loading, saving, appending and printing share. Edits made by program code run inside
 * quietly(), which holds back onChange, while insertText reports its change itself. Word stepping
 * is a cycle of nextWord, selectLastWord and replaceSelection that depends on stored positions, so
 * a new text has to restart it.
 */
#include "richtext/wprichtext.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "finddialogs.h"
#include "richtext/textsearch.h"
#include "richtext/wptoolbar.h"

namespace {

// Checked when fontNumber is about to add a name: with 99 entries present, a new name gets -1
// instead of a slot.
constexpr int kFontSlots = 99;
// Names are compared by their first 31 characters, so two longer names that differ only after that
// share one slot.
constexpr int kFontNameLength = 31;
// A longer replacement is cut to this length by replaceSelection, not refused.
constexpr int kMaxReplacement = 255;

}  // namespace

// The depth is a counter and not a flag, so calls may nest: an inner call that ends does not let
// notifications through while the outer one still runs. An exception has to lower the counter too,
// or onChange would stay silent from then on.
template <typename F>
void TWPRichText::quietly(F&& f) {
  ++quiet_;
  try {
    f();
  } catch (...) {
    --quiet_;
    throw;
  }
  --quiet_;
}

// The font is set before resetHeader because slot 0 of the font table is taken from it. The
// signals are connected last, so this setup does not count as an edit.
TWPRichText::TWPRichText(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(true);
  setFont(QFont(QStringLiteral("Arial"), 10));
  document()->setDefaultFont(font());
  resetHeader();
  setAcceptDrops(false);
  connect(document(), &QTextDocument::contentsChanged, this, &TWPRichText::documentEdited);
  // Word stepping reads the text once per change, not once per word.
  connect(document(), &QTextDocument::contentsChanged, this, [this] { stepTextStale_ = true; });
}

// The dialogs are built on first use with a pointer to this editor, so they go before it does.
// Either may still be null, which delete accepts.
TWPRichText::~TWPRichText() {
  delete findDialog_;
  delete replaceDialog_;
}

// Slot 0 is the default in both tables: the editor's own font, and an invalid color that means no
// color of its own. The page measures in header_ are left as they are.
void TWPRichText::resetHeader() {
  header_.fonts = QStringList{font().family()};
  header_.colors = QList<QColor>{QColor()};
}

void TWPRichText::documentEdited() {
  if (quiet_ == 0) changed();
}

void TWPRichText::changed() {
  if (onChange) onChange();
}

void TWPRichText::changeEvent(QEvent* event) {
  QTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Text without a font of its own follows the document's default font, and slot 0 must name the
    // same font because appendParagraph falls back to it.
    document()->setDefaultFont(font());
    if (header_.fonts.isEmpty())
      header_.fonts.append(font().family());
    else
      header_.fonts[0] = font().family();
  }
}

// --- content ------------------------------------------------------------------------

void TWPRichText::clearText() {
  quietly([&] {
    // Switching undo off drops the history, so after the clear the user cannot undo back into the
    // old text.
    document()->setUndoRedoEnabled(false);
    document()->clear();
    document()->setUndoRedoEnabled(true);
    resetHeader();
    // Without this, the next typed text could carry on with the format last used in the old text.
    setCurrentCharFormat(QTextCharFormat());
  });
  restartWordStepping();
}

void TWPRichText::loadFromBytes(const QByteArray& data) {
  quietly([&] {
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    // The reader starts from default tables, so no fonts or colors of the previous text stay
    // behind. The plain text branch does not get the header and keeps these defaults.
    resetHeader();
    if (richtext::looksLikeRtf(data))
      richtext::readRtf(data, *doc, header_);
    else
      richtext::readPlainText(data, *doc, font());
    doc->setUndoRedoEnabled(true);
    moveCursor(QTextCursor::Start);
  });
  // The stored word positions belong to the text that was just replaced.
  restartWordStepping();
}

bool TWPRichText::loadFromFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The whole file is read before the document is touched, so a failed open or read leaves the
  // present text in place.
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  loadFromBytes(data);
  return true;
}

QByteArray TWPRichText::saveToBytes() const { return richtext::writeRtf(*document(), header_); }

bool TWPRichText::saveToFile(const QString& fileName) const {
  // QSaveFile writes to a temporary file and puts it in place of the target on commit, so a failed
  // save leaves the earlier file whole.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray data = saveToBytes();
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool TWPRichText::isEmptyText() const {
  const QTextDocument* doc = document();
  // A block's length counts its paragraph separator, so an empty block has length 1. Two empty
  // paragraphs do not count as an empty text.
  return doc->blockCount() == 1 && doc->firstBlock().length() <= 1;
}

void TWPRichText::insertText(const QString& text) {
  if (isReadOnly()) return;
  // The signals of the insertion are held back and changed() is called once afterwards, so the
  // insertion is reported a single time. Selected text is replaced.
  quietly([&] {
    QTextCursor c = textCursor();
    c.insertText(text);
    setTextCursor(c);
  });
  ensureCursorVisible();
  changed();
}

// The raw text has one character for each document position, paragraph separators included, so an
// index found in it can be used directly as a cursor position. findText and nextWord depend on
// that.
QString TWPRichText::rawText() const { return document()->toRawText(); }

// --- view ---------------------------------------------------------------------------

void TWPRichText::paintNow() {
  // The text is drawn on the viewport, a child widget, so repainting the editor alone would not
  // refresh it.
  viewport()->repaint();
  repaint();
}

void TWPRichText::invalidate() {
  viewport()->update();
  update();
}

void TWPRichText::setWordWrap(bool on) {
  if (wordWrap_ == on) return;
  wordWrap_ = on;
  setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TWPRichText::cursorToStart() {
  moveCursor(QTextCursor::Start);
  ensureCursorVisible();
}

int TWPRichText::selStart() const { return textCursor().selectionStart(); }

int TWPRichText::selLength() const {
  const QTextCursor c = textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TWPRichText::setSelStart(int start) {
  QTextCursor c = textCursor();
  // characterCount includes the final paragraph separator, so the last valid position is one less;
  // in an empty document that is 0. Setting the position also drops the selection.
  c.setPosition(std::clamp(start, 0, document()->characterCount() - 1));
  setTextCursor(c);
}

// Measures from the start of the present selection, so the start is to be set first. A negative
// length counts as 0 and the end stops at the end of the text: with 8 characters, start 3 and
// length 10 select positions 3 to 8.
void TWPRichText::setSelLength(int length) {
  QTextCursor c = textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + std::max(0, length), 0, document()->characterCount() - 1),
                QTextCursor::KeepAnchor);
  setTextCursor(c);
}

// --- find ---------------------------------------------------------------------------

void TWPRichText::showFindDialog() {
  // The two dialogs exclude each other: opening one closes the other. Each is kept after its first
  // use and shown again with the selected text.
  if (replaceDialog_) replaceDialog_->close();
  if (!findDialog_) findDialog_ = new richtext::FindDialog(this);
  static_cast<richtext::FindDialog*>(findDialog_.data())->showFor(textCursor().selectedText());
}

void TWPRichText::showReplaceDialog() {
  if (findDialog_) findDialog_->close();
  if (!replaceDialog_) replaceDialog_ = new richtext::ReplaceDialog(this);
  static_cast<richtext::ReplaceDialog*>(replaceDialog_.data())
      ->showFor(textCursor().selectedText());
}

bool TWPRichText::findText(const QString& text) {
  // The search begins at the top of the text each time, not at the cursor. Without a hit the
  // selection stays as it was.
  const auto hit = richtext::findPattern(rawText(), text);
  if (!hit) return false;
  QTextCursor c(document());
  c.setPosition(static_cast<int>(hit->start));
  c.setPosition(static_cast<int>(hit->start + hit->length), QTextCursor::KeepAnchor);
  setTextCursor(c);
  return true;
}

// --- word stepping ------------------------------------------------------------------

void TWPRichText::restartWordStepping() {
  stepPos_ = 0;
  // A start of -1 means there is no last word, and selectLastWord then does nothing.
  lastWordStart_ = -1;
  lastWordLength_ = 0;
  wordSelected_ = false;
}

QString TWPRichText::nextWord() {
  // The flag is set by a connection that ignores quiet_, so a replacement made inside quietly()
  // also causes a fresh copy here.
  if (stepTextStale_) {
    stepText_ = rawText();
    stepTextStale_ = false;
  }
  const QString& text = stepText_;
  // After selectLastWord the cursor decides where to go on, since a replacement may have changed
  // the length. In "teh cat" the first word ends at 3; replaced by "those" the cursor stands at 5,
  // and stepping continues there instead of at the outdated 3.
  const qsizetype from = wordSelected_ ? textCursor().position() : stepPos_;
  wordSelected_ = false;
  const auto hit = richtext::nextWordFrom(text, from);
  if (!hit) {
    // Past the last word the position is parked at the end, so further calls on the same text
    // return an empty string until stepping is restarted.
    stepPos_ = text.size();
    lastWordStart_ = -1;
    lastWordLength_ = 0;
    return {};
  }
  lastWordStart_ = hit->start;
  lastWordLength_ = hit->length;
  stepPos_ = hit->start + hit->length;
  return text.mid(hit->start, hit->length);
}

void TWPRichText::selectLastWord() {
  if (lastWordStart_ < 0) return;
  // The text may have become shorter since nextWord found the word, so both ends are limited to
  // the last valid position.
  const int last = document()->characterCount() - 1;
  QTextCursor c(document());
  c.setPosition(std::min(static_cast<int>(lastWordStart_), last));
  c.setPosition(std::min(static_cast<int>(lastWordStart_ + lastWordLength_), last),
                QTextCursor::KeepAnchor);
  setTextCursor(c);
  ensureCursorVisible();
  wordSelected_ = true;
}

void TWPRichText::replaceSelection(const QString& text) {
  if (isReadOnly()) return;
  QTextCursor c = textCursor();
  if (!c.hasSelection()) return;
  const QString t = text.left(kMaxReplacement);
  // The start has to be noted before the insertion, which removes the selection and leaves the
  // cursor behind the new text.
  const int start = c.selectionStart();
  quietly([&] { c.insertText(t); });
  c.setPosition(start);
  // The new text ends up selected with the cursor at its end, which is where nextWord resumes.
  c.setPosition(start + static_cast<int>(t.size()), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

// --- header and appends -------------------------------------------------------------

int TWPRichText::fontNumber(const QString& name) {
  // Looks the name up without regard to case and adds it when it is new. The returned index is
  // what appendParagraph takes as a font number; a full table gives -1, which appendParagraph
  // answers with slot 0.
  const QString key = name.left(kFontNameLength);
  for (int i = 0; i < header_.fonts.size(); ++i)
    if (header_.fonts[i].left(kFontNameLength).compare(key, Qt::CaseInsensitive) == 0) return i;
  if (header_.fonts.size() >= kFontSlots) return -1;
  header_.fonts.append(key);
  return static_cast<int>(header_.fonts.size() - 1);
}

// Replaces fonts, colors and page measures together. Font and color numbers of the other editor
// then hold here, and numbers obtained earlier from this editor's own table may not.
void TWPRichText::takeOverHeader(const TWPRichText& other) { header_ = other.header_; }

void TWPRichText::appendParagraph(const TParProps& props) {
  QTextBlockFormat bf;
  static constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                             Qt::AlignJustify};
  // Alignment 0 and values outside the table leave the format's default.
  if (props.alignment > 0 && props.alignment < 4) bf.setAlignment(kAlign[props.alignment]);
  // The measures are divided by 15, so an indent of 720 becomes a margin of 48. Indents may be
  // negative, as a hanging first line needs, while spacing is taken only when positive.
  if (props.indentLeft) bf.setLeftMargin(props.indentLeft / 15.0);
  if (props.indentRight) bf.setRightMargin(props.indentRight / 15.0);
  if (props.indentFirst) bf.setTextIndent(props.indentFirst / 15.0);
  if (props.spaceBefore > 0) bf.setTopMargin(props.spaceBefore / 15.0);
  if (props.spaceAfter > 0) bf.setBottomMargin(props.spaceAfter / 15.0);

  QTextCharFormat cf;
  // A font number outside the table falls back to the editor's own font in slot 0.
  const QString family = (props.fontNumber >= 0 && props.fontNumber < header_.fonts.size())
                             ? header_.fonts[props.fontNumber]
                             : header_.fonts.value(0, font().family());
  cf.setFontFamilies(QStringList{family});
  cf.setFontPointSize(props.size > 0 ? props.size : font().pointSizeF());
  // The style is a set of bits: 5 is 1 + 4 and gives bold underlined text.
  if (props.style & 1) cf.setFontWeight(QFont::Bold);
  if (props.style & 2) cf.setFontItalic(true);
  if (props.style & 4) cf.setFontUnderline(true);
  if (props.style & 8) cf.setFontStrikeOut(true);
  // Color 0, a number outside the table and an invalid entry all leave the text without a color of
  // its own.
  if (props.color > 0 && props.color < header_.colors.size() &&
      header_.colors[props.color].isValid())
    cf.setForeground(header_.colors[props.color]);

  quietly([&] {
    // Even an empty document has one block. The first paragraph fills that block, because
    // inserting another would leave a blank line on top.
    const bool fill = isEmptyText();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    if (fill) {
      c.setBlockFormat(bf);
      c.setBlockCharFormat(cf);
    } else {
      c.insertBlock(bf, cf);
    }
    c.insertText(props.text, cf);
  });
}

void TWPRichText::FastAppendText(const TWPRichText& other) {
  if (other.isEmptyText()) return;
  quietly([&] {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    bool first = true;
    for (QTextBlock b = other.document()->begin(); b.isValid(); b = b.next()) {
      // Only the first paragraph may use an empty last block of the target; later ones get their
      // own block, so blank paragraphs in the source survive. A target "a", "" with the source
      // "b", "" becomes "a", "b", "".
      if (first && c.block().length() <= 1) {
        c.setBlockFormat(b.blockFormat());
        c.setBlockCharFormat(b.charFormat());
      } else {
        c.insertBlock(b.blockFormat(), b.charFormat());
      }
      first = false;
      // A fragment is a run of text in one format, so copying run by run keeps the formatting
      // within a paragraph.
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid()) c.insertText(it.fragment().text(), it.fragment().charFormat());
    }
  });
}

// --- page layout and printing -------------------------------------------------------

void TWPRichText::setPageLayout(int left, int right, int top, int bottom, int width, int height) {
  // Passing kKeepValue leaves a measure alone, so a caller can change one without knowing the
  // others.
  auto set = [](int& field, int value) {
    if (value != kKeepValue) field = value;
  };
  richtext::PageLayout& p = header_.page;
  set(p.left, left);
  set(p.right, right);
  set(p.top, top);
  set(p.bottom, bottom);
  set(p.width, width);
  set(p.height, height);
}

void TWPRichText::reformat() {
  document()->markContentsDirty(0, document()->characterCount());
  invalidate();
}

// Lays out a copy of the text for the printer and draws it line by line, starting a new page
// before a line that no longer fits. False means that the painter could not start or that the
// printer refused a page.
bool TWPRichText::print(QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;

  const double dpiX = printer.logicalDpiX();
  const double dpiY = printer.logicalDpiY();
  // The painter's origin is the top-left corner of the printable area.
  const QRect printable = printer.pageLayout().paintRectPixels(printer.resolution());
  const int offX = printable.left();
  const int offY = printable.top();
  const int areaW = printable.width();
  const int areaH = printable.height();

  const richtext::PageLayout& pl = header_.page;
  // Page measures are in 1440ths of an inch from the paper's edge, so the offset of the printable
  // area comes off. At 600 dpi a left margin of 1440 is 600 pixels, and with an offset of 100 x
  // becomes 500. The width is a distance and needs no offset.
  int x = static_cast<int>(std::lround(pl.left * dpiX / 1440.0)) - offX;
  int w = static_cast<int>(std::lround((pl.width - pl.left - pl.right) * dpiX / 1440.0));
  int top = static_cast<int>(std::lround(pl.top * dpiY / 1440.0)) - offY;
  int bottom = static_cast<int>(std::lround((pl.height - pl.bottom) * dpiY / 1440.0)) - offY;
  // A layout that leaves no room for text (or lies outside the printable area) prints on the
  // whole printable area instead of producing nothing or looping on empty pages.
  if (w < 1 || x < 0 || x >= areaW) {
    x = 0;
    w = areaW;
  }
  top = std::clamp(top, 0, std::max(0, areaH - 1));
  // The bottom stays at least one pixel below the top, so textHeight is never zero or negative.
  bottom = std::clamp(bottom, top + 1, std::max(top + 1, areaH));
  const int textHeight = bottom - top;

  // The copy can be wrapped to the paper width without disturbing the layout on screen.
  std::unique_ptr<QTextDocument> doc(document()->clone());
  // The device comes before the width and the layout, so that lines are measured and broken at the
  // printer's resolution.
  doc->documentLayout()->setPaintDevice(&printer);
  // The margins are already contained in x and top; the document's own margin would be added to
  // them.
  doc->setDocumentMargin(0);
  doc->setTextWidth(w);
  doc->size();  // lays the whole document out

  int page = 1;
  int lineNumber = 0;
  // The header sees the number of the first line of its page, the footer that of the last.
  auto band = [&](const TWPPrintEvent& ev, int y, int h, int line) {
    if (!ev) return;
    // Whatever pen, font or transformation the handler sets is undone before the next text line is
    // drawn.
    painter.save();
    ev(this, &painter, x, y, w, h, page, std::max(1, line));
    painter.restore();
  };
  auto header = [&] { band(onPrintHeader, 0, top, lineNumber + 1); };
  auto footer = [&] { band(onPrintFooter, bottom, areaH - bottom, lineNumber); };

  header();
  bool lineOnPage = false;
  qreal pageTop = 0;  // document y of the top of the current page
  painter.setPen(Qt::black);
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    QTextLayout* layout = block.layout();
    if (!layout) continue;
    const QPointF origin = layout->position();
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const qreal lineTop = origin.y() + line.y();
      const qreal lineBottom = lineTop + line.height();
      // With a text height of 1000, a line from 980 to 1010 moves to the next page, whose pageTop
      // becomes 980. The lineOnPage test lets a line taller than the page print anyway instead of
      // causing one empty page after another.
      if (lineOnPage && lineBottom - pageTop > textHeight) {
        footer();
        if (!printer.newPage()) {
          painter.end();
          return false;
        }
        ++page;
        header();
        pageTop = lineTop;
        lineOnPage = false;
      }
      ++lineNumber;
      painter.save();
      // Lines keep their document coordinates and the painter is shifted instead: with pageTop 980
      // and top 100, a line at 980 is drawn at 100.
      painter.translate(x, top - pageTop);
      line.draw(&painter, origin);
      painter.restore();
      lineOnPage = true;
    }
    // Drawing shapes every line anew and keeps the glyphs with the block: some 250 KB a
    // page, hundreds of megabytes for years of entries. A layout without cache lets them go
    // when it is drawn; a draw that reaches none of its lines does nothing else.
    layout->setCacheEnabled(false);
    layout->draw(&painter, QPointF(-1e7, -1e7), {}, QRectF(0, 0, 1, 1));
  }
  // The last page does not reach the page break in the loop, so its footer is drawn here.
  footer();
  painter.end();
  return true;
}

// --- properties ---------------------------------------------------------------------

void TWPRichText::setColor(platform::TColor c) {
  color_ = c;
  QPalette pal = palette();
  pal.setColor(QPalette::Base, platform::toQColor(c));
  setPalette(pal);
}

void TWPRichText::setBorderStyle(TBorderStyle s) {
  borderStyle_ = s;
  setFrameShape(s == TBorderStyle::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

void TWPRichText::setScrollBars(TScrollStyle s) {
  scrollBars_ = s;
  const bool h = s == TScrollStyle::ssHorizontal || s == TScrollStyle::ssBoth;
  const bool v = s == TScrollStyle::ssVertical || s == TScrollStyle::ssBoth;
  // A permitted bar still appears only when the text needs it; a direction not asked for stays
  // without one.
  setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TWPRichText::setWantTabs(bool on) {
  wantTabs_ = on;
  setTabChangesFocus(!on);
}

void TWPRichText::setInserting(bool on) {
  inserting_ = on;
  setOverwriteMode(!on);
}

void TWPRichText::setDragAndDropSupport(bool on) {
  dragAndDrop_ = on;
  setAcceptDrops(on);
}

void TWPRichText::setWPToolBar(TWPToolBar* toolbar) {
  if (toolbar_ == toolbar) return;
  // Stored before the call, because setUpdateObject calls back into this method; the comparison
  // above then ends the exchange.
  toolbar_ = toolbar;
  if (toolbar) toolbar->setUpdateObject(this);
}

void TWPRichText::keyPressEvent(QKeyEvent* event) {
  if (onKeyDown) {
    platform::Word key = platform::virtualKeyOf(*event);
    if (key != 0) {
      onKeyDown(key, platform::shiftStateOf(*event));
      // The handler takes a key away by setting it to 0. Any other value it writes has no effect,
      // since the base class gets the original event.
      if (key == 0) {
        event->accept();
        return;
      }
    }
  }
  // An Alt chord no accelerator took goes on to the window untyped.
  if (platform::isAltChord(*event)) {
    event->ignore();
    return;
  }
  QTextEdit::keyPressEvent(event);
}
