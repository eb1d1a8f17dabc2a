/*
 * Builds a row of lists and buttons that format the text of one attached editor and show the
 * format at its cursor. A user's choice passes through a common wrapper to the editor, and the
 * editor's signals lead to updateState, which sets the controls again. The two directions do not
 * feed each other, because actions hang on signals that only user input sends and the lists are
 * blocked while they are updated. Button names are the shared key for icons, hints, connections
 * and state.
 */
#include "richtext/wptoolbar.h"

#include <QComboBox>
#include <algorithm>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include "platform/color.h"
#include "richtext/wprichtext.h"

namespace {

// All icons share one grid, one ink and one stroke so that they read as a family.
constexpr int kIconSize = 16;
const QColor kInk(0x30, 0x30, 0x38);
const QColor kPaper(0xFF, 0xFF, 0xFF);

QPixmap blankPixmap() {
  // The pixmap has 32 by 32 real pixels at a ratio of 2, so the drawing code works on a 16 by 16
  // grid while the icon stays sharp on dense screens.
  QPixmap pm(kIconSize * 2, kIconSize * 2);
  pm.setDevicePixelRatio(2.0);
  // A new pixmap has undefined content and must be filled before anything is drawn on it.
  pm.fill(Qt::transparent);
  return pm;
}

void drawLetter(QPainter& p, QChar letter, bool bold, bool italic, bool underline) {
  QFont f(QStringLiteral("Liberation Serif"));
  f.setPixelSize(13);
  f.setBold(bold);
  f.setItalic(italic);
  p.setFont(f);
  p.setPen(kInk);
  // The box runs from -1 to 13, which keeps the letter above the underline at 13.5.
  p.drawText(QRectF(0, -1, kIconSize, kIconSize - 2), Qt::AlignCenter, QString(letter));
  if (underline) p.fillRect(QRectF(4, 13.5, 8, 1.2), kInk);
}

// Draws four bars between x = 2 and x = 14. The bar of width 8 covers 2 to 10 on the left, 6 to 14
// on the right and 4 to 12 when centered.
void drawLines(QPainter& p, Qt::Alignment align) {
  static constexpr int widths[] = {12, 8, 12, 6};
  for (int i = 0; i < 4; ++i) {
    const int w = widths[i];
    qreal x = 2;
    if (align & Qt::AlignRight) x = 14 - w;
    if (align & Qt::AlignHCenter) x = (kIconSize - w) / 2.0;
    p.fillRect(QRectF(x, 3 + i * 3, w, 1.4), kInk);
  }
}

void drawPage(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kInk, 1.0));
  // The opaque fill lets a page hide what was drawn beneath it, which makes overlapping sheets
  // readable.
  p.setBrush(kPaper);
  p.drawRect(r);
  // Lines stop short of the lower edge: a page from 1.5 to 11.5 gets them at 4.5, 7 and 9.5.
  for (qreal y = r.top() + 3; y < r.bottom() - 1; y += 2.5)
    p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

// The name picks the drawing and must match the one given to addButton. An unknown name yields an
// empty transparent icon.
QIcon drawIcon(const QString& name) {
  QPixmap pm = blankPixmap();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (name == u"Normal")
    drawLetter(p, u'A', false, false, false);
  else if (name == u"Bold")
    drawLetter(p, u'B', true, false, false);
  else if (name == u"Italic")
    drawLetter(p, u'I', false, true, false);
  else if (name == u"Under")
    drawLetter(p, u'U', false, false, true);
  else if (name == u"Left")
    drawLines(p, Qt::AlignLeft);
  else if (name == u"Right")
    drawLines(p, Qt::AlignRight);
  else if (name == u"Center")
    drawLines(p, Qt::AlignHCenter);
  else if (name == u"Copy") {
    // The rear sheet comes first, so the front one covers its corner.
    drawPage(p, QRectF(1.5, 1.5, 8, 10));
    drawPage(p, QRectF(6.5, 4.5, 8, 10));
  } else if (name == u"Cut") {
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(5, 1.5), QPointF(10.5, 10));
    p.drawLine(QPointF(11, 1.5), QPointF(5.5, 10));
    p.drawEllipse(QPointF(4.5, 12), 2.5, 2.5);
    p.drawEllipse(QPointF(11.5, 12), 2.5, 2.5);
  } else if (name == u"Paste") {
    p.setPen(QPen(kInk, 1.0));
    p.setBrush(QColor(0xD8, 0xC8, 0xA0));
    p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12), 1, 1);
    p.setBrush(kInk);
    p.drawRect(QRectF(4.5, 1.5, 4, 2));
    drawPage(p, QRectF(6.5, 6.5, 8, 8));
  }
  // The painter has to let go of the pixmap before the icon takes it.
  p.end();
  return QIcon(pm);
}

