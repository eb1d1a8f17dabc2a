// The formatting toolbar: hints, the state at the cursor, and its commands.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextCursor>
#include <QToolButton>

#include "helpers.h"
#include "richtext/wprichtext.h"
#include "richtext/wptoolbar.h"

namespace {

// Exercises a TWPToolBar in both directions: moving the cursor in an attached TWPRichText must
// update buttons and boxes, and clicking a button or emitting a box's signal must change the
// document. The link is made by setUpdateObject, so a test about editor state calls it before
// loading text or moving the cursor. Hints and box contents are checked on a bar with no editor at
// all. Each test builds its own widgets and shares nothing but the read-only names here and the
// cursor helper.
const char* const kIcons[] = {"Normal", "Bold",   "Italic", "Under", "Left",
                              "Right",  "Center", "Copy",   "Cut",   "Paste"};

// textCursor() returns a copy, so the moved cursor must be set back to take effect. Moving without
// KeepAnchor also drops any selection.
void putCursor(TWPRichText& e, int pos) {
  QTextCursor c = e.textCursor();
  c.setPosition(pos);
  e.setTextCursor(c);
}

}  // namespace

TEST(ToolBar, EveryIconIsDrawnAndTakesItsHint) {
  TWPToolBar bar;
  QStringList hints;
  // The list names more entries than kIcons; the loop below looks up only the buttons in kIcons.
  for (const char* name : {"Normal", "Bold", "Italic", "Under", "Hyperlink", "StrikeOut", "Sub",
                           "Super", "Left", "Right", "Justified", "Center", "Copy", "Cut", "Paste"})
    hints << QString("WPI_%1=%1").arg(name);
  // A second line for Bold, then one line with neither prefix nor equals sign and one with the
  // prefix alone. The malformed ones must not disturb the hints around them.
  hints << "WPI_Bold=Fett"
        << "garbage line"
        << "WPI_NoEquals";
  bar.setHints(hints);
  for (const char* name : kIcons) {
    QToolButton* b = bar.button(name);
    ASSERT_TRUE(b) << name;
    EXPECT_FALSE(b->icon().isNull()) << name;
  }
  EXPECT_EQ(bar.button("Bold")->toolTip(), "Fett");  // the later line wins
  EXPECT_EQ(bar.button("Under")->toolTip(), "Under");
  EXPECT_EQ(bar.button("Center")->toolTip(), "Center");
  bar.setShowHint(false);
  EXPECT_TRUE(bar.button("Bold")->toolTip().isEmpty());
}

TEST(ToolBar, ListsOfFontsSizesFromTheLowestAndColours) {
  TWPToolBar bar;
  EXPECT_EQ(bar.fontNameList()->count(), QFontDatabase::families().size());
  EXPECT_EQ(bar.fontSizeList()->itemText(0), "8");
  // The list starts at 8 by default; raising the lower end to 10 must remove the smaller entries,
  // so the first item becomes 10.
  bar.setFontSizeFrom(10);
  EXPECT_EQ(bar.fontSizeList()->itemText(0), "10");
  EXPECT_EQ(bar.fontColorList()->count(), 16);
}

TEST(ToolBar, ShowsTheStateAtTheCursor) {
  TWPRichText e;
  TWPToolBar bar;
  bar.setUpdateObject(&e);
  EXPECT_EQ(e.wpToolBar(), &bar);
  // RTF sizes are half points: fs20 is 10 pt and fs28 is 14 pt. Character positions are ab 0-1, cd
  // 2-3, ef 4-5, a paragraph break at 6, gh 7-8, a break at 9, ij 10-11. Each position used below
  // lies between two letters of one run, so the format there is unambiguous.
  e.loadFromBytes(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
      "\\pard\\f0\\fs20 ab{\\b cd}{\\i\\ul\\cf1\\fs28 ef}\\par\\pard\\qc gh\\par"
      "\\pard\\qr ij\\par}");
  putCursor(e, 1);  // inside "ab"
  EXPECT_TRUE(bar.button("Normal")->isChecked());
  EXPECT_FALSE(bar.button("Bold")->isChecked());
  EXPECT_TRUE(bar.button("Left")->isChecked());
  EXPECT_EQ(bar.fontSizeList()->currentText(), "10");
  putCursor(e, 3);  // inside "cd"
  EXPECT_TRUE(bar.button("Bold")->isChecked());
  EXPECT_FALSE(bar.button("Normal")->isChecked());
  putCursor(e, 5);  // inside "ef"
  EXPECT_TRUE(bar.button("Italic")->isChecked());
  EXPECT_TRUE(bar.button("Under")->isChecked());
  EXPECT_FALSE(bar.button("Bold")->isChecked());
  EXPECT_EQ(bar.fontSizeList()->currentText(), "14");
  EXPECT_EQ(bar.fontColorList()->currentText(), "Red");
  putCursor(e, 8);  // inside "gh"
  EXPECT_TRUE(bar.button("Center")->isChecked());
  EXPECT_FALSE(bar.button("Left")->isChecked());
  putCursor(e, 11);  // inside "ij"
  EXPECT_TRUE(bar.button("Right")->isChecked());
  // Copy follows the selection: putCursor left none, and selecting two characters enables it.
  EXPECT_FALSE(bar.button("Copy")->isEnabled());
  e.setSelStart(0);
  e.setSelLength(2);
  EXPECT_TRUE(bar.button("Copy")->isEnabled());
}

