// The spelling check of the shown entry, driven headless through the modal-dialog seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "Spellchk.h"
#include "diary_fixture.h"
#include "platform/application.h"
#include "richtext/wprichtext.h"
#include "spell/acropspell.h"
#include "spell/dictfiles.h"

namespace {

// Counts the close events a window receives.
class CloseWatcher : public QObject {
 public:
  // Adds up over the whole test, so a test that runs several checks must set it back to zero
  // between them.
  int closes = 0;

 protected:
  // Returning false lets the event go on to the dialog, so the watcher counts closes without
  // stopping them.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) ++closes;
    return false;
  }
};

// Opens the diary window on a temporary folder with a main dictionary in it. check() runs one
// spell check with a script in the user's place, and the fields below keep what was seen while
// boxes were up.
class SpellCheckTest : public DiaryFolderTest {
 protected:
  void SetUp() override {
    DiaryFolderTest::SetUp();
    ASSERT_TRUE(QFile::copy(DAYLEAF_MAIN_DICTIONARY, dir_.filePath("dayleaf.dct")));
    // Each box also notes what the user saw behind it.
    platform::setMessageBoxHandler(
        [this](const QString& text, const QString& caption, std::uint16_t flags) {
          boxes_.push_back({text, caption, flags});
          pendingAtBox_ = window_->HasPendingEdits();
          // dialog_ is a QPointer and turns null when the dialog is destroyed, so a box that comes
          // later reads as "not shown".
          dialogShownAtBox_ = dialog_ && dialog_->isVisible();
          return platform::IDOK;
        });
    openWindow();
  }
  void TearDown() override {
    // The handler refers to the script passed to check(), which is gone once check() returns, so
    // it must not outlive the test.
    platform::Application::instance().setModalHandler({});
    DiaryFolderTest::TearDown();
  }

  // Takes plain text as well as RTF; the tests pass both.
  void load(const char* text) { window_->WPRichText1->loadFromBytes(QByteArray(text)); }
  QString text() const { return window_->WPRichText1->toPlainText(); }
  QString userDictionary() const { return dir_.filePath("dayleafu.dct"); }

  // Runs Edit > Spell Check; the script drives the dialog once it shows and is active.
  void check(const std::function<void(TSpellCheckDialog&)>& script) {
    // Replaces the modal loop: the script runs inside trigger(), so the results can be tested as
    // soon as check() returns.
    platform::Application::instance().setModalHandler([&](QDialog& d) {
      auto& dlg = dynamic_cast<TSpellCheckDialog&>(d);
      dialog_ = &dlg;
      // Installed before the dialog shows, so no close event is missed, even one caused by the
      // activation below.
      dlg.installEventFilter(&closes_);
      dlg.show();
      QEvent activate(QEvent::WindowActivate);
      // Activation is what starts the check. sendEvent() delivers at once, so the script begins
      // with the first word in question already found, or with the dialog hidden again if there
      // was none.
      QCoreApplication::sendEvent(&dlg, &activate);
      script(dlg);
      return platform::mrCancel;
    });
    window_->SpellCheck1->trigger();
  }

  // Skips every word in question; answers the words it stopped at.
  static QStringList skipAll(TSpellCheckDialog& d) {
    // The dialog hides when the check ends, which ends the loop. The limit of 100 keeps a check
    // that fails to advance from hanging the test. An already hidden dialog gives an empty list.
    QStringList stops;
    for (int i = 0; i < 100 && d.isVisible(); ++i) {
      stops << d.Word->text();
      d.GetNextWordButton->click();
    }
    return stops;
  }

  // Comparing the whole list with kComplete also proves that there was exactly one box.
  QStringList boxTexts() const {
    QStringList out;
    for (const auto& b : boxes_) out << b.caption + ": " + b.text;
    return out;
  }

