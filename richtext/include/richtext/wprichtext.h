#pragma once
// The diary's rich-text editor: a QTextEdit that loads and saves RTF, raises its change
// notification only for edits, offers the find operation, word stepping for the spelling
// check, paragraph appends for merged printing, and prints with header and footer bands.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>

#include <functional>

#include "platform/color.h"
#include "platform/keys.h"
#include "richtext/rtf.h"
#include "richtext/wptoolbar.h"

class QDialog;
class QMimeData;
class QPainter;
class QPrinter;
class QTextDocumentFragment;
class TWPRichText;

namespace richtext {
class FindDialog;
class ReplaceDialog;
}  // namespace richtext

// A paragraph to append: its settings, the attributes of every one of its characters, and
// its text.
struct TParProps {
  int alignment = 0;                                     // 0 left, 1 centred, 2 right, 3 justified
  int indentLeft = 0, indentRight = 0, indentFirst = 0;  // twips
  int spaceBefore = 0, spaceAfter = 0;                   // twips
  int fontNumber = 0;                                    // slot of the document's font table
  int color = 0;       // slot of the document's colour table; 0 is the automatic colour
  unsigned style = 0;  // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
  int size = 0;        // points; 0 takes the editor's font size
  QString text;
};

// Header or footer band of a printed page, in printer pixels from the origin of the
// printable area.
using TWPPrintEvent = std::function<void(TWPRichText* sender, QPainter* prCanvas, int x, int y,
                                         int w, int h, int pageNumber, int lineNumber)>;

enum class TBorderStyle { bsNone, bsSingle };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum class TWPLanguage { twpEnglish, twpGerman };

class TWPRichText : public QTextEdit {
  Q_OBJECT

 public:
  explicit TWPRichText(QWidget* parent = nullptr);
  ~TWPRichText() override;

  // Raised by the user's edits and by changed(); never by a load, clearText() or the
  // programmatic operations below.
  std::function<void()> onChange;
  // Called before the editor acts on a key; setting key to 0 swallows it.
  std::function<void(platform::Word& key, platform::ShiftState shift)> onKeyDown;
  TWPPrintEvent onPrintHeader;
  TWPPrintEvent onPrintFooter;

  // --- content ---
  void clearText();
  // RTF when the data starts (after blanks, tabs, CR, LF, backspaces) with "{\rtf",
  // plain text in Windows-1252 otherwise.
  void loadFromBytes(const QByteArray& data);
  // False, with the text unchanged, when the file cannot be read.
  bool loadFromFile(const QString& fileName);
  QByteArray saveToBytes() const;
  // Writes all or nothing: false, with any old file left as it was, on failure.
  bool saveToFile(const QString& fileName) const;
  // One paragraph without any character.
  bool isEmptyText() const;
  void changed();
  // At the cursor as if typed; onChange after. Nothing when read-only.
  void insertText(const QString& text);

  // --- view ---
  void paintNow();
  void invalidate();
  void setWordWrap(bool on);
  bool wordWrap() const { return wordWrap_; }
  void cursorToStart();
  int selStart() const;
  int selLength() const;
  void setSelStart(int start);
  void setSelLength(int length);

  // --- find ---
  void showFindDialog();
  void showReplaceDialog();
  // Searches the whole text from its first character, no wrap; letters without regard to
  // case, "*" for any run, the first 256 characters of text. A hit is selected with the
  // cursor behind it.
  bool findText(const QString& text);

  // --- word stepping ---
  void restartWordStepping();
  QString nextWord();
  void selectLastWord();
  // At most 255 characters; the inserted text stays selected, the cursor behind it.
  // Nothing when read-only or nothing is selected.
  void replaceSelection(const QString& text);

  // --- document header, appends ---
  // Slot of the name in the font table of 99 slots (the first 31 characters count, case
  // ignored); a new name takes the first free slot; -1 when the table is full.
  int fontNumber(const QString& name);
  QStringList fontTable() const { return header_.fonts; }
  QList<QColor> colorTable() const { return header_.colors; }
  // Font table, colour table and page layout become copies of the other editor's.
  void takeOverHeader(const TWPRichText& other);
  void appendParagraph(const TParProps& props);
  // The other editor's whole text, starting a new paragraph when the last one holds text.
  void FastAppendText(const TWPRichText& other);

  // --- page layout and printing ---
  static constexpr int kKeepValue = -1000;
  void setPageLayout(int left, int right, int top, int bottom, int width, int height);
  richtext::PageLayout pageLayout() const { return header_.page; }
  void reformat();
  // One print job of the whole document. False when the printer cannot be opened.
  bool print(QPrinter& printer);

  // --- properties the forms set (the font is QWidget's; it is the font of new text
  // and slot 0 of the font table) ---
  void setColor(platform::TColor c);
  platform::TColor color() const { return color_; }
  void setBorderStyle(TBorderStyle s);
  TBorderStyle borderStyle() const { return borderStyle_; }
  void setScrollBars(TScrollStyle s);
  TScrollStyle scrollBars() const { return scrollBars_; }
  void setWantTabs(bool on);
  bool wantTabs() const { return wantTabs_; }
  void setInserting(bool on);
  bool inserting() const { return inserting_; }
  void setDragAndDropSupport(bool on);
  bool dragAndDropSupport() const { return dragAndDrop_; }
  void setWPToolBar(TWPToolBar* toolbar);
  TWPToolBar* wpToolBar() const { return toolbar_; }
  // Kept as given; they change nothing here.
  int zooming = 100;
  int resizing = 100;
  bool ctl3D = false;
  TWPLanguage language = TWPLanguage::twpEnglish;
  Qt::CursorShape hyperLinkCursor = Qt::PointingHandCursor;
  bool noBlockMarking = false;
  bool oneClickHyperlink = false;
  QString protectedProp;
  bool writeBitmapAsDib = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Paste (keys, toolbar, menu): text, formatted text and pictures; nothing else, and
  // nothing when the clipboard hands over no data. Pasted HTML keeps what an entry can
  // store, in the form it is stored in: sizes in points, one installed font per run.
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  // Pictures of pasted HTML come only from the HTML itself (data: addresses), never from
  // a file or the network.
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  friend class richtext::FindDialog;
  friend class richtext::ReplaceDialog;

  // Runs f with the change notification held back.
  template <typename F>
  void quietly(F&& f);
  void resetHeader();
  void documentEdited();
  void storedForm(const QTextDocumentFragment& pasted, int start, int end);
  QString rawText() const;

  richtext::RtfHeader header_;
  platform::TColor color_ = platform::clWhite;
  TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
  TScrollStyle scrollBars_ = TScrollStyle::ssBoth;
  bool wantTabs_ = true;
  bool inserting_ = true;
  bool dragAndDrop_ = false;
  bool wordWrap_ = true;
  int quiet_ = 0;
  QPointer<TWPToolBar> toolbar_;
  QPointer<QDialog> findDialog_;
  QPointer<QDialog> replaceDialog_;

  // word stepping
  qsizetype stepPos_ = 0;
  qsizetype lastWordStart_ = -1;
  qsizetype lastWordLength_ = 0;
  bool wordSelected_ = false;
  QString stepText_;  // the text as the last step saw it
  bool stepTextStale_ = true;
};
