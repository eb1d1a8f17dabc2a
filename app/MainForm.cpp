// The main window's form description: components, their settings and positions, the
// menus with their shortcuts. Behaviour lives in Main.cpp and MainStore.cpp.
#include <QAction>
#include <algorithm>
#include <QFont>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Main.h"
#include "controls/lineshp.h"
#include "controls/ring.h"
#include "controls/pictures.h"
#include "controls/shapebp.h"
#include "controls/spdpop.h"
#include "controls/transtxt.h"
#include "platform/color.h"
#include "platform/menukeys.h"
#include "richtext/wprichtext.h"
#include "richtext/wptoolbar.h"

namespace {

// Sizes in points where the toolbar shows them (the editors), in pixels elsewhere.
QFont ArialPt(int points) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(points);
  return f;
}

// A pixel size keeps text in step with the fixed pixel rectangles it is drawn in, such as the
// 19-pixel captions in the 22-pixel-high buttons below. A point size would grow with the screen's
// resolution while the rectangles stayed as they are.
QFont ArialPx(int pixels, bool bold = false, bool italic = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

// The window's own icon: a small ring-bound page with ruled lines.
QIcon DiaryIcon() {
  QPixmap pm(32, 32);
  // A new pixmap starts with undefined content, so it is cleared before painting; what is left
  // unpainted around the page stays see-through.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(0, 0, 0));
  p.setBrush(QColor(255, 255, 255));
  p.drawRect(6, 2, 23, 28);
  p.setPen(QColor(128, 0, 128));
  // Five rules, at y = 9, 13, 17, 21 and 25. They start at x = 11, to the right of the rings, and
  // stop short of the page's right edge at 29.
  for (int y = 9; y <= 25; y += 4) p.drawLine(11, y, 26, y);
  p.setPen(QColor(128, 128, 128));
  p.setBrush(QColor(192, 192, 192));
  // Five rings, at y = 5, 10, 15, 20 and 25. Each starts at x = 2 and is 7 wide, so it straddles
  // the page's left edge at x = 6; they are drawn last to lie over that edge.
  for (int y = 5; y <= 25; y += 5) p.drawEllipse(2, y, 7, 3);
  return QIcon(pm);
}

// Builds one "key=text" line for each name. arg() replaces both %1 marks in one call, so "Bold"
// becomes "WPI_Bold=Bold"; the text after the equals sign can be reworded without touching the key
// before it.
QStringList ToolbarHints() {
  static const char* const names[] = {
      "Normal",  "Bold",    "Italic",     "Under",  "Hyperlink", "StrikeOut", "Sub",   "Super",
      "Left",    "Right",   "Justified",  "Center", "Copy",      "Cut",       "Paste", "SelAll",
      "HideSel", "Find",    "Replace",    "Spell",  "Exit",      "New",       "Open",  "Save",
      "Close",   "Print",   "PrintSetup", "Next",   "Prev",      "Add",       "Del",   "Edit",
      "Cancel",  "ToStart", "ToEnd",      "Post"};
  QStringList hints;
  for (const char* n : names) hints << QStringLiteral("WPI_%1=%1").arg(QLatin1String(n));
  return hints;
}

// Creates one of the text buttons of the bottom row. Top 4 and height 22 are the same for all of
// them, so callers choose only the left edge, width and colour. The parent owns the button, and
// the returned pointer must not be deleted separately.
TTransTextButton* CaptionButton(QWidget* parent, const char* name, const QString& caption, int left,
                                int width, platform::TColor colorFont) {
  auto* b = new TTransTextButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setCaption(caption);
  b->setFont(ArialPx(19, true));
  b->setColorFont(colorFont);
  b->setColorHilite(platform::clSilver);
  b->setGeometry(left, 4, width, 22);
  return b;
}

}  // namespace