  const QStringList kComplete{QStringLiteral("Information: Spell check complete")};
  QPointer<TSpellCheckDialog> dialog_;
  CloseWatcher closes_;
  // Both flags describe the latest box, since each new box overwrites them.
  bool pendingAtBox_ = false;
  bool dialogShownAtBox_ = false;
};

TEST_F(SpellCheckTest, EmptyOrAllKnownEntryEndsAtOnceAndChangesNothing) {
  for (const char* entry : {"",
                            "{\\rtf1 The cat sat on the {\\b mat}.\\par I'm fine, "
                            "Peter's 42 dogs. A to Z.}"}) {
    SCOPED_TRACE(entry);
    boxes_.clear();
    load(entry);
    const QString before = text();
    // Starts as true so that the test fails if the script is not run at all.
    bool shownAtStart = true;
    check([&](TSpellCheckDialog& d) { shownAtStart = d.isVisible(); });
    EXPECT_FALSE(shownAtStart);  // hidden again before the message
    EXPECT_EQ(boxTexts(), kComplete);
    EXPECT_FALSE(dialogShownAtBox_);
    EXPECT_EQ(text(), before);
    EXPECT_FALSE(window_->HasPendingEdits());
    EXPECT_EQ(closes_.closes, 1);  // closed by its own posted message, once
    closes_.closes = 0;
  }
}

TEST_F(SpellCheckTest, RunsModallyAndClosesItselfAtTheEnd) {
  // The real modal loop: activation starts the check, the posted close ends it.
  load("the end");
  // An empty handler removes the seam, so exec() runs its own event loop.
  platform::Application::instance().setModalHandler({});
  // A watchdog: if the dialog does not close by itself, it is ended after five seconds and the
  // test fails instead of hanging. It captures nothing and looks the dialog up when it fires.
  QTimer::singleShot(5000, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TSpellCheckDialog*>(w)) d->done(0);
  });
  window_->SpellCheck1->trigger();
  EXPECT_EQ(boxTexts(), kComplete);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_EQ(qobject_cast<TSpellCheckDialog*>(w), nullptr) << "the dialog was freed";
}

TEST_F(SpellCheckTest, AWordWithoutSuggestionsIsOfferedAsItself) {
  load("the xyzzyqw");
  check([&](TSpellCheckDialog& d) {
    EXPECT_EQ(d.Word->text(), "xyzzyqw");
    EXPECT_EQ(d.WordList->count(), 0);
    EXPECT_EQ(d.ReplaceAs->text(), "xyzzyqw");
    EXPECT_EQ(window_->WPRichText1->textCursor().selectedText(), "xyzzyqw");
    // Replacing a word with itself leaves the text equal but still counts as an edit, hence the
    // pending state expected below.
    d.Replace->click();
  });
  EXPECT_EQ(text(), "the xyzzyqw");
  EXPECT_EQ(boxTexts(), kComplete);
  EXPECT_TRUE(window_->HasPendingEdits());
}

TEST_F(SpellCheckTest, ShortWordsApostropheSAndDigitsPass) {
  {
    // The block destroys s before the check opens the same dictionary file.
    TAcropSpell s;
    ASSERT_EQ(s.CreateUserDictionary(userDictionary().toStdString(), {"Zorblat"}), 0);
  }
  // Single letters pass, and so does q's, which is one letter without its ending. ZORBLAT's
  // matches the stored Zorblat despite case and 's. Digits separate words, so teh9zorblat3 is read
  // as teh and zorblat, and only teh is in question.
  load("I saw a b c ZORBLAT's 12 teh9zorblat3 x 2024 q's");
  QStringList stops;
  check([&](TSpellCheckDialog& d) { stops = skipAll(d); });
  EXPECT_EQ(stops, QStringList{"teh"});
  EXPECT_EQ(boxTexts(), kComplete);
  EXPECT_FALSE(window_->HasPendingEdits());
}

