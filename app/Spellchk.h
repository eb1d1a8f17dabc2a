#pragma once
// The spelling check of the shown entry: each word that neither dictionary holds, with
// suggested replacements, to replace, skip or add to the user dictionary.
#include <QDialog>

#include <memory>

#include "Main.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TAcropSpell;
class TWPRichText;

class TSpellCheckDialog : public QDialog {
  Q_OBJECT
 public:
  // Runs FormCreate, which opens the dictionaries.
  explicit TSpellCheckDialog(QWidget* parent = nullptr);
  ~TSpellCheckDialog() override;

  // Components, in the order the form declares them.
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Word = nullptr;
  QLineEdit* ReplaceAs = nullptr;
  QListWidget* WordList = nullptr;
  QPushButton* GetNextWordButton = nullptr;
  QPushButton* Replace = nullptr;
  QPushButton* Cancel = nullptr;
  QPushButton* Addbutton = nullptr;
  std::unique_ptr<TAcropSpell> AcropSpell1;

  // The editor whose text is checked; not owned.
  TWPRichText* Editor = nullptr;
  bool FirstActivate = true;
  int UserDictId = -1;

  void SetEditor(TWPRichText* editor);
  void CheckNextWord();

  void FormCreate();
  void FormActivate(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);
  void GetNextWordButtonClick(QObject* Sender);
  void ReplaceClick(QObject* Sender);
  void AddbuttonClick(QObject* Sender);
  void CancelClick(QObject* Sender);
  void WordListDblClick(QObject* Sender);
  void UMCloseForm();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();  // the form description (SpellchkForm.cpp)
  void WireEvents();

  bool closed_ = false;
};