struct NamedColor {
  const char* name;
  platform::TColor color;
};

// The order here is the order in the list. The names are translated only when the items are added,
// and the choice is read back from the item's color, not from its position.
constexpr NamedColor kColors[] = {
    {"Black", platform::clBlack}, {"Maroon", platform::clMaroon},   {"Green", platform::clGreen},
    {"Olive", platform::clOlive}, {"Navy", platform::clNavy},       {"Purple", platform::clPurple},
    {"Teal", platform::clTeal},   {"Gray", platform::clGray},       {"Silver", platform::clSilver},
    {"Red", platform::clRed},     {"Lime", platform::clLime},       {"Yellow", platform::clYellow},
    {"Blue", platform::clBlue},   {"Fuchsia", platform::clFuchsia}, {"Aqua", platform::clAqua},
    {"White", platform::clWhite},
};

QIcon swatch(const QColor& c) {
  QPixmap pm = blankPixmap();
  QPainter p(&pm);
  p.setPen(QPen(kInk, 1.0));
  p.setBrush(c);
  p.drawRect(QRectF(2.5, 3.5, 11, 9));
  p.end();
  return QIcon(pm);
}

}  // namespace

// The buttons must exist before applyHints and the connections, which look them up by name. The
// bar stays disabled until setUpdateObject attaches an editor.
TWPToolBar::TWPToolBar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);

  fontName_ = new QComboBox(this);
  fontName_->setObjectName("SelFontName");
  fontName_->addItems(QFontDatabase::families());
  fontName_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  layout->addWidget(fontName_);

  fontSize_ = new QComboBox(this);
  fontSize_->setObjectName("SelFontSize");
  fontSize_->setEditable(true);
  fontSize_->setMinimumContentsLength(3);
  fillSizes();
  layout->addWidget(fontSize_);

  fontColor_ = new QComboBox(this);
  fontColor_->setObjectName("SelFontColor");
  for (const NamedColor& nc : kColors) {
    const QColor c = platform::toQColor(nc.color);
    // The color travels as item data: the list's handler reads it from there, and updateState
    // searches for it there.
    fontColor_->addItem(swatch(c), tr(nc.name), c);
  }
  fontColor_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  layout->addWidget(fontColor_);

  for (const char* name : {"Normal", "Bold", "Italic", "Under"})
    layout->addWidget(addButton(QString::fromLatin1(name), true));
  layout->addSpacing(4);
  for (const char* name : {"Left", "Right", "Center"})
    layout->addWidget(addButton(QString::fromLatin1(name), true));
  layout->addSpacing(4);
  // These are commands without a lasting state, so they are not checkable like the format and
  // alignment buttons.
  for (const char* name : {"Copy", "Cut", "Paste"})
    layout->addWidget(addButton(QString::fromLatin1(name), false));
  layout->addStretch();

  applyHints();
  setEnabled(false);
  keepNamesWhole();

  // Wraps an action so that it does nothing without an editor and afterwards refreshes the bar.
  // The generic arguments let one wrapper serve signals that pass a text, an index or a checked
  // state.
  auto withEditor = [this](auto f) {
    return [this, f](auto&&... args) {
      if (!editor_) return;
      f(args...);
      // A click changes the paragraph without moving the cursor: the buttons follow it
      // now, or the old alignment stays pressed beside the new one.
      updateState();
      // Choosing from a list takes the keyboard focus; giving it back lets the user type on at
      // once.
      editor_->setFocus();
    };
  };
  connect(fontName_, &QComboBox::textActivated, this, withEditor([this](const QString& family) {
            QTextCharFormat f;
            f.setFontFamilies(QStringList{family});
            // Merging changes only the properties set in f, so size, weight and color of the
            // selected text stay as they are.
            editor_->mergeCurrentCharFormat(f);
          }));
  connect(fontSize_, &QComboBox::textActivated, this, withEditor([this](const QString& text) {
            bool ok = false;
            const double pt = text.toDouble(&ok);
            // The box can be typed into, so text that is no number or lies outside 1 to 1638 is
            // dropped. The wrapper's updateState then puts the size in force back into the box.
            if (ok && pt >= 1 && pt <= 1638) editor_->setFontPointSize(pt);
          }));
  connect(fontColor_, &QComboBox::activated, this, withEditor([this](int index) {
            editor_->setTextColor(fontColor_->itemData(index).value<QColor>());
          }));
  connect(buttons_["Normal"], &QToolButton::clicked, this, withEditor([this](bool) {
            // Lists the properties that are to be reset explicitly, since a merge ignores what is
            // not set. Font family, size and color are kept.
            QTextCharFormat f;
            f.setFontWeight(QFont::Normal);
            f.setFontItalic(false);
            f.setFontUnderline(false);
            f.setFontStrikeOut(false);
            f.setVerticalAlignment(QTextCharFormat::AlignNormal);
            editor_->mergeCurrentCharFormat(f);
          }));
  connect(buttons_["Bold"], &QToolButton::clicked, this, withEditor([this](bool on) {
            // The argument is the state the button has after the click, so a second click takes
            // bold away again.
            editor_->setFontWeight(on ? QFont::Bold : QFont::Normal);
          }));
  connect(buttons_["Italic"], &QToolButton::clicked, this,
          withEditor([this](bool on) { editor_->setFontItalic(on); }));
  connect(buttons_["Under"], &QToolButton::clicked, this,
          withEditor([this](bool on) { editor_->setFontUnderline(on); }));
  connect(buttons_["Left"], &QToolButton::clicked, this,
          withEditor([this](bool) { editor_->setAlignment(Qt::AlignLeft); }));
  connect(buttons_["Right"], &QToolButton::clicked, this,
          withEditor([this](bool) { editor_->setAlignment(Qt::AlignRight); }));
  connect(buttons_["Center"], &QToolButton::clicked, this,
          withEditor([this](bool) { editor_->setAlignment(Qt::AlignHCenter); }));
  connect(buttons_["Copy"], &QToolButton::clicked, this,
          withEditor([this](bool) { editor_->copy(); }));
  connect(buttons_["Cut"], &QToolButton::clicked, this,
          withEditor([this](bool) { editor_->cut(); }));
  connect(buttons_["Paste"], &QToolButton::clicked, this,
          withEditor([this](bool) { editor_->paste(); }));
}

