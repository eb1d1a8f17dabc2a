// The spell-check dialog's form: its labels, fields, list and buttons at their places.
#include <QIcon>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include "Spellchk.h"
#include "FormFonts.h"
#include "spell/acropspell.h"

namespace {

enum class Glyph { Skip, Replace, Add, Abort };

// The buttons' pictures, drawn at 16 by 16; the greyed picture of a disabled button is the
// icon's own.
QIcon GlyphIcon(Glyph g) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  switch (g) {
    case Glyph::Skip: {  // an arrow over the word
      p.setPen(QPen(QColor(0, 128, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(QPointF(2, 8), QPointF(13, 8));
      p.drawPolyline(QPolygonF({QPointF(9, 4), QPointF(13, 8), QPointF(9, 12)}));
      break;
    }
    case Glyph::Replace: {  // two arrows, one each way
      p.setPen(QPen(QColor(0, 0, 160), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(QPointF(2, 5), QPointF(13, 5));
      p.drawPolyline(QPolygonF({QPointF(10, 2), QPointF(13, 5), QPointF(10, 8)}));
      p.drawLine(QPointF(3, 11), QPointF(14, 11));
      p.drawPolyline(QPolygonF({QPointF(6, 8), QPointF(3, 11), QPointF(6, 14)}));
      break;
    }
    case Glyph::Add: {  // a plus on a page
      p.setPen(QPen(QColor(96, 96, 96), 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 1.5, 9, 12));
      p.setPen(QPen(QColor(0, 128, 0), 2.4, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(11, 7), QPointF(11, 15));
      p.drawLine(QPointF(7, 11), QPointF(15, 11));
      break;
    }
    case Glyph::Abort: {  // a red disc with a white cross
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(200, 0, 0));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5, 5), QPointF(11, 11));
      p.drawLine(QPointF(11, 5), QPointF(5, 11));
      break;
    }
  }
  return QIcon(pm);
}

QLineEdit* Field(QWidget* parent, const char* name, QRect place, const QColor& color,
                 const QString& designText) {
  auto* e = new QLineEdit(designText, parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setGeometry(place);
  e->setFont(ArialPx(11, true));
  QPalette pal = e->palette();
  pal.setColor(QPalette::Text, color);
  e->setPalette(pal);
  return e;
}

QPushButton* Button(QWidget* parent, const char* name, int left, const QString& caption,
                    Glyph glyph) {
  auto* b = new QPushButton(GlyphIcon(glyph), caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(left, 148, 82, 27);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

QLabel* Caption(QWidget* parent, const char* name, QRect place, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  // The labels size themselves to their text: the design widths fit the designer's font,
  // and a wider one must not cut the caption.
  l->setGeometry(place.left(), place.top(), std::max(place.width(), l->sizeHint().width()),
                 place.height());
  return l;
}

}  // namespace

void TSpellCheckDialog::CreateComponents() {
  setObjectName(QStringLiteral("SpellCheckDialog"));
  setWindowTitle(QStringLiteral("Spell Check"));
  // The ordinary sizable window with its system menu and all three boxes.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  setFont(ArialPx(11));
  // 389 by 208 outside: the client area within a 4-pixel sizing frame and a 19-pixel caption.
  resize(389 - 8, 208 - 8 - 19);

  Label1 = Caption(this, "Label1", {14, 5, 106, 14}, QStringLiteral("Possible spelling error"));
  Label2 = Caption(this, "Label2", {14, 37, 63, 14}, QStringLiteral("Replace with"));
  Label3 = Caption(this, "Label3", {14, 68, 108, 14}, QStringLiteral("Possible replacements"));
  Word = Field(this, "Word", {134, 7, 200, 22}, Qt::red, QStringLiteral("Word"));
  ReplaceAs = Field(this, "ReplaceAs", {134, 37, 200, 22}, Qt::blue, QStringLiteral("ReplaceAs"));

  WordList = new QListWidget(this);
  WordList->setObjectName(QStringLiteral("WordList"));
  WordList->setGeometry(134, 68, 200, 74);
  WordList->setFont(ArialPx(11, true));
  WordList->setUniformItemSizes(true);
  WordList->setStyleSheet(
      QStringLiteral("QListWidget { color: black; } "
                     "QListWidget::item { height: 14px; }"));
  WordList->setSelectionMode(QAbstractItemView::SingleSelection);

  GetNextWordButton =
      Button(this, "GetNextWordButton", 8, QStringLiteral("&Skip Word"), Glyph::Skip);
  Replace = Button(this, "Replace", 99, QStringLiteral("&Replace"), Glyph::Replace);
  Cancel = Button(this, "Cancel", 282, QStringLiteral("&Cancel"), Glyph::Abort);
  Addbutton = Button(this, "Addbutton", 191, QStringLiteral("Add"), Glyph::Add);

  // Tab order: the list first, then the two fields and the buttons as the form numbers them.
  QWidget* order[] = {WordList, Word, ReplaceAs, GetNextWordButton, Replace, Cancel, Addbutton};
  for (QWidget* w : order) w->setFocusPolicy(Qt::StrongFocus);
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  AcropSpell1->SetDictionaryName("acrop.dct");
  AcropSpell1->SetDictionaryUser("custom.dct");
}
