#include "Spellchk.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "Splash.h"
#include "platform/application.h"
#include "richtext/wprichtext.h"
#include "spell/acropspell.h"

namespace {

const QString kMainDictionary = QStringLiteral("dayleaf.dct");
const QString kUserDictionary = QStringLiteral("dayleafu.dct");

std::string FileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

TSpellCheckDialog::TSpellCheckDialog(QWidget* parent) : QDialog(parent) {
  AcropSpell1 = std::make_unique<TAcropSpell>();
  CreateComponents();
  WireEvents();
  FormCreate();
}

TSpellCheckDialog::~TSpellCheckDialog() = default;

void TSpellCheckDialog::WireEvents() {
  auto onClick = [this](QPushButton* b, void (TSpellCheckDialog::*h)(QObject*)) {
    connect(b, &QPushButton::clicked, this, [this, b, h] { (this->*h)(b); });
  };
  onClick(GetNextWordButton, &TSpellCheckDialog::GetNextWordButtonClick);
  onClick(Replace, &TSpellCheckDialog::ReplaceClick);
  onClick(Addbutton, &TSpellCheckDialog::AddbuttonClick);
  onClick(Cancel, &TSpellCheckDialog::CancelClick);
  // A click, a keyboard move of the selection and a double click all take the item.
  const auto take = [this] { WordListDblClick(WordList); };
  connect(WordList, &QListWidget::itemClicked, this, take);
  connect(WordList, &QListWidget::itemDoubleClicked, this, take);
  connect(WordList, &QListWidget::itemSelectionChanged, this, take);
  WordList->installEventFilter(this);
  platform::onMessage(this, [this](int message) {
    if (message == platform::UM_CLOSEFORM) UMCloseForm();
  });
}

void TSpellCheckDialog::SetEditor(TWPRichText* editor) { Editor = editor; }

// ---------------------------------------------------------------------------------------
// Creation, activation, closing

void TSpellCheckDialog::FormCreate() {
  AcropSpell1->OpenDictionary(FileName(AppFolder() + kMainDictionary));
  const QString user = AppFolder() + kUserDictionary;
  // An existing file that is not a readable dictionary of ours is left as it is: no Add.
  if (QFileInfo::exists(user))
    UserDictId = AcropSpell1->OpenUserDictionary(FileName(user));
  else
    UserDictId = AcropSpell1->CreateUserDictionary(FileName(user), {});
  Addbutton->setEnabled(UserDictId != -1);
  FirstActivate = true;
}

void TSpellCheckDialog::FormActivate(QObject* /*Sender*/) {
  if (!FirstActivate) return;
  if (Editor) Editor->restartWordStepping();
  GetNextWordButtonClick(GetNextWordButton);
  FirstActivate = false;
}

void TSpellCheckDialog::FormClose(QObject* /*Sender*/, TCloseAction& /*Action*/) {
  if (Editor) {
    Editor->setSelStart(0);
    Editor->setSelLength(0);
  }
  AcropSpell1->CloseDictionaries();
}

bool TSpellCheckDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) FormActivate(this);
  return QDialog::event(event);
}

void TSpellCheckDialog::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    TCloseAction action = TCloseAction::caHide;
    FormClose(this, action);
  }
  QDialog::closeEvent(event);
}

void TSpellCheckDialog::keyPressEvent(QKeyEvent* event) {
  // No button answers Escape here; the dialog ends by Cancel, the close box or the text's
  // end.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TSpellCheckDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == WordList && event->type() == QEvent::FocusIn) {
    // Qt gives a list that takes the focus a current row; with none selected yet, the first
    // arrow key must pick the first suggestion, not the second.
    static_cast<QObject*>(WordList)->event(event);
    if (WordList->selectedItems().isEmpty()) WordList->setCurrentRow(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TSpellCheckDialog::UMCloseForm() { close(); }

// ---------------------------------------------------------------------------------------
// The check

void TSpellCheckDialog::CheckNextWord() {
  QString w;
  while (Editor) {
    w = Editor->nextWord();
    if (w.isEmpty()) break;
    if (AcropSpell1->CheckWord(w.toStdString())) continue;
    const QSignalBlocker quiet(WordList);  // refilling selects nothing
    WordList->clear();
    for (const std::string& s : AcropSpell1->Suggest(w.toStdString()))
      WordList->addItem(QString::fromStdString(s));
    WordList->setCurrentRow(-1);
    Editor->selectLastWord();
    break;
  }
  Word->setText(w);
  ReplaceAs->setText(WordList->count() > 0 ? WordList->item(0)->text() : w);
  if (w.isEmpty()) {
    hide();
    ShowInformation(QStringLiteral("Spell check complete"));
    platform::Application::instance().postMessage(this, platform::UM_CLOSEFORM);
  }
}

void TSpellCheckDialog::GetNextWordButtonClick(QObject* /*Sender*/) { CheckNextWord(); }

void TSpellCheckDialog::ReplaceClick(QObject* /*Sender*/) {
  if (Editor) Editor->replaceSelection(ReplaceAs->text());
  CheckNextWord();
  // After a possible "Spell check complete": the main window shows Save and Cancel only then.
  if (Editor) Editor->changed();
}

void TSpellCheckDialog::AddbuttonClick(QObject* /*Sender*/) {
  if (!Word->text().isEmpty()) AcropSpell1->AddWord(Word->text().toStdString(), UserDictId);
  CheckNextWord();
}

void TSpellCheckDialog::CancelClick(QObject* /*Sender*/) { close(); }

void TSpellCheckDialog::WordListDblClick(QObject* /*Sender*/) {
  const QListWidgetItem* item = WordList->currentItem();
  if (item && item->isSelected()) ReplaceAs->setText(item->text());
}
