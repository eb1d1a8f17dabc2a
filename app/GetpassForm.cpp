// The password dialog's form description: its fields, labels, gauge and buttons at their
// places, the tab order and the glyphs. Behaviour lives in Getpass.cpp.
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

#include "Getpass.h"
#include "FormFonts.h"
#include "platform/gauge.h"

namespace {

// A glyph of two 18 by 18 images: the picture in colour and its grey disabled form.
QIcon TwoStateGlyph(const QColor& colour, void (*draw)(QPainter&)) {
  auto image = [&](const QColor& c) {
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    draw(p);
    return pm;
  };
  QIcon icon;
  icon.addPixmap(image(colour), QIcon::Normal);
  icon.addPixmap(image(QColor(128, 128, 128)), QIcon::Disabled);
  return icon;
}

void DrawCheckMark(QPainter& p) {
  QPainterPath path;
  path.moveTo(3, 9);
  path.lineTo(7, 14);
  path.lineTo(15, 4);
  p.drawPath(path);
}

void DrawNoEntry(QPainter& p) {
  p.drawEllipse(QRectF(2.5, 2.5, 13, 13));
  p.drawLine(QPointF(5, 13), QPointF(13, 5));
}

QLabel* LabelAt(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->adjustSize();
  l->move(left, top);
  return l;
}

QLineEdit* PasswordField(QWidget* parent, const char* name, int left, int top, int width) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setGeometry(left, top, width, 21);
  e->setMaxLength(8);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

}  // namespace

void TGetPassword::CreateComponents() {
  setObjectName(QStringLiteral("GetPassword"));
  setWindowTitle(QStringLiteral("Set Up Password"));
  // A fixed dialog frame without title-bar buttons: the dialog ends through its own.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(366, 239);
  setFont(ArialPx(11));

  // Beneath the panel, so it shows only while the panel is hidden.
  Label5 = LabelAt(this, "Label5", QStringLiteral("Processing new password:"), 27, 39);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  PassPanel = panel;
  PassPanel->setObjectName(QStringLiteral("PassPanel"));
  PassPanel->setGeometry(13, 8, 343, 98);
  PassPanel->setAutoFillBackground(true);
  Label1 = LabelAt(PassPanel, "Label1", QStringLiteral("Old Password"), 17, 10);
  // Beneath the old-password field, so it shows only while that field is hidden.
  Label2 = LabelAt(PassPanel, "Label2", QStringLiteral("(none)"), 121, 9);
  OldPassword = PasswordField(PassPanel, "OldPassword", 117, 9, 121);
  Label3 = LabelAt(PassPanel, "Label3", QStringLiteral("New Password"), 17, 49);
  NewPassword = PasswordField(PassPanel, "NewPassword", 116, 49, 122);
  Label4 = new QLabel(QStringLiteral("(maximum 8 chars - A-Z, 0-9 and spaces)"), PassPanel);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setGeometry(114, 75, 220, 19);

  Gauge1 = new platform::TGauge(this);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setGeometry(14, 130, 341, 47);
  Gauge1->SetProgress(0);
  Gauge1->setVisible(false);

  OkButton = new QPushButton(QStringLiteral("OK"), this);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  OkButton->setGeometry(15, 203, 89, 33);
  OkButton->setIcon(TwoStateGlyph(QColor(0, 160, 0), DrawCheckMark));
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setGeometry(112, 202, 89, 33);
  CancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  ClearButton = new QPushButton(QStringLiteral("Clear (no password)"), this);
  ClearButton->setObjectName(QStringLiteral("ClearButton"));
  ClearButton->setGeometry(216, 202, 141, 33);
  ClearButton->setIcon(TwoStateGlyph(QColor(220, 0, 0), DrawNoEntry));
  // Enter in a field presses OK, the first of the two default buttons.
  ClearButton->setDefault(true);
  OkButton->setDefault(true);

  setTabOrder(OkButton, CancelButton);
  setTabOrder(CancelButton, ClearButton);
  setTabOrder(ClearButton, OldPassword);
  setTabOrder(OldPassword, NewPassword);
  OkButton->setFocus();
}
