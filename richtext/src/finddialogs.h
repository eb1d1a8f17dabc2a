#pragma once
// The editor's modeless find and replace dialogs, laid out like the system's standard ones.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class TWPRichText;

namespace richtext {

class SearchDialogBase : public QDialog {
 public:
  // Shows the dialog (modeless), with seed as the text to find when it is one line.
  void showFor(const QString& seed);

 protected:
  SearchDialogBase(TWPRichText* editor, bool withReplace);
  // Finds the next occurrence from the editor's cursor, without wrapping.
  bool findNext();
  bool selectionMatches() const;

  TWPRichText* editor_;
  QLineEdit* findWhat_;
  QLineEdit* replaceWith_ = nullptr;
  QCheckBox* wholeWord_;
  QCheckBox* matchCase_;
  QRadioButton* up_ = nullptr;
  QLabel* status_;
  QPushButton* findNextButton_;
  QVBoxLayout* buttons_;
};

class FindDialog : public SearchDialogBase {
 public:
  explicit FindDialog(TWPRichText* editor);
};

class ReplaceDialog : public SearchDialogBase {
 public:
  explicit ReplaceDialog(TWPRichText* editor);

 private:
  void replaceOne();
  void replaceAll();
};

}  // namespace richtext
