// The search-text dialog's form description.
#include "Lookfor.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/bitbtn.h"

// The widgets are children of the dialog, so Qt deletes them with it and the destructor has
// nothing to free.
TLookForAll::TLookForAll(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LookForAll"));
  setWindowTitle(QStringLiteral("Find text from any entry"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Nothing here is managed by a layout, so the size stays fixed to match the pixel positions
  // below.
  setFixedSize(264, 142);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  setFont(font);

  Label1 = new QLabel(QStringLiteral("Text to look for"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  // Only the corner (12, 21) lasts; the 72 by 14 size is replaced by the adjustSize call that
  // follows.
  Label1->setGeometry(12, 21, 72, 14);
  Label1->adjustSize();  // a label sizes itself to its caption
  LookForText = new QLineEdit(this);
  LookForText->setObjectName(QStringLiteral("LookForText"));
  LookForText->setGeometry(13, 42, 214, 21);
  // No length limit of its own: the find operation uses the first 256 characters.
  LookForText->setMaxLength(32767);
  BitBtn1 = platform::makeBitBtn(this, platform::BitBtnKind::bkOK, {14, 94, 89, 33});
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2 = platform::makeBitBtn(this, platform::BitBtnKind::bkCancel, {117, 94, 89, 33});
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  setTabOrder(LookForText, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
  // Puts the keyboard in the field, so the text can be typed as soon as the dialog opens.
  LookForText->setFocus();
}

TLookForAll::~TLookForAll() = default;
