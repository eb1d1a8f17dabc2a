// The editor's own operations: change notification, keys, clear and is-empty, files,
// cursor and selection, find and the find and replace dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include "helpers.h"
#include "richtext/wprichtext.h"

using rttest::paragraphs;

namespace {

// An editor that counts its change notifications. The handler holds the address of this object, so
// a copy or move would leave it counting in the old one.
struct Counted : TWPRichText {
  int changes = 0;
  Counted() {
    onChange = [this] { ++changes; };
  }
};

}  // namespace

TEST(ChangeNotification, RaisedByEditsAndTheExplicitCallOnly) {
  // From here to the check for 0, everything is done by calls from the program: loading, clearing,
  // searching, layout and appending. A notification from one of them would make an untouched text
  // look edited.
  Counted e;
  e.loadFromBytes("{\\rtf1 loaded\\par}");
  e.loadFromBytes("plain text");
  e.clearText();
  e.setWordWrap(false);
  e.cursorToStart();
  e.findText("x");
  // Programmatic work on the document is not the user's edit either.
  TWPRichText other;
  other.loadFromBytes("{\\rtf1 other text}");
  e.setFont(QFont("Courier New", 12));
  e.setColor(platform::clYellow);
  e.setPageLayout(720, 720, 720, 720, 12240, 15840);
  e.takeOverHeader(other);
  TParProps p;
  p.text = "appended";
  e.appendParagraph(p);
  e.FastAppendText(other);
  e.reformat();
  e.paintNow();
  e.invalidate();
  // The text shows that the appends took effect, so the 0 below does not come from calls that did
  // nothing.
  EXPECT_EQ(paragraphs(e), "appended|other text");
  EXPECT_EQ(e.changes, 0);
  e.clearText();

  QTest::keyClicks(&e, "ab");
  EXPECT_EQ(paragraphs(e), "ab");
  // At least one, because the number of notifications for two typed characters is left open.
  EXPECT_GE(e.changes, 1);

  const int before = e.changes;
  e.changed();
  // Exactly one more, although the text has not changed: the explicit call does not compare
  // anything.
  EXPECT_EQ(e.changes, before + 1);
}

TEST(ChangeNotification, InsertTextActsAsTypedThenNotifiesOnce) {
  Counted e;
  e.loadFromBytes("{\\rtf1 {\\b ab}\\par}");
  QTextCursor c = e.textCursor();
  // Puts the cursor between a and b, both bold. The 11 characters inserted there move it from 1 to
  // 12.
  c.setPosition(1);
  e.setTextCursor(c);
  QString seen;
  // Takes the place of the counting handler from Counted, so it has to count by itself. It reads
  // the text during the call to show what a listener would find.
  e.onChange = [&] {
    ++e.changes;
    seen = paragraphs(e);
  };
  e.insertText("12/18/2026 ");
  EXPECT_EQ(e.changes, 1);
  EXPECT_EQ(seen, "a12/18/2026 b");  // the text is in place when the notification comes
  EXPECT_EQ(e.textCursor().position(), 12);
  // typed text takes the formatting at the cursor
  EXPECT_GE(rttest::formatOf(*e.document(), "12/").fontWeight(), QFont::Bold);

  e.setReadOnly(true);
  // On a read-only page the call does nothing and therefore stays silent as well.
  e.insertText("nope");
  EXPECT_EQ(e.changes, 1);
  EXPECT_EQ(paragraphs(e), "a12/18/2026 b");
}

TEST(KeyDown, SeesVirtualKeysBeforeTheEditorAndCanSwallowThem) {
  TWPRichText e;
  std::vector<std::pair<platform::Word, platform::ShiftState>> seen;
  // The key comes by reference, and setting it to 0 keeps it from the editor. Letters arrive as
  // the code of their capital, so 'X' also matches the key pressed without Shift. Control is left
  // out because a click with that modifier also presses Control as a key of its own.
  e.onKeyDown = [&](platform::Word& key, platform::ShiftState shift) {
    if (key != platform::vk::Control) seen.emplace_back(key, shift);
    if (key == 'X') key = 0;
  };
  QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(&e, Qt::Key_Delete, Qt::ControlModifier);
  QTest::keyClick(&e, Qt::Key_X);
  QTest::keyClick(&e, Qt::Key_Y);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, 86);
  EXPECT_TRUE(platform::isExactlyCtrl(seen[0].second));
  EXPECT_EQ(seen[1].first, platform::vk::Delete);
  EXPECT_EQ(paragraphs(e), "y");  // X was swallowed, Y reached the editor
}

namespace {

// Makes the two paste hooks public, so that a test can hand over data directly without going
// through the clipboard.
struct Pasting : Counted {
  using TWPRichText::canInsertFromMimeData;
  using TWPRichText::insertFromMimeData;
};

}  // namespace