TEST_F(SpellCheckTest, SkipStopsAgainAtTheNextOccurrenceAddLetsItPass) {
  load("qwertzy one qwertzy two");
  QStringList stops;
  check([&](TSpellCheckDialog& d) { stops = skipAll(d); });
  EXPECT_EQ(stops, (QStringList{"qwertzy", "qwertzy"}));

  // The first run left its own completion message, which would spoil the comparison below.
  boxes_.clear();
  check([&](TSpellCheckDialog& d) {
    ASSERT_TRUE(d.Addbutton->isEnabled());
    EXPECT_EQ(d.Word->text(), "qwertzy");
    d.Addbutton->click();
    EXPECT_FALSE(d.isVisible());  // the second one passed
  });
  EXPECT_EQ(boxTexts(), kComplete);
  const auto saved = spell::readFile(userDictionary().toStdString(), 1 << 20);
  ASSERT_TRUE(saved);
  EXPECT_EQ(spell::decodeUserDictionary(*saved), std::vector<std::string>{"qwertzy"});

  // What the user typed into the word field is what gets added.
  load("blorft zindle");
  stops.clear();
  check([&](TSpellCheckDialog& d) {
    // The check has stopped at blorft, but the field now says Zindle. Add stores Zindle and moves
    // on, so the later zindle passes and the check is over before skipAll() looks.
    d.Word->setText("Zindle");
    d.Addbutton->click();
    stops = skipAll(d);
  });
  EXPECT_EQ(stops, QStringList{});
  EXPECT_FALSE(window_->HasPendingEdits());
}

TEST_F(SpellCheckTest, UserDictionaryIsCreatedWhenMissingAndLeftAloneWhenNotOurs) {
  load("qwertzy");
  ASSERT_FALSE(QFile::exists(userDictionary()));
  check([&](TSpellCheckDialog& d) {
    EXPECT_TRUE(d.Addbutton->isEnabled());
    // The id is 0 for an opened user dictionary and -1 when the file could not be used; the Add
    // button follows it.
    EXPECT_EQ(d.UserDictId, 0);
    d.Cancel->click();
  });
  const auto created = spell::readFile(userDictionary().toStdString(), 1 << 20);
  ASSERT_TRUE(created);
  EXPECT_EQ(spell::decodeUserDictionary(*created), std::vector<std::string>{});

  QFile f(userDictionary());
  // Overwrites the dictionary just created with text that is not in its format.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("my own notes\n");
  f.close();
  check([&](TSpellCheckDialog& d) {
    EXPECT_FALSE(d.Addbutton->isEnabled());
    EXPECT_EQ(d.UserDictId, -1);
    EXPECT_EQ(d.Word->text(), "qwertzy");  // the check goes on with the main dictionary
    d.Cancel->click();
  });
  EXPECT_EQ(spell::readFile(userDictionary().toStdString(), 1 << 20), "my own notes\n");
}

TEST_F(SpellCheckTest, WithoutAMainDictionaryEveryLongerWordIsInQuestion) {
  // SetUp() has already opened the window, so this also shows that the dictionary is looked for
  // when a check runs, not when the window opens.
  ASSERT_TRUE(QFile::remove(dir_.filePath("dayleaf.dct")));
  load("I am the cat");
  QStringList stops;
  check([&](TSpellCheckDialog& d) {
    EXPECT_EQ(d.WordList->count(), 0);
    stops = skipAll(d);
  });
  // "I" is missing because one-letter words pass even without a dictionary.
  EXPECT_EQ(stops, (QStringList{"am", "the", "cat"}));
}

TEST_F(SpellCheckTest, ReplacingTheLastWordShowsTheMessageBeforeSave) {
  load("{\\rtf1 I {\\i recieve} it}");
  check([&](TSpellCheckDialog& d) {
    EXPECT_EQ(d.Word->text(), "recieve");
    // The field is filled with the first suggestion, so Replace works without choosing from the
    // list.
    EXPECT_EQ(d.ReplaceAs->text(), "receive");
    EXPECT_EQ(d.WordList->item(0)->text(), "receive");
    d.Replace->click();
  });
  EXPECT_EQ(text(), "I receive it");
  EXPECT_EQ(boxTexts(), kComplete);
  EXPECT_FALSE(pendingAtBox_);  // Save appears only after the message
  EXPECT_TRUE(window_->HasPendingEdits());
}