// Builds the whole widget tree and fills the widget and action pointers, which are null until this
// has run; code that uses them, event wiring included, has to come later. Each widget gets a
// parent at creation and is freed with it. The data components held by unique_ptr are not created
// here. Among overlapping siblings the one created later lies on top, so the order of creation
// matters on the page.
void TMainScreen::CreateComponents() {
  setObjectName(QStringLiteral("MainScreen"));
  setWindowTitle(QStringLiteral("Day Leaf"));
  setWindowIcon(DiaryIcon());
  setFont(ArialPx(11));

  auto* client = new QWidget(this);
  auto* column = new QVBoxLayout(client);
  // With no margins and no spacing the toolbar, page and button row touch each other and the
  // window's edges.
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setCentralWidget(client);

  // The toolbar panel at the top.
  auto* toolbarFrame = new QFrame(client);
  toolbarFrame->setFrameStyle(QFrame::Box | QFrame::Plain);  // single border
  // The member is a plain QWidget pointer, which has no setFrameStyle, so the frame is set up
  // through the local pointer first.
  ToolbarPanel = toolbarFrame;
  ToolbarPanel->setObjectName(QStringLiteral("ToolbarPanel"));
  ToolbarPanel->setFixedHeight(34);
  WPToolBar2 = new TWPToolBar(ToolbarPanel);
  WPToolBar2->setObjectName(QStringLiteral("WPToolBar2"));
  // The width of 455 is only the lower bound. The resize below allows up to 610 - 2 * 21 = 568, so
  // a size hint of 500 gives 500, while one of 700 is cut to 568.
  WPToolBar2->setGeometry(21, 2, 455, 26);
  WPToolBar2->setShowHint(true);
  WPToolBar2->setFontSizeFrom(8);
  WPToolBar2->setHints(ToolbarHints());
  // The lists are as wide as their names: the row grows to hold them, inside the panel.
  WPToolBar2->resize(std::clamp(WPToolBar2->sizeHint().width(), 455, 610 - 2 * 21), 26);

  // The page.
  RingPanel1 = new TRingPanel(client);
  RingPanel1->setObjectName(QStringLiteral("RingPanel1"));
  RingPanel1->setDoubleRing(true);
  RingPanel1->setSmallRing(true);
  RingPanel1->setLeftEdge(31);
  RingPanel1->setRightEdge(15);

  DateLabel = new QLabel(QStringLiteral("Date"), RingPanel1);
  DateLabel->setObjectName(QStringLiteral("DateLabel"));
  DateLabel->setFont(ArialPx(16, true, true));
  {
    // palette() gives a read-only reference, so a copy is changed and set again. QLabel draws
    // plain text in the WindowText colour.
    QPalette pal = DateLabel->palette();
    pal.setColor(QPalette::WindowText, platform::toQColor(platform::clPurple));
    DateLabel->setPalette(pal);
  }
  DateLabel->setAttribute(Qt::WA_TranslucentBackground);
  DateLabel->setGeometry(46, 8, 531, 19);

  BottomLine = new TLineShape(RingPanel1);
  BottomLine->setObjectName(QStringLiteral("BottomLine"));
  BottomLine->setGeometry(46, 316, 531, 8);
  TopLine = new TLineShape(RingPanel1);
  TopLine->setObjectName(QStringLiteral("TopLine"));
  TopLine->setGeometry(46, 28, 531, 8);

  WPRichText1 = new TWPRichText(RingPanel1);
  WPRichText1->setObjectName(QStringLiteral("WPRichText1"));
  WPRichText1->setReadOnly(false);
  // Must agree with the initial check mark of mnuWrapTexttofitScreen, set further down.
  WPRichText1->setWordWrap(true);
  WPRichText1->setBorderStyle(TBorderStyle::bsNone);
  WPRichText1->setColor(platform::clWhite);
  WPRichText1->ctl3D = false;
  WPRichText1->setFont(ArialPt(10));
  // The viewport is the child widget under the mouse over the text, so the cursor is set there and
  // not on the editor itself.
  WPRichText1->viewport()->setCursor(Qt::IBeamCursor);
  WPRichText1->setScrollBars(TScrollStyle::ssBoth);
  WPRichText1->setWantTabs(true);
  WPRichText1->setInserting(true);
  WPRichText1->zooming = 100;
  WPRichText1->resizing = 100;
  WPRichText1->language = TWPLanguage::twpGerman;
  WPRichText1->setDragAndDropSupport(false);
  WPRichText1->setGeometry(46, 35, 531, 279);
  // Editor and toolbar are linked in both directions: the editor is given its toolbar here, and
  // the toolbar its editor on the next line.
  WPRichText1->setWPToolBar(WPToolBar2);
  WPToolBar2->setUpdateObject(WPRichText1);

  // A second editor that is hidden and gets no position here. It has the same font, tab setting
  // and language as the visible one; keep these alike when changing either.
  WPRichTextAllPurpose = new TWPRichText(RingPanel1);
  WPRichTextAllPurpose->setObjectName(QStringLiteral("WPRichTextAllPurpose"));
  WPRichTextAllPurpose->setBorderStyle(TBorderStyle::bsSingle);
  WPRichTextAllPurpose->setScrollBars(TScrollStyle::ssNone);
  WPRichTextAllPurpose->setFont(ArialPt(10));
  WPRichTextAllPurpose->setWantTabs(true);
  WPRichTextAllPurpose->language = TWPLanguage::twpGerman;
  WPRichTextAllPurpose->setVisible(false);

  // The password panel; its behaviour comes with the password gate.
  PrivacyPanel = new QFrame(RingPanel1);  // lowered inner bevel, 10-pixel border
  PrivacyPanel->setObjectName(QStringLiteral("PrivacyPanel"));
  // The member's type is QWidget, hence the cast. static_cast checks nothing at run time, so it
  // holds only as long as the panel is created as a QFrame just above.
  static_cast<QFrame*>(PrivacyPanel)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // A child widget does not paint its own background by default; without this the page would show
  // through between the controls.
  PrivacyPanel->setAutoFillBackground(true);
  {
    auto* lay = new QVBoxLayout(PrivacyPanel);
    lay->setContentsMargins(10, 10, 10, 10);
    Label1 = new QLabel(
        QStringLiteral("This diary requires a password. Please enter your password and press OK"),
        PrivacyPanel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(ArialPx(16, true));
    Label1->setWordWrap(true);
    Label1->setFixedHeight(47);
    lay->addWidget(Label1);
    auto* middle = new QWidget(PrivacyPanel);
    Pass = new QLineEdit(middle);
    Pass->setObjectName(QStringLiteral("Pass"));
    Pass->setFont(ArialPx(16, true));
    Pass->setEchoMode(QLineEdit::Password);
    // Positions count from the top of the middle widget, not of the panel. The 57 stands for what
    // lies above it, the 10-pixel margin and the 47-pixel label, which leaves 69 - 57 = 12. Change
    // it if either of those changes.
    Pass->setGeometry(23, 69 - 57, 163, 27);
    // The stretch of 1 gives the middle part the spare height, so the label stays at the top and
    // the buttons at the bottom, both at their fixed 47 pixels.
    lay->addWidget(middle, 1);
    Panel1 = new QWidget(PrivacyPanel);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(47);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(17, 8, 89, 33);
    BitBtn1->setDefault(true);
    BitBtn1->setIcon(BitBtn1->style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn2 = new QPushButton(QStringLiteral("Close"), Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(141, 8, 89, 33);
    BitBtn2->setIcon(BitBtn2->style()->standardIcon(QStyle::SP_DialogCloseButton));
    lay->addWidget(Panel1);
  }
  // A child created before its window is shown appears together with it unless it is hidden
  // explicitly.
  PrivacyPanel->setVisible(false);

  // The hidden panel with the empty memo, the source of an empty entry.
  Panel2 = new QWidget(client);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Memo1 = new QPlainTextEdit(Panel2);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Panel2->setVisible(false);

  // The button row at the bottom.
  auto* actionFrame = new QFrame(client);
  actionFrame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  ActionPanel = actionFrame;
  ActionPanel->setObjectName(QStringLiteral("ActionPanel"));
  ActionPanel->setFixedHeight(41);
  SaveButton =
      CaptionButton(ActionPanel, "SaveButton", QStringLiteral("&Save"), 15, 60, platform::clGreen);
  // HasPendingEdits reads this button's visibility as its answer, so starting hidden also means
  // starting with nothing to save.
  SaveButton->setVisible(false);
  CancelButton = CaptionButton(ActionPanel, "CancelButton", QStringLiteral("&Cancel"), 84, 89,
                               platform::clRed);
  CancelButton->setVisible(false);

  // From left to right the five buttons are first entry, previous day, date selector, next day and
  // last entry. The numbers run against the positions: ShapeButPop2 is the first entry at x = 224,
  // ShapeButPop1 the last at x = 359.
  ShapeButPop2 = new TShapeButPop(ActionPanel);
  ShapeButPop2->setObjectName(QStringLiteral("ShapeButPop2"));
  ShapeButPop2->setGeometry(224, 4, 30, 28);
  controls::setDayButtonPictures(*ShapeButPop2, controls::DayButton::FirstEntry);
  ShapeButPop2->setFont(ArialPx(13));
  PriorButton = new TShapeButPop(ActionPanel);
  PriorButton->setObjectName(QStringLiteral("PriorButton"));
  PriorButton->setGeometry(267, 4, 20, 29);
  controls::setDayButtonPictures(*PriorButton, controls::DayButton::PreviousDay);
  PriorButton->setFont(ArialPx(24, true));
  PSpeedButton1 = new TPSpeedButton(ActionPanel);
  PSpeedButton1->setObjectName(QStringLiteral("PSpeedButton1"));
  PSpeedButton1->setGeometry(294, 4, 24, 27);
  controls::setCalendarGlyph(*PSpeedButton1);
  NextButton = new TShapeButPop(ActionPanel);
  NextButton->setObjectName(QStringLiteral("NextButton"));
  NextButton->setGeometry(325, 4, 20, 28);
  controls::setDayButtonPictures(*NextButton, controls::DayButton::NextDay);
  NextButton->setFont(ArialPx(24, true));
  ShapeButPop1 = new TShapeButPop(ActionPanel);
  ShapeButPop1->setObjectName(QStringLiteral("ShapeButPop1"));
  ShapeButPop1->setGeometry(359, 4, 30, 28);
  controls::setDayButtonPictures(*ShapeButPop1, controls::DayButton::LastEntry);
  ShapeButPop1->setFont(ArialPx(13));
  HideButton =
      CaptionButton(ActionPanel, "HideButton", QStringLiteral("&Hide!"), 453, 69, platform::clGray);
  TransTextButton1 = CaptionButton(ActionPanel, "TransTextButton1", QStringLiteral("E&xit"), 527,
                                   56, platform::clWhite);

  // The order of these calls is the order from top to bottom. The toolbar and button row have
  // fixed heights of 34 and 41, and the page takes the rest through its stretch of 1: in a client
  // area 400 high it gets 325.
  column->addWidget(ToolbarPanel);
  column->addWidget(RingPanel1, 1);
  // A box layout gives a hidden widget no room, so this panel leaves no gap above the button row.
  column->addWidget(Panel2);
  column->addWidget(ActionPanel);

  // Menus.
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  auto item = [this](QMenu* menu, const char* name, const QString& caption,
                     const QKeySequence& shortcut = QKeySequence()) {
    auto* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    // Items without a shortcut pass the empty default and skip this block. Those with one react
    // while the focus is anywhere in this window, not only in the editor.
    if (!shortcut.isEmpty()) {
      a->setShortcut(shortcut);
      a->setShortcutContext(Qt::WindowShortcut);
    }
    addAction(a);  // shortcuts work while the menu is closed
    return a;
  };
  auto separator = [](QMenu* menu, const char* name) {
    auto* a = menu->addSeparator();
    a->setObjectName(QLatin1String(name));
    return a;
  };

  mnuFile = MainMenu1->addMenu(QStringLiteral("File"));
  mnuFile->setObjectName(QStringLiteral("mnuFile"));
  mnuSecurity = item(mnuFile, "mnuSecurity", QStringLiteral("Select or Change Password"));
  N2 = separator(mnuFile, "N2");
  RebuildIndexes1 =
      item(mnuFile, "RebuildIndexes1", QStringLiteral("Rebuild Indexes (do this often!)"));
  N1 = separator(mnuFile, "N1");
  PrintSetup1 = item(mnuFile, "PrintSetup1", QStringLiteral("Print Setup"));
  // A submenu within File. Entries appear in the order they are added, so it stands between Print
  // Setup and the separator N6.
  mnuPrint = mnuFile->addMenu(QStringLiteral("Print"));
  mnuPrint->setObjectName(QStringLiteral("mnuPrint"));
  PrintcurrentEntryOnly =
      item(mnuPrint, "PrintcurrentEntryOnly", QStringLiteral("Print Current Entry Only"));
  PrintCurrentEntryForwardMerged =
      item(mnuPrint, "PrintCurrentEntryForwardMerged",
           QStringLiteral("Print From Current Entry Forward - Merged"));
  PrintCurrentEntryForwardSeperatePages =
      item(mnuPrint, "PrintCurrentEntryForwardSeperatePages",
           QStringLiteral("Print From Current Entry Forward - Separate Pages"));
  N6 = separator(mnuFile, "N6");
  exit1 = item(mnuFile, "exit1", QStringLiteral("E&xit"));

  mnuEdit = MainMenu1->addMenu(QStringLiteral("Edit"));
  mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
  mnuFind = item(mnuEdit, "mnuFind", QStringLiteral("&Find"), QKeySequence(Qt::CTRL | Qt::Key_F));
  Replace1 =
      item(mnuEdit, "Replace1", QStringLiteral("&Replace"), QKeySequence(Qt::CTRL | Qt::Key_R));
  N3 = separator(mnuEdit, "N3");
  // Ctrl+S starts the spelling check here, not saving; none of the menus has a Save item.
  SpellCheck1 = item(mnuEdit, "SpellCheck1", QStringLiteral("&Spell Check"),
                     QKeySequence(Qt::CTRL | Qt::Key_S));
  EnterDate1 = item(mnuEdit, "EnterDate1", QStringLiteral("Insert Today's &Date "),
                    QKeySequence(Qt::CTRL | Qt::Key_D));
  N4 = separator(mnuEdit, "N4");
  mnuWrapTexttofitScreen =
      item(mnuEdit, "mnuWrapTexttofitScreen", QStringLiteral("&Wrap Text to fit Screen"));
  mnuWrapTexttofitScreen->setCheckable(true);
  // Starts checked because the editor starts with word wrap on. For a click on the checked item Qt
  // first sets false, the connection below sets true again, and the handler then inverts true to
  // false. Slots run in the order they were connected, so that connection has to precede the
  // handler's. setChecked emits toggled but not triggered, so the flip does not call itself again.
  mnuWrapTexttofitScreen->setChecked(true);
  // Qt flips a checkable item by itself before its handlers run; flip it back, so that the
  // handler's own inversion is the only one.
  connect(
      mnuWrapTexttofitScreen, &QAction::triggered, mnuWrapTexttofitScreen,
      [a = mnuWrapTexttofitScreen] { a->setChecked(!a->isChecked()); }, Qt::DirectConnection);

  mnuUtilities = MainMenu1->addMenu(QStringLiteral("Utilities"));
  mnuUtilities->setObjectName(QStringLiteral("mnuUtilities"));
  mnuFindentrycontaining =
      item(mnuUtilities, "mnuFindentrycontaining", QStringLiteral("Find entry containing..."),
           QKeySequence(Qt::CTRL | Qt::Key_F4));
  mnuFindNextBig = item(mnuUtilities, "mnuFindNextBig", QStringLiteral("Find Next Entry"),
                        QKeySequence(Qt::CTRL | Qt::Key_F5));
  // There is nothing to continue until a search has run; ShowSearchResult sets the enabled state
  // by its result.
  mnuFindNextBig->setEnabled(false);

  Help1 = MainMenu1->addMenu(QStringLiteral("Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  Contents1 = item(Help1, "Contents1", QStringLiteral("Contents"));
  N5 = separator(Help1, "N5");
  About1 = item(Help1, "About1", QStringLiteral("About"));
  platform::enableMenuKeyboard(MainMenu1);

  // Tab order can only be set between widgets of the same window, which both are through
  // RingPanel1. Qt passes over the second editor while it is hidden.
  setTabOrder(WPRichText1, WPRichTextAllPurpose);
}
