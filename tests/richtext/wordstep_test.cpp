// Word stepping for the spelling check and the replacement of the selected word.
#include <gtest/gtest.h>

#include <QTextCursor>

#include "helpers.h"
#include "richtext/textsearch.h"
#include "richtext/wprichtext.h"

namespace {

// Drives the word stepper of TWPRichText: restartWordStepping rewinds it, nextWord returns one
// word per call and an empty string at the end, selectLastWord selects the word just returned, and
// replaceSelection swaps it. The stepper keeps its own place, apart from the visible cursor. This
// helper rewinds first and collects one full pass, so its result does not depend on earlier steps.
QStringList allWords(TWPRichText& e) {
  QStringList out;
  e.restartWordStepping();
  for (QString w = e.nextWord(); !w.isEmpty(); w = e.nextWord()) out << w;
  return out;
}

}  // namespace

TEST(WordStepping, WordsAreRunsOfLettersAndApostrophes) {
  struct Case {
    const char* text;
    QStringList words;
  };
  // Apostrophes count only between letters, so 'quoted' loses both of its own while rock'n'roll
  // keeps them. Digits, hyphens, underscores, tabs and the line separator all end a word:
  // abc123def gives abc and def.
  const Case cases[] = {
      {"Hello, world!", {"Hello", "world"}},
      {"abc123def 42", {"abc", "def"}},
      {"it's Peter's don't", {"it's", "Peter's", "don't"}},
      {"say 'quoted' now", {"say", "quoted", "now"}},
      {"'tis rock'n'roll", {"tis", "rock'n'roll"}},
      {"Grüße naïve ŒUVRE Šáš", {"Grüße", "naïve", "ŒUVRE", "Šáš"}},
      {"tab\there\u2028line", {"tab", "here", "line"}},
      {"a-b_c", {"a", "b", "c"}},
      {"  ... 123 ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    TWPRichText e;
    e.setPlainText(QString::fromUtf8(c.text));
    EXPECT_EQ(allWords(e), c.words) << c.text;
  }
}

TEST(WordStepping, StepsAcrossParagraphsAndLeavesTheCursorAlone) {
  TWPRichText e;
  e.loadFromBytes("{\\rtf1 one {\\b two}\\par three}");
  QTextCursor c = e.textCursor();
  // Position 2 lies inside "one"; a full pass must neither start from there nor move it.
  c.setPosition(2);
  e.setTextCursor(c);
  EXPECT_EQ(allWords(e), (QStringList{"one", "two", "three"}));
  EXPECT_EQ(e.textCursor().position(), 2);
  EXPECT_FALSE(e.textCursor().hasSelection());
  // Restarting begins at the first character again.
  e.restartWordStepping();
  EXPECT_EQ(e.nextWord(), "one");
}

TEST(WordStepping, SelectReplaceAndGoOnBehindTheReplacement) {
  TWPRichText e;
  int changes = 0;
  e.onChange = [&] { ++changes; };
  e.loadFromBytes("teh cat teh end");
  e.restartWordStepping();
  ASSERT_EQ(e.nextWord(), "teh");
  e.selectLastWord();
  EXPECT_EQ(e.textCursor().selectedText(), "teh");
  e.replaceSelection("the quick");
  EXPECT_EQ(rttest::paragraphs(e), "the quick cat teh end");
  EXPECT_EQ(e.textCursor().selectedText(), "the quick");
  // The replacement is 9 characters long where the old word had 3. Stepping on from the old end at
  // 3 would return "quick", so the stepper must move behind the new text.
  EXPECT_EQ(e.textCursor().position(), 9);
  // the word after the cursor, not the remains of the replacement
  EXPECT_EQ(e.nextWord(), "cat");
  EXPECT_EQ(e.nextWord(), "teh");
  // The handler was set before loading, so the zero covers the load as well as the replacement.
  EXPECT_EQ(changes, 0);  // the caller raises the notification itself
}

TEST(WordStepping, ReplacementIsCutTo255AndNeedsASelectionAndWriteAccess) {
  TWPRichText e;
  e.loadFromBytes("word");
  e.restartWordStepping();
  e.nextWord();
  e.selectLastWord();
  e.replaceSelection(QString(300, u'x'));
  EXPECT_EQ(rttest::paragraphs(e), QString(255, u'x'));

  // Loading again leaves nothing selected, so the call must change nothing.
  e.loadFromBytes("word");
  e.replaceSelection("nothing selected");
  EXPECT_EQ(rttest::paragraphs(e), "word");

  e.restartWordStepping();
  e.nextWord();
  e.selectLastWord();
  // Write access goes only after the word is selected, so the refusal can come from nothing else.
  e.setReadOnly(true);
  e.replaceSelection("ro");
  EXPECT_EQ(rttest::paragraphs(e), "word");
}

TEST(WordStepping, SeesEditsMadeBetweenSteps) {
  TWPRichText e;
  e.loadFromBytes("one two");
  e.restartWordStepping();
  ASSERT_EQ(e.nextWord(), "one");
  QTextCursor c = e.textCursor();
  c.movePosition(QTextCursor::End);
  // The leading space keeps the new word apart from "two". The cursor now stands at the end, yet
  // the stepper still returns "two" next.
  c.insertText(" three");
  e.setTextCursor(c);
  EXPECT_EQ(e.nextWord(), "two");
  EXPECT_EQ(e.nextWord(), "three");
  EXPECT_EQ(e.nextWord(), "");
  e.loadFromBytes("four");  // a new text
  e.restartWordStepping();
  EXPECT_EQ(e.nextWord(), "four");
}
