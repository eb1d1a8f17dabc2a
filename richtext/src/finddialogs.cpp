/*
 * Finds text in an editor's document and replaces it, through two modeless dialogs built on one
 * base. The base constructor lays out the fields, options and button column, and the subclasses
 * then insert their own buttons below Find Next. A search reads the option boxes afresh, starts
 * from the editor's cursor and leaves its hit selected there. That selection is what links one
 * step to the next: replaceOne() replaces it if it still matches, then searches on. replaceAll()
 * leaves the editor's cursor out of the search and walks the document from its start.
 */
#include "finddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "richtext/wprichtext.h"

namespace richtext {

// Without withReplace the replacement field stays null, and with it the direction buttons do, so
// up_ must be tested before use.
SearchDialogBase::SearchDialogBase(TWPRichText* editor, bool withReplace)
    : QDialog(editor), editor_(editor) {
  setModal(false);
  // Closing merely hides the dialog, so the text and options are still there when it is shown
  // again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(withReplace ? tr("Replace") : tr("Find"));

  auto* grid = new QGridLayout;
  findWhat_ = new QLineEdit(this);
  findWhat_->setObjectName("findWhat");
  auto* findLabel = new QLabel(tr("Fi&nd what:"), this);
  findLabel->setBuddy(findWhat_);
  grid->addWidget(findLabel, 0, 0);
  grid->addWidget(findWhat_, 0, 1);
  if (withReplace) {
    replaceWith_ = new QLineEdit(this);
    replaceWith_->setObjectName("replaceWith");
    auto* replaceLabel = new QLabel(tr("Re&place with:"), this);
    replaceLabel->setBuddy(replaceWith_);
    grid->addWidget(replaceLabel, 1, 0);
    grid->addWidget(replaceWith_, 1, 1);
  }
  wholeWord_ = new QCheckBox(tr("Match &whole word only"), this);
  wholeWord_->setObjectName("wholeWord");
  matchCase_ = new QCheckBox(tr("Match &case"), this);
  matchCase_->setObjectName("matchCase");
  auto* options = new QVBoxLayout;
  options->addWidget(wholeWord_);
  options->addWidget(matchCase_);
  auto* lower = new QHBoxLayout;
  lower->addLayout(options);
  if (!withReplace) {
    auto* direction = new QGroupBox(tr("Direction"), this);
    up_ = new QRadioButton(tr("&Up"), direction);
    up_->setObjectName("directionUp");
    auto* down = new QRadioButton(tr("&Down"), direction);
    // Radio buttons with one parent exclude each other, so keeping a pointer to up_ is enough to
    // know the direction.
    down->setChecked(true);
    auto* dl = new QHBoxLayout(direction);
    dl->addWidget(up_);
    dl->addWidget(down);
    lower->addWidget(direction);
  }
  status_ = new QLabel(this);
  status_->setObjectName("status");

  auto* left = new QVBoxLayout;
  left->addLayout(grid);
  left->addLayout(lower);
  left->addWidget(status_);
  left->addStretch();

  findNextButton_ = new QPushButton(tr("&Find Next"), this);
  findNextButton_->setObjectName("findNext");
  findNextButton_->setDefault(true);
  buttons_ = new QVBoxLayout;
  buttons_->addWidget(findNextButton_);
  auto* main = new QHBoxLayout(this);
  main->addLayout(left);
  main->addLayout(buttons_);
  connect(findNextButton_, &QPushButton::clicked, this, [this] { findNext(); });
  connect(findWhat_, &QLineEdit::textChanged, this, [this](const QString& t) {
    findNextButton_->setEnabled(!t.isEmpty());
    status_->clear();
  });
  // The field starts empty and has sent no textChanged yet, so the first state of the button is
  // set by hand.
  findNextButton_->setEnabled(false);
  // the subclasses insert their buttons above the stretch, as in the standard dialogs
  buttons_->addStretch();
}

// An empty seed, or one that spans paragraphs or lines, leaves the earlier search text in place.
void SearchDialogBase::showFor(const QString& seed) {
  if (!seed.isEmpty() && !seed.contains(QChar::ParagraphSeparator) &&
      !seed.contains(QChar::LineSeparator))
    findWhat_->setText(seed);
  // Setting the text the field already holds sends no textChanged, so an old message has to be
  // cleared here as well.
  status_->clear();
  show();
  raise();
  activateWindow();
  findWhat_->setFocus();
  findWhat_->selectAll();
}

bool SearchDialogBase::findNext() {
  const QString what = findWhat_->text();
  if (what.isEmpty()) return false;
  QTextDocument::FindFlags flags;
  if (matchCase_->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  if (wholeWord_->isChecked()) flags |= QTextDocument::FindWholeWords;
  if (up_ && up_->isChecked()) flags |= QTextDocument::FindBackward;
  // With a selection, find() starts behind it going forward and before it going backward, so
  // repeated calls move on instead of finding the same hit.
  const QTextCursor hit = editor_->document()->find(what, editor_->textCursor(), flags);
  if (hit.isNull()) {
    status_->setText(tr("Cannot find \"%1\"").arg(what));
    QApplication::beep();
    return false;
  }
  status_->clear();
  editor_->setTextCursor(hit);
  editor_->ensureCursorVisible();
  return true;
}

bool SearchDialogBase::selectionMatches() const {
  const QTextCursor c = editor_->textCursor();
  if (!c.hasSelection()) return false;
  const Qt::CaseSensitivity cs = matchCase_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  return c.selectedText().compare(findWhat_->text(), cs) == 0;
}

FindDialog::FindDialog(TWPRichText* editor) : SearchDialogBase(editor, false) {
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("cancel");
  // Index 0 is Find Next and the stretch comes last, so index 1 puts the button between them.
  buttons_->insertWidget(1, cancel);
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

ReplaceDialog::ReplaceDialog(TWPRichText* editor) : SearchDialogBase(editor, true) {
  auto* replace = new QPushButton(tr("&Replace"), this);
  replace->setObjectName("replace");
  auto* all = new QPushButton(tr("Replace &All"), this);
  all->setObjectName("replaceAll");
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("cancel");
  buttons_->insertWidget(1, replace);
  buttons_->insertWidget(2, all);
  buttons_->insertWidget(3, cancel);
  connect(replace, &QPushButton::clicked, this, [this] { replaceOne(); });
  connect(all, &QPushButton::clicked, this, [this] { replaceAll(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
  auto enable = [replace, all](const QString& t) {
    replace->setEnabled(!t.isEmpty());
    all->setEnabled(!t.isEmpty());
  };
  connect(findWhat_, &QLineEdit::textChanged, this, enable);
  enable(QString());
}

// The first press usually just selects a hit; the next one replaces it and goes on. The insertion
// leaves the cursor behind the new text, so the search that follows does not look inside the
// replacement.
void ReplaceDialog::replaceOne() {
  if (selectionMatches() && !editor_->isReadOnly()) {
    QTextCursor c = editor_->textCursor();
    c.insertText(replaceWith_->text());
    editor_->setTextCursor(c);
  }
  findNext();
}

void ReplaceDialog::replaceAll() {
  if (editor_->isReadOnly() || findWhat_->text().isEmpty()) return;
  QTextDocument::FindFlags flags;
  if (matchCase_->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  if (wholeWord_->isChecked()) flags |= QTextDocument::FindWholeWords;
  QTextCursor edit(editor_->document());
  // One edit block around the loop makes all the replacements a single undo step.
  edit.beginEditBlock();
  QTextCursor from(editor_->document());
  int count = 0;
  for (;;) {
    QTextCursor hit = editor_->document()->find(findWhat_->text(), from, flags);
    if (hit.isNull()) break;
    hit.insertText(replaceWith_->text());
    // Going on behind the inserted text is what ends the loop when the replacement contains the
    // search text: "a" to "aa" in "aba" gives "aabaa" after two rounds.
    from = hit;
    ++count;
  }
  edit.endEditBlock();
  status_->setText(count ? tr("%n replacement(s)", nullptr, count)
                         : tr("Cannot find \"%1\"").arg(findWhat_->text()));
}

}  // namespace richtext