TEST_F(SpellCheckTest, EachReplacementGoesOnBehindItAndShowsSave) {
  // The text goes from "teh teh recieve" to "the teh recieve", then "the teh teh recieve", and
  // ends as "the teh teh receive".
  load("teh teh recieve");
  check([&](TSpellCheckDialog& d) {
    d.Replace->click();
    // With words still to come the edit shows as pending at once, unlike the replacement of the
    // last word.
    EXPECT_TRUE(window_->HasPendingEdits());
    EXPECT_EQ(d.Word->text(), "teh");
    d.ReplaceAs->setText("teh teh");  // the replacement itself is not checked again
    d.Replace->click();
    EXPECT_EQ(d.Word->text(), "recieve");
    d.Replace->click();
  });
  EXPECT_EQ(text(), "the teh teh receive");
  EXPECT_EQ(boxTexts(), kComplete);
}

TEST_F(SpellCheckTest, ClosingMidwayKeepsTheReplacementsPendingAndDropsTheHighlight) {
  load("teh cat recieve dog wich");
  check([&](TSpellCheckDialog& d) {
    // Becomes "the cat recieve dog wich"; cat is known, so the highlight lands on recieve.
    d.Replace->click();
    EXPECT_EQ(window_->WPRichText1->textCursor().selectedText(), "recieve");
    EXPECT_TRUE(window_->HasPendingEdits());
    d.close();  // the close box
  });
  EXPECT_EQ(text(), "the cat recieve dog wich");
  EXPECT_EQ(window_->WPRichText1->selLength(), 0);
  // The completion message belongs to a check that reached the end, not to one closed midway.
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(window_->HasPendingEdits());
  EXPECT_EQ(closes_.closes, 1);
  EXPECT_FALSE(window_->RecordExists);  // nothing was saved
}

TEST_F(SpellCheckTest, TheChosenOrTypedReplacementIsUsed) {
  load("teh teh teh");
  check([&](TSpellCheckDialog& d) {
    // Row 2 is used below, so three suggestions are the least this test can work with.
    ASSERT_GE(d.WordList->count(), 3);
    EXPECT_EQ(d.WordList->currentRow(), -1);
    // The list takes the focus; the first arrow key picks the first suggestion.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(d.WordList, &focusIn);
    // Emptied first, so the text expected next can only come from the arrow key.
    d.ReplaceAs->clear();
    QTest::keyClick(d.WordList, Qt::Key_Down);
    EXPECT_EQ(d.ReplaceAs->text(), d.WordList->item(0)->text());
    d.WordList->setCurrentRow(2);  // by the keyboard or a click
    EXPECT_EQ(d.ReplaceAs->text(), d.WordList->item(2)->text());
    // Kept now because Replace moves on to the next word and fills the field anew.
    const QString chosen = d.ReplaceAs->text();
    d.Replace->click();
    EXPECT_TRUE(text().startsWith(chosen + " teh"));
    d.ReplaceAs->setText("tea");
    d.Replace->click();
    d.GetNextWordButton->click();
  });
  EXPECT_TRUE(text().endsWith(" tea teh"));
}

TEST_F(SpellCheckTest, AReadOnlyEditorStaysAsItIsButTheCheckGoesOn) {
  load("teh recieve");
  window_->WPRichText1->setReadOnly(true);
  QStringList stops;
  check([&](TSpellCheckDialog& d) {
    stops << d.Word->text();
    // The replacement is refused, yet the check still moves on to the next word instead of
    // stopping at teh again.
    d.Replace->click();
    stops << d.Word->text();
    d.Replace->click();
  });
  EXPECT_EQ(stops, (QStringList{"teh", "recieve"}));
  EXPECT_EQ(text(), "teh recieve");
  EXPECT_EQ(boxTexts(), kComplete);
}