void TWPToolBar::keepNamesWhole() {
  // The lists are as wide as their longest name, and the row may not squeeze them. A
  // system with very long family names keeps the row inside the window instead.
  constexpr int kWidestFontBox = 150;
  fontColor_->setMinimumWidth(fontColor_->sizeHint().width());
  // A hint of 120 gives a minimum of 120, and one of 220 is held to 150. The maximum is 150 in
  // both cases.
  fontName_->setMinimumWidth(std::min(fontName_->sizeHint().width(), kWidestFontBox));
  fontName_->setMaximumWidth(kWidestFontBox);
}

QToolButton* TWPToolBar::addButton(const QString& name, bool checkable) {
  auto* b = new QToolButton(this);
  b->setObjectName("Sel" + name);
  b->setIcon(drawIcon(name));
  b->setIconSize(QSize(kIconSize, kIconSize));
  b->setCheckable(checkable);
  b->setAutoRaise(true);
  // A click then leaves the keyboard focus in the editor.
  b->setFocusPolicy(Qt::NoFocus);
  buttons_.insert(name, b);
  return b;
}

void TWPToolBar::fillSizes() {
  static constexpr int kSizes[] = {6,  7,  8,  9,  10, 11, 12, 14, 16,
                                   18, 20, 22, 24, 26, 28, 36, 48, 72};
  // Clearing and refilling move the current index, and the blocker keeps those moves from being
  // signaled.
  const QSignalBlocker block(fontSize_);
  fontSize_->clear();
  for (int s : kSizes)
    if (s >= fontSizeFrom_) fontSize_->addItem(QString::number(s));
}

void TWPToolBar::setFontSizeFrom(int points) {
  if (fontSizeFrom_ == points) return;
  fontSizeFrom_ = points;
  fillSizes();
  // Refilling the list also loses the size shown in the box, so it is read from the editor again.
  updateState();
}

void TWPToolBar::setHints(const QStringList& hints) {
  hints_ = hints;
  applyHints();
}

void TWPToolBar::setShowHint(bool on) {
  showHint_ = on;
  applyHints();
}

// Takes lines of the form WPI_name=text and passes over others. In "WPI_Bold=Bold text" the sign
// is at 8, so the four characters from 4 on give the key "Bold" and the rest is the hint. Only the
// first equals sign divides, and a later line for the same name wins. Buttons without a line get
// an empty tooltip, which shows nothing.
void TWPToolBar::applyHints() {
  QHash<QString, QString> text;
  for (const QString& line : hints_) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || !line.startsWith(u"WPI_")) continue;
    text.insert(line.mid(4, eq - 4), line.mid(eq + 1));
  }
  for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it)
    it.value()->setToolTip(showHint_ ? text.value(it.key()) : QString());
}

