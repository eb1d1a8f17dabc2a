#pragma once
// Bitmap buttons of the standard kinds, as the dialogs place them: the kind gives the
// caption, the picture, the modal result that closes the dialog and the key it answers.
#include <QImage>
#include <QString>

class QDialog;
class QPushButton;
class QWidget;

namespace platform {

enum class BitBtnKind {
  bkCustom,  // a caption and glyph of its own; closes nothing
  bkOK,      // "OK", closes with mrOk, the default button (Enter)
  bkCancel,  // "Cancel", closes with mrCancel, answers Escape
};

// A button of the kind on parent at the given place. Buttons that close a dialog close
// `dialog` (the window parent belongs to when dialog is null).
QPushButton* makeBitBtn(QWidget* parent, BitBtnKind kind, const QRect& geometry,
                        QDialog* dialog = nullptr);

// A glyph strip of two images side by side, the normal one and the greyed one shown while
// the button is disabled.
void setTwoImageGlyph(QPushButton& button, const QImage& strip);

}  // namespace platform