TEST(Paste, TextAndPicturesArePastedAndNoDataOrOtherKindsAreRefused) {
  // Builds the data in place, which lets each row of the table own its QMimeData.
  const auto with = [](auto fill) {
    auto data = std::make_unique<QMimeData>();
    fill(*data);
    return data;
  };
  QImage picture(64, 64, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // Each paste goes behind the word "typed", and after is the whole text expected then. Pictures
  // inside HTML are dropped, whatever the case of the tag, and the text around them is kept; a
  // picture alone goes in as one object character.
  const struct {
    const char* what;
    std::unique_ptr<QMimeData> data;
    QString after;
    bool offered;  // the formats alone say there may be text to paste
  } cases[] = {
      {"no data at all", nullptr, "typed", false},
      {"text", with([](QMimeData& d) { d.setText("words"); }), "typedwords", true},
      {"html with a picture",
       with([](QMimeData& d) { d.setHtml("<b>bold</b><img src=\"x.png\"><IMG SRC=y> end"); }),
       "typedbold end", true},
      {"a picture alone", with([&](QMimeData& d) { d.setImageData(picture); }),
       QString("typed") + QChar::ObjectReplacementCharacter, true},
      {"html holding only a picture", with([](QMimeData& d) { d.setHtml("<img src=\"x.png\">"); }),
       "typed", true},
      {"another kind", with([](QMimeData& d) { d.setData("application/x-odd", "\x01\x02"); }),
       "typed", false},
      {"empty text", with([](QMimeData& d) { d.setText(""); }), "typed", true},
  };
  for (const auto& c : cases) {
    Pasting e;
    e.insertText("typed");
    // Putting in "typed" has notified already; from here the count is of the paste alone.
    e.changes = 0;
    e.insertFromMimeData(c.data.get());
    EXPECT_EQ(e.toPlainText(), c.after) << c.what;
    // A paste that leaves the text as it was must not notify. HTML with nothing but a picture is
    // such a case: it is offered, but nothing of it remains to insert.
    EXPECT_EQ(e.changes, c.after == "typed" ? 0 : 1) << c.what;
    // The offer depends on the kinds of data, not on what they hold, so empty text is offered
    // although pasting it changes nothing.
    EXPECT_EQ(e.canInsertFromMimeData(c.data.get()), c.offered) << c.what;
    e.setReadOnly(true);
    e.insertFromMimeData(c.data.get());
    EXPECT_EQ(e.toPlainText(), c.after) << c.what << ": a read-only page takes nothing";
    EXPECT_FALSE(e.canInsertFromMimeData(c.data.get())) << c.what;
  }
}

TEST(IsEmpty, ExactlyOneParagraphWithoutCharacters) {
  struct Case {
    QByteArray data;
    bool empty;
  };
  // One \par closes the only paragraph and leaves the text empty, while two make a second
  // paragraph. A blank, a tab and a line break within a paragraph each count as a character.
  const Case cases[] = {
      {"", true},
      {"{\\rtf1 }", true},
      {"{\\rtf1 \\par}", true},
      {"{\\rtf1 {\\b }}", true},
      {" ", false},
      {"{\\rtf1 \\par\\par}", false},  // a lone line break
      {"{\\rtf1 \\line}", false},
      {"{\\rtf1 \\tab}", false},
      {"x", false},
  };
  for (const Case& c : cases) {
    TWPRichText e;
    e.loadFromBytes(c.data);
    EXPECT_EQ(e.isEmptyText(), c.empty) << c.data.constData();
    e.clearText();
    EXPECT_TRUE(e.isEmptyText());
  }
}

TEST(Files, SaveAndLoadRoundTripAndFailuresChangeNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("Eraseme.rtf");
  TWPRichText e;
  e.loadFromBytes("{\\rtf1 {\\i entry}\\par}");
  ASSERT_TRUE(e.saveToFile(file));

  TWPRichText back;
  ASSERT_TRUE(back.loadFromFile(file));
  EXPECT_EQ(paragraphs(back), "entry");
  EXPECT_TRUE(rttest::formatOf(*back.document(), "entry").fontItalic());

  // Unreadable or unwritable: false, and nothing lost.
  EXPECT_FALSE(back.loadFromFile(dir.filePath("missing.rtf")));
  EXPECT_EQ(paragraphs(back), "entry");
  EXPECT_FALSE(back.saveToFile(dir.filePath("no/such/folder/x.rtf")));
  // Takes away the right to create files in the folder, while the saved file itself stays
  // writable.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
  // Permissions do not bind every user, root for one, so creating a probe file tells whether the
  // folder is really closed. If it is not, the checks below would fail for no good reason and are
  // passed over.
  const bool writable = QFile(dir.filePath("probe")).open(QIODevice::WriteOnly);
  if (!writable) {
    TWPRichText other;
    other.loadFromBytes("other");
    // The save must fail although the file could be written in place: it needs write access to the
    // folder. What was saved before is then still there in full.
    EXPECT_FALSE(other.saveToFile(file));
    ASSERT_TRUE(back.loadFromFile(file));
    EXPECT_EQ(paragraphs(back), "entry");
  }
  // Without this the temporary folder could not remove its files at the end.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // An empty file gives an empty text.
  QFile empty(dir.filePath("empty.rtf"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  ASSERT_TRUE(back.loadFromFile(empty.fileName()));
  EXPECT_TRUE(back.isEmptyText());
}

TEST(Cursor, ToStartAndSelection) {
  TWPRichText e;
  e.loadFromBytes("one two three");
  e.moveCursor(QTextCursor::End);
  e.cursorToStart();
  EXPECT_EQ(e.textCursor().position(), 0);
  e.setSelStart(4);
  e.setSelLength(3);
  EXPECT_EQ(e.selStart(), 4);
  EXPECT_EQ(e.selLength(), 3);
  EXPECT_EQ(e.textCursor().selectedText(), "two");
  // The text has 13 characters and the selection starts at 4, so a length of 1000 is cut to the 9
  // that are left.
  e.setSelLength(1000);
  EXPECT_EQ(e.selLength(), 9);
  e.setSelStart(0);
  e.setSelLength(0);
  EXPECT_EQ(e.selLength(), 0);
  EXPECT_FALSE(e.textCursor().hasSelection());
}

TEST(FindText, MatchesFromTheStartIgnoringCaseAndFormatting) {
  struct Case {
    QByteArray doc;
    const char* pattern;
    const char* hit;  // nullptr: no hit
  };
  const QByteArray longText = "{\\rtf1 " + QByteArray(256, 'a') + "}";
  // The star stands for any run of characters, also an empty one, and takes as few as it can: b*3
  // stops at the first 3 and gives "b2 c3", and the stars at the end of a** take nothing. A lone
  // star is a hit of no length, whereas an empty pattern is no hit. Case is ignored for umlauts
  // too, and a change of format inside a word does not break the match.
  const Case cases[] = {
      {"Hello World", "world", "World"},
      {"Hello World", "WORLD", "World"},
      {"{\\rtf1 Gr\\'fc\\'dfe \\'c4\\'d6\\'dc}", "\xC3\xA4\xC3\xB6\xC3\xBC", "ÄÖÜ"},
      {"{\\rtf1 Hel{\\b l}o}", "hello", "Hello"},
      {"abc", "a*c", "abc"},
      {"a1 b2 c3 b3", "b*3", "b2 c3"},
      {"abc", "*", ""},
      {"abc", "a**", "a"},
      {"abc", "abd", nullptr},
      {"ab", "b*a", nullptr},
      {"{\\rtf1 first\\par second}", "second", "second"},
      {"", "x", nullptr},
      {longText, "", nullptr},
  };
  for (const Case& c : cases) {
    TWPRichText e;
    e.loadFromBytes(c.doc);
    e.moveCursor(QTextCursor::End);  // the search ignores the cursor
    const bool found = e.findText(QString::fromUtf8(c.pattern));
    EXPECT_EQ(found, c.hit != nullptr) << c.doc.constData() << " / " << c.pattern;
    if (found && c.hit) {
      EXPECT_EQ(e.textCursor().selectedText(), QString::fromUtf8(c.hit)) << c.pattern;
      // The cursor stands behind the hit, not before it.
      EXPECT_EQ(e.textCursor().position(), e.textCursor().selectionEnd());
    }
  }
}

TEST(FindText, UsesOnlyTheFirst256Characters) {
  TWPRichText e;
  e.loadFromBytes(QByteArray(256, 'a'));
  // The pattern is cut to 256 characters before the search. With 256 times a, the zzz falls away
  // and the text matches; with 255, one z remains and nothing matches.
  EXPECT_TRUE(e.findText(QString(256, u'a') + "zzz"));
  EXPECT_FALSE(e.findText(QString(255, u'a') + "zzz"));
}

TEST(FindText, DoesNotRaiseTheChangeNotification) {
  Counted e;
  e.loadFromBytes("needle");
  EXPECT_TRUE(e.findText("needle"));
  EXPECT_EQ(e.changes, 0);
}

TEST(Dialogs, ModelessAndOpeningOneClosesTheOther) {
  Counted e;
  e.loadFromBytes("cat dog cat");
  e.show();
  e.showFindDialog();
  // The dialog is a child of the editor. The pointer is used again after the other dialog has
  // opened, so closing must only hide this one.
  auto* find = e.findChild<QDialog*>();
  ASSERT_TRUE(find);
  EXPECT_TRUE(find->isVisible());
  EXPECT_FALSE(find->isModal());
  e.showReplaceDialog();
  EXPECT_FALSE(find->isVisible());
  QDialog* replace = nullptr;
  // Both dialogs are children now, so the one just opened is told apart by being visible.
  for (QDialog* d : e.findChildren<QDialog*>())
    if (d->isVisible()) replace = d;
  ASSERT_TRUE(replace);
  EXPECT_FALSE(replace->isModal());
  e.showFindDialog();
  EXPECT_TRUE(find->isVisible());
  EXPECT_FALSE(replace->isVisible());
}

TEST(Dialogs, FindNextGoesOnFromTheCursorWithoutWrapping) {
  TWPRichText e;
  e.loadFromBytes("cat dog cat");
  e.show();
  e.showFindDialog();
  auto* find = e.findChild<QDialog*>();
  ASSERT_TRUE(find);
  find->findChild<QLineEdit*>("findWhat")->setText("CAT");
  auto* next = find->findChild<QPushButton*>("findNext");
  // The cursor is at the start after loading, and CAT finds cat because case is ignored until the
  // box is ticked. The next click searches behind that hit and finds the one at 8.
  next->click();
  EXPECT_EQ(e.selStart(), 0);
  next->click();
  EXPECT_EQ(e.selStart(), 8);
  next->click();  // no wrap: the selection stays
  EXPECT_EQ(e.selStart(), 8);
  EXPECT_FALSE(find->findChild<QLabel*>("status")->text().isEmpty());
  find->findChild<QCheckBox*>("matchCase")->setChecked(true);
  // Clears the selection left from before, so that a selection afterwards could only come from a
  // hit. With case matched, CAT is not in the text.
  e.cursorToStart();
  next->click();
  EXPECT_FALSE(e.textCursor().hasSelection());
}

TEST(Dialogs, ReplaceEditsTheTextAsTheUsersEdit) {
  Counted e;
  e.loadFromBytes("cat dog cat");
  e.show();
  e.showReplaceDialog();
  auto* dlg = e.findChild<QDialog*>();
  ASSERT_TRUE(dlg);
  dlg->findChild<QLineEdit*>("findWhat")->setText("cat");
  dlg->findChild<QLineEdit*>("replaceWith")->setText("bird");
  auto* replace = dlg->findChild<QPushButton*>("replace");
  replace->click();  // first press finds
  EXPECT_EQ(paragraphs(e), "cat dog cat");
  // The first press left cat selected, and a selection that matches is what this press replaces.
  // bird is one character longer, which moves the second cat from 8 to 9.
  replace->click();  // second replaces and finds the next
  EXPECT_EQ(paragraphs(e), "bird dog cat");
  EXPECT_EQ(e.selStart(), 9);
  EXPECT_GE(e.changes, 1);
  // Only the second cat is left to replace, and the bird put in before stays as it is.
  dlg->findChild<QPushButton*>("replaceAll")->click();
  EXPECT_EQ(paragraphs(e), "bird dog bird");

  e.setReadOnly(true);
  dlg->findChild<QLineEdit*>("findWhat")->setText("bird");
  dlg->findChild<QPushButton*>("replaceAll")->click();
  EXPECT_EQ(paragraphs(e), "bird dog bird");
}

TEST(Properties, WordWrapAndTabsReachTheEditor) {
  TWPRichText e;
  EXPECT_TRUE(e.wordWrap());
  EXPECT_EQ(e.lineWrapMode(), QTextEdit::WidgetWidth);
  e.setWordWrap(false);
  EXPECT_EQ(e.lineWrapMode(), QTextEdit::NoWrap);
  e.setWordWrap(true);
  EXPECT_EQ(e.lineWrapMode(), QTextEdit::WidgetWidth);
  // With this on, Tab is typed into the text as a character instead of moving the focus to the
  // next control.
  e.setWantTabs(true);
  QTest::keyClick(&e, Qt::Key_Tab);
  EXPECT_EQ(paragraphs(e), "\t");
}

TEST(Properties, TheWidgetFontIsSlotZeroAndTheFontOfPlainText) {
  TWPRichText e;
  QFont f("Courier New");
  // A font sized in pixels reports -1 as its point size, so setFont also has to cope with a font
  // that has no size in points.
  f.setPixelSize(13);
  e.setFont(f);
  EXPECT_EQ(e.fontTable().value(0), "Courier New");
  // Plain text names no font of its own, so it takes slot 0, which setFont has just changed.
  e.loadFromBytes("plain");
  EXPECT_EQ(rttest::familyOf(rttest::formatOf(*e.document(), "plain")), "Courier New");
}
