/*
 * Builds push buttons that can close a dialog with a fixed result, and cuts a button's normal and
 * disabled pictures out of one strip.
 */
#include "platform/bitbtn.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>

#include "platform/application.h"

namespace platform {

QPushButton* makeBitBtn(QWidget* parent, BitBtnKind kind, const QRect& geometry, QDialog* dialog) {
  auto* button = new QPushButton(parent);
  button->setGeometry(geometry);
  // With no dialog given, the parent's window serves if it is a QDialog; otherwise dialog stays
  // null and OK and Cancel are left unconnected.
  if (!dialog) dialog = qobject_cast<QDialog*>(parent ? parent->window() : nullptr);
  switch (kind) {
    case BitBtnKind::bkCustom:
      // A button inside a QDialog is auto-default, and when focused it would take Enter from the
      // OK button.
      button->setAutoDefault(false);
      break;
    case BitBtnKind::bkOK:
      button->setText(QStringLiteral("OK"));
      button->setIcon(button->style()->standardIcon(QStyle::SP_DialogOkButton));
      button->setDefault(true);
      if (dialog)
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog] { dialog->done(mrOk); });
      break;
    case BitBtnKind::bkCancel:
      // QDialog answers Escape with reject(), which closes with mrCancel as this button does.
      button->setText(QStringLiteral("Cancel"));
      button->setIcon(button->style()->standardIcon(QStyle::SP_DialogCancelButton));
      button->setAutoDefault(false);
      if (dialog)
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog] { dialog->done(mrCancel); });
      break;
  }
  return button;
}

void setTwoImageGlyph(QPushButton& button, const QImage& strip) {
  if (strip.isNull()) return;
  // The left half is the normal picture, the right half the disabled one: a 32 by 16 strip gives
  // two 16 by 16 pictures.
  const int w = strip.width() / 2;
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(strip.copy(0, 0, w, strip.height())), QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(strip.copy(w, 0, w, strip.height())), QIcon::Disabled);
  button.setIcon(icon);
  button.setIconSize(QSize(w, strip.height()));
}

}  // namespace platform