TEST_F(SpellCheckTest, FormPlacesItsControlsAndIgnoresEscape) {
  load("qwertzy");
  check([&](TSpellCheckDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Spell Check");
    EXPECT_TRUE(d.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_NE(d.minimumSize(), d.maximumSize());  // sizable
    // Each place is left, top, width and height in pixels.
    const struct {
      QWidget* w;
      QRect place;
    } places[] = {
        {d.Label1, {14, 5, 106, 14}},
        {d.Label2, {14, 37, 63, 14}},
        {d.Label3, {14, 68, 108, 14}},
        {d.Word, {134, 7, 200, 22}},
        {d.ReplaceAs, {134, 37, 200, 22}},
        {d.WordList, {134, 68, 200, 74}},
        {d.GetNextWordButton, {8, 148, 82, 27}},
        {d.Replace, {99, 148, 82, 27}},
        {d.Cancel, {282, 148, 82, 27}},
        {d.Addbutton, {191, 148, 82, 27}},
    };
    for (const auto& p : places) {
      const std::string name = p.w->objectName().toStdString();
      if (qobject_cast<QLabel*>(p.w)) {  // sized to its text, at least as designed
        EXPECT_EQ(p.w->pos(), p.place.topLeft()) << name;
        EXPECT_GE(p.w->width(), p.place.width()) << name;
        EXPECT_GE(p.w->width(), p.w->sizeHint().width()) << name;
        // A label may grow with its font but must not run into the input column. Label1 as
        // designed ends at 14 + 106 = 120, short of the fields at 134.
        EXPECT_LE(p.w->x() + p.w->width(), d.Word->x()) << name;
      } else {
        EXPECT_EQ(p.w->geometry(), p.place) << name;
      }
    }
    EXPECT_EQ(d.Label1->text(), "Possible spelling error");
    EXPECT_EQ(d.Label2->text(), "Replace with");
    EXPECT_EQ(d.Label3->text(), "Possible replacements");
    EXPECT_EQ(d.GetNextWordButton->text(), "&Skip Word");
    EXPECT_EQ(d.Replace->text(), "&Replace");
    EXPECT_EQ(d.Cancel->text(), "&Cancel");
    EXPECT_EQ(d.Addbutton->text(), "Add");
    for (QPushButton* b : {d.GetNextWordButton, d.Replace, d.Cancel, d.Addbutton}) {
      EXPECT_FALSE(b->icon().isNull());
      EXPECT_FALSE(b->isDefault());
    }
    EXPECT_TRUE(d.Word->font().bold());
    EXPECT_EQ(d.Word->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(d.ReplaceAs->palette().color(QPalette::Text), QColor(Qt::blue));
    EXPECT_EQ(d.font().pixelSize(), 11);

    QWidget* order[] = {d.WordList, d.Word,   d.ReplaceAs, d.GetNextWordButton,
                        d.Replace,  d.Cancel, d.Addbutton};
    QList<QWidget*> chain;  // the tab stops in the order Tab visits them
    // The focus chain is a ring that also holds other widgets, so those not in order are passed
    // over. If one of the seven were missing, the walk would go round and repeat another, so the
    // loop still ends and the comparison fails.
    for (QWidget* w = d.WordList; chain.size() < 7; w = w->nextInFocusChain())
      if (std::find(std::begin(order), std::end(order), w) != std::end(order)) chain << w;
    EXPECT_EQ(chain, QList<QWidget*>(std::begin(order), std::end(order)));

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // QDialog closes on Escape by default; this dialog has to swallow the key.
    QCoreApplication::sendEvent(&d, &esc);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(closes_.closes, 0);
    d.Cancel->click();
    EXPECT_FALSE(d.isVisible());
  });
  EXPECT_EQ(closes_.closes, 1);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