void TWPToolBar::setUpdateObject(TWPRichText* editor) {
  // Bar and editor register with each other. This comparison ends the exchange when setWPToolBar
  // calls back with the editor already attached.
  if (editor_ == editor) return;
  // The former editor must no longer drive the bar, so its connections are cut before the new ones
  // are made.
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  editor_ = editor;
  setEnabled(editor != nullptr);
  if (!editor) return;
  connections_ << connect(editor, &QTextEdit::currentCharFormatChanged, this,
                          [this](const QTextCharFormat&) { updateState(); });
  connections_ << connect(editor, &QTextEdit::cursorPositionChanged, this,
                          [this] { updateState(); });
  // Copy and Cut depend on a selection, whose appearance or loss this signal reports.
  connections_ << connect(editor, &QTextEdit::copyAvailable, this, [this](bool) { updateState(); });
  connections_ << connect(editor, &QObject::destroyed, this, [this] { setEnabled(false); });
  editor->setWPToolBar(this);
  updateState();
}

// Brings all controls in line with the editor. Setting a button's checked state does not send
// clicked, so nothing here formats the text.
void TWPToolBar::updateState() {
  if (!editor_) return;
  const QTextCharFormat f = editor_->currentCharFormat();
  // Weights from DemiBold upward count as bold, not just the exact Bold value.
  const bool bold = f.fontWeight() >= QFont::DemiBold;
  const bool italic = f.fontItalic();
  const bool under = f.fontUnderline();
  buttons_["Bold"]->setChecked(bold);
  buttons_["Italic"]->setChecked(italic);
  buttons_["Under"]->setChecked(under);
  // Lit only when the text has none of the features that the Normal button removes. Strikeout and
  // raised or lowered text have no button of their own and show only by leaving this one unlit.
  buttons_["Normal"]->setChecked(!bold && !italic && !under && !f.fontStrikeOut() &&
                                 f.verticalAlignment() == QTextCharFormat::AlignNormal);

  const Qt::Alignment a = editor_->alignment() & Qt::AlignHorizontal_Mask;
  const bool right = (a & Qt::AlignRight) && !(a & Qt::AlignJustify);
  const bool center = (a & Qt::AlignHCenter) != 0;
  // Left is what remains when no other alignment applies. Justified text has no button, so none of
  // the three is pressed.
  buttons_["Left"]->setChecked(!right && !center && !(a & Qt::AlignJustify));
  buttons_["Right"]->setChecked(right);
  buttons_["Center"]->setChecked(center);

  const bool selection = editor_->textCursor().hasSelection();
  buttons_["Copy"]->setEnabled(selection);
  // Cutting changes the text, so a read-only editor rules it out even with a selection; copying
  // stays possible.
  buttons_["Cut"]->setEnabled(selection && !editor_->isReadOnly());
  buttons_["Paste"]->setEnabled(!editor_->isReadOnly());

  QString family;
  const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
  // Text without a family of its own is drawn in the editor's font, so that name is shown.
  family = families.isEmpty() ? editor_->font().family() : families.front();
  {
    const QSignalBlocker block(fontName_);
    // This match compares the whole name but ignores case.
    const int i = fontName_->findText(family, Qt::MatchFixedString);
    if (i >= 0) {
      fontName_->setCurrentIndex(i);
    } else {
      // A font the system lacks (Arial, drawn through its metric twin) still shows the
      // name the text carries, as a choice like any other.
      int at = 0;
      // Finds the first entry that does not sort before the new name, so a sorted list stays
      // sorted: "Georgia" goes between "Courier" and "Times".
      while (at < fontName_->count() &&
             QString::compare(fontName_->itemText(at), family, Qt::CaseInsensitive) < 0)
        ++at;
      fontName_->insertItem(at, family);
      fontName_->setCurrentIndex(at);
      // The added name may be longer than those before, so the widths are worked out again.
      keepNamesWhole();
    }
  }
  {
    const QSignalBlocker block(fontSize_);
    // A size of 0 means the format sets none, and the editor's font size applies.
    const double pt = f.fontPointSize() > 0 ? f.fontPointSize() : editor_->font().pointSizeF();
    // Written as text and not chosen by index, so that sizes missing from the list, such as 10.5,
    // can be shown.
    fontSize_->setEditText(QString::number(pt));
  }
  {
    const QSignalBlocker block(fontColor_);
    const QColor c =
        f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor(Qt::black);
    // A color outside the list gives -1, which leaves the box without a choice instead of naming a
    // wrong color.
    const int i = fontColor_->findData(c);
    fontColor_->setCurrentIndex(i);
  }
}