TEST(ToolBar, CommandsFormatTheSelectionAsTheUsersEdit) {
  TWPRichText e;
  int changes = 0;
  e.onChange = [&] { ++changes; };
  TWPToolBar bar;
  bar.setUpdateObject(&e);
  e.loadFromBytes("hello world");
  e.setSelStart(0);
  e.setSelLength(5);
  bar.button("Bold")->click();
  EXPECT_GE(rttest::formatOf(*e.document(), "hello").fontWeight(), QFont::Bold);
  // At least one notification is required; the exact number per click is left open.
  EXPECT_GE(changes, 1);
  bar.button("Center")->click();
  // Alignment is a set of flags that may include a vertical part, so the bit is tested instead of
  // comparing for equality.
  EXPECT_TRUE(e.document()->firstBlock().blockFormat().alignment() & Qt::AlignHCenter);
  bar.button("Normal")->click();
  EXPECT_LT(rttest::formatOf(*e.document(), "hello").fontWeight(), QFont::DemiBold);

  const int sizeIndex = bar.fontSizeList()->findText("18");
  ASSERT_GE(sizeIndex, 0);
  // Setting the index from code does not emit textActivated, which Qt keeps for a user's choice.
  // The signal is therefore emitted by hand to play the user picking 18.
  bar.fontSizeList()->setCurrentIndex(sizeIndex);
  emit bar.fontSizeList()->textActivated("18");
  EXPECT_DOUBLE_EQ(rttest::formatOf(*e.document(), "hello").fontPointSize(), 18.0);
  emit bar.fontColorList()->activated(bar.fontColorList()->findText("Blue"));
  EXPECT_EQ(rttest::formatOf(*e.document(), "hello").foreground().color(), QColor(0, 0, 255));

  // "hello" is still selected after all the formatting, so Cut removes just that word and leaves
  // the cursor at 0, where Paste puts it back.
  bar.button("Cut")->click();
  EXPECT_EQ(rttest::paragraphs(e), " world");
  bar.button("Paste")->click();
  EXPECT_EQ(rttest::paragraphs(e), "hello world");
}

TEST(ToolBar, TheAlignmentButtonsShowTheParagraphsAlignmentRightAfterAClick) {
  TWPRichText e;
  TWPToolBar bar;
  bar.setUpdateObject(&e);
  // A checkable button can toggle itself off when clicked again, so the repeated Right and Center
  // clicks show that the pressed state follows the paragraph and not the toggle.
  e.loadFromBytes("hello");
  // Each click, the one already pressed included, leaves exactly the chosen one pressed.
  for (const char* clicked : {"Center", "Right", "Right", "Left", "Center", "Center"}) {
    SCOPED_TRACE(clicked);
    bar.button(clicked)->click();
    for (const char* name : {"Left", "Right", "Center"})
      EXPECT_EQ(bar.button(name)->isChecked(), QLatin1String(name) == QLatin1String(clicked))
          << name;
  }
}

TEST(ToolBar, NamesShowWholeAndTheFontBoxTheNameTheTextCarries) {
  TWPRichText e;
  TWPToolBar bar;
  bar.setUpdateObject(&e);
  // Arial is not installed here; the text still carries it and draws through its twin.
  e.loadFromBytes("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 DejaVu Sans;}}\\pard\\f0 ab\\f1 cd\\par}");
  // The bar must be shown and its events processed before the boxes are measured, since their
  // final geometry comes from the layout.
  bar.resize(610, 30);
  bar.show();
  QCoreApplication::processEvents();
  putCursor(e, 1);
  QComboBox* fonts = bar.fontNameList();
  EXPECT_EQ(fonts->currentText(), "Arial");
  EXPECT_GE(fonts->currentIndex(), 0);  // a choice, not a greyed placeholder
  EXPECT_TRUE(fonts->isEnabled());
  putCursor(e, 1);  // coming back adds no second "Arial"
  EXPECT_EQ(fonts->findText("Arial"), fonts->currentIndex());
  // One entry more than the installed families: the name found in the text was added once.
  EXPECT_EQ(fonts->count(), QFontDatabase::families().size() + 1);
  putCursor(e, 3);
  EXPECT_EQ(fonts->currentText(), "DejaVu Sans");

  // Every colour name and the fonts the diary uses fit the box's text field.
  auto fits = [](QComboBox* box, const QString& text, bool icon) {
    // The style is asked for the rectangle left for text, because frame and arrow take part of the
    // box's width.
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.subControls = QStyle::SC_All;
    const QRect field =
        box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    // Colour entries also carry an icon, so its width plus 4 pixels is added to the text's width.
    const int need =
        box->fontMetrics().horizontalAdvance(text) + (icon ? box->iconSize().width() + 4 : 0);
    return field.width() >= need;
  };
  QComboBox* colours = bar.fontColorList();
  for (int i = 0; i < colours->count(); ++i)
    EXPECT_TRUE(fits(colours, colours->itemText(i), true)) << colours->itemText(i).toStdString();
  for (const char* name : {"Arial", "DejaVu Sans", "DejaVu Serif", "Liberation Sans"})
    EXPECT_TRUE(fits(fonts, name, false)) << name;
}
