#pragma once
// The dialog that asks for the text to look for in every entry. It has no code of its
// own: the main window reads the field and the modal result.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TLookForAll : public QDialog {
  Q_OBJECT
 public:
  explicit TLookForAll(QWidget* parent = nullptr);
  ~TLookForAll() override;

  QLabel* Label1 = nullptr;
  QLineEdit* LookForText = nullptr;
  QPushButton* BitBtn1 = nullptr;  // OK
  QPushButton* BitBtn2 = nullptr;  // Cancel
};
