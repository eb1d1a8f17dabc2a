#pragma once
// The main window: one day's entry on a ring-bound page under its long date, with the
// menus and buttons of every command.
#include <QDate>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/keys.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace controls {
class TRingPanel;
class TLineShape;
class TTransTextButton;
class TShapeButPop;
class TPSpeedButton;
}  // namespace controls
using controls::TLineShape;
using controls::TPSpeedButton;
using controls::TRingPanel;
using controls::TShapeButPop;
using controls::TTransTextButton;
class TWPRichText;
class TWPToolBar;

namespace xbase {
class TTable;
class TStringField;
class TMemoField;
class TApollo;
class TApolloEnv;
class TDBMemo;
}  // namespace xbase

// What a close handler decides.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TMainScreen : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainScreen(QWidget* parent = nullptr);
  ~TMainScreen() override;

  // Components, in the order the form declares them. Widgets belong to the window's
  // widget tree; the data components belong to the window itself.
  QMenuBar* MainMenu1 = nullptr;
  QMenu* mnuFile = nullptr;
  QMenu* Help1 = nullptr;
  QAction* exit1 = nullptr;
  QMenu* mnuEdit = nullptr;
  QAction* mnuFind = nullptr;
  QAction* Replace1 = nullptr;
  QAction* SpellCheck1 = nullptr;
  QWidget* Panel2 = nullptr;
  std::unique_ptr<xbase::TTable> DiaryTable;
  std::unique_ptr<xbase::TApollo> DiaryApollo;
  std::unique_ptr<xbase::TApolloEnv> ApolloEnv1;
  std::unique_ptr<xbase::TDBMemo> DBMemo1;
  QPlainTextEdit* Memo1 = nullptr;
  xbase::TStringField* DiaryTableDATE = nullptr;  // set once the table is open
  xbase::TMemoField* DiaryTableENTRY = nullptr;   // set once the table is open
  QWidget* ActionPanel = nullptr;
  TTransTextButton* SaveButton = nullptr;
  TTransTextButton* CancelButton = nullptr;
  TShapeButPop* PriorButton = nullptr;
  TShapeButPop* NextButton = nullptr;
  TTransTextButton* HideButton = nullptr;
  TPSpeedButton* PSpeedButton1 = nullptr;
  TTransTextButton* TransTextButton1 = nullptr;
  QAction* mnuSecurity = nullptr;
  QAction* N1 = nullptr;
  QAction* EnterDate1 = nullptr;
  QMenu* mnuUtilities = nullptr;
  QAction* mnuFindentrycontaining = nullptr;
  QAction* RebuildIndexes1 = nullptr;
  QAction* N2 = nullptr;
  QWidget* ToolbarPanel = nullptr;
  TWPToolBar* WPToolBar2 = nullptr;
  QAction* PrintSetup1 = nullptr;
  QMenu* mnuPrint = nullptr;
  QAction* mnuFindNextBig = nullptr;
  QAction* N3 = nullptr;
  QAction* N4 = nullptr;
  QAction* Contents1 = nullptr;
  QAction* N5 = nullptr;
  QAction* About1 = nullptr;
  QAction* mnuWrapTexttofitScreen = nullptr;
  TRingPanel* RingPanel1 = nullptr;
  TWPRichText* WPRichText1 = nullptr;
  QLabel* DateLabel = nullptr;
  TLineShape* BottomLine = nullptr;
  TLineShape* TopLine = nullptr;
  QAction* PrintcurrentEntryOnly = nullptr;
  QAction* PrintCurrentEntryForwardMerged = nullptr;
  TWPRichText* WPRichTextAllPurpose = nullptr;
  QAction* PrintCurrentEntryForwardSeperatePages = nullptr;
  QWidget* PrivacyPanel = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Pass = nullptr;
  QWidget* Panel1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QAction* N6 = nullptr;
  TShapeButPop* ShapeButPop1 = nullptr;
  TShapeButPop* ShapeButPop2 = nullptr;

  // The window's own fields.
  QDate CurrentDate;
  bool RecordExists = false;
  QString Password;
  bool SearchFound = false;
  QString SearchText;

  // Creation and activation.
  void FormCreate();
  void FormActivate(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);
  void FormKeyDown(QObject* Sender, platform::Word& Key, platform::ShiftState Shift);
  void FormResize(QObject* Sender);

  // Pending edits.
  void WPRichText1Change(QObject* Sender);
  void WPRichText1KeyDown(QObject* Sender, platform::Word& Key, platform::ShiftState Shift);
  void SaveButtonClick(QObject* Sender);
  void CancelButtonClick(QObject* Sender);

  // Day navigation.
  void PriorButtonClick(QObject* Sender);
  void NextButtonClick(QObject* Sender);
  void ShapeButPop2Click(QObject* Sender);
  void ShapeButPop1Click(QObject* Sender);

  // Commands that stay on the entry.
  void EnterDate1Click(QObject* Sender);
  void mnuFindClick(QObject* Sender);
  void Replace1Click(QObject* Sender);
  void mnuWrapTexttofitScreenClick(QObject* Sender);
  void HideButtonClick(QObject* Sender);
  void Contents1Click(QObject* Sender);
  void exit1Click(QObject* Sender);
  void TransTextButton1Click(QObject* Sender);

  // Spelling check of the shown entry (MainSpell.cpp).
  void SpellCheck1Click(QObject* Sender);

  // The diary store.
  bool OpenDiaryFile();
  bool CreateDiaryTable();
  void CreateDiaryIndex();
  void FindDateRecord();
  void SetDateCaption();
  void LoadRichText();
  void SaveRichText();
  void LoadRichTextAllPurp();
  QDate STOD(const QString& key) const;

  // Index rebuild and the About box.
  void RebuildIndexes1Click(QObject* Sender);
  void About1Click(QObject* Sender);

  // The password: settings file, gate and dialog (MainPassword.cpp). `Password` holds
  // what the settings file gives back: empty for no password, otherwise a salted
  // password verifier (or, from a settings file of the old scrambled form, the password
  // until the next save replaces it by a verifier). It never holds a password typed now.
  void LoadPreferences();
  // Writes a fresh verifier of password to the settings file; the empty password writes
  // the key empty. Throws "Unable to write to <file>" when the file cannot be written.
  void SavePreferences(const QString& password);
  // Writes the stored value back as it stands: proves the settings file writable without
  // changing what it says.
  void RewritePreferences();
  static QString EncryptString(const QString& text);
  static QString Decryptstring(const QString& text);
  // Whether typed is the password of the settings file: exactly, case-sensitive, nothing
  // trimmed. With no password set only the empty text is.
  bool PasswordMatches(const QString& typed) const;
  void HideAllThings(bool shut);
  void BitBtn1Click(QObject* Sender);
  void BitBtn2Click(QObject* Sender);
  void mnuSecurityClick(QObject* Sender);
  // The start-up step of the gate: shuts it when a password is set or the table is kept
  // encrypted; true when shut. With the gate open the engine gets the empty password.
  bool ShutGateAtStartUp();
  // Opens the diary with a password typed at the gate: false when it is the wrong one.
  bool UnlockDiary(const QString& typed);

  // Printing (MainPrint.cpp); the print status window reads entries by their date key.
  void PrintcurrentEntryOnlyClick(QObject* Sender);
  void PrintCurrentEntryForwardMergedClick(QObject* Sender);
  void PrintCurrentEntryForwardSeperatePagesClick(QObject* Sender);
  void PrintSetup1Click(QObject* Sender);
  void PrintReport(const QString& mode);
  friend class TPrintStatusForm;

  // Moving to a chosen day: the date selector and the search across entries.
  void PSpeedButton1Click(QObject* Sender);
  void mnuFindentrycontainingClick(QObject* Sender);
  void mnuFindNextBigClick(QObject* Sender);

  // True while the diary table is open; a window whose diary could not be opened keeps
  // running without one, and every command on the table then does nothing.
  bool DiaryIsOpen() const { return diaryOpen_; }
  // Why the diary could not be opened (the engine's reason), empty when it is open.
  QString DiaryOpenError() const { return openError_; }
  // Whether pending edits exist: the Save button's own visibility.
  bool HasPendingEdits() const;
  // True while the page shows why the current day's entry could not be read instead of
  // the entry; nothing is saved for the day then.
  bool DayIsUnreadable() const { return dayUnreadable_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void CreateComponents();  // the form description (Main_form.cpp)
  void WireEvents();
  void ShowOpenFailure();
  void ShowUnreadableDay(const QString& reason);
  // An empty read-only page that says what is missing and why.
  void ShowReasonPage(const QString& what, const QString& reason);
  void StepDays(QObject* Sender, int days);       // previous and next day
  void ShowEndEntry(QObject* Sender, bool last);  // first and last entry
  std::string DateKey(const QDate& d) const;
  QString CurrentRecordDateText() const;
  void ReopenWithoutIndex();  // after a rebuild that left the diary without its index
  void ScanForSearchText();   // from the table's record on; sets SearchFound
  void ScanEntries();
  // Enables "Find Next Entry" by the result; moves to the record found or says noMatch.
  void ShowSearchResult(const QString& noMatch);

  void WirePasswordEvents();
  std::vector<std::pair<QAction*, bool>> gatedActions_;  // enabled states while shut
  bool diaryOpen_ = false;
  bool dayUnreadable_ = false;
  bool activatedOnce_ = false;
  QString openError_;
};

// The program-wide reference to the main window; set before its creation handler runs and
// never cleared.
extern TMainScreen* MainScreen;

// The short date format the program writes dates in ("/" stands for the system's date
// separator); start-up makes it "mm/dd/yyyy".
extern QString ShortDateFormat;
// A date in the short date format, with the system's date separator.
QString FormatShortDate(const QDate& date);
// The system's date separator.
QString DateSeparator();
// The date separator of a locale ("/" for the C locale).
class QLocale;
QString DateSeparatorOf(const QLocale& locale);

// The days the diary can hold: a date key has a four-digit year.
inline const QDate kFirstDiaryDay{1, 1, 1};
inline const QDate kLastDiaryDay{9999, 12, 31};
bool IsDiaryDay(const QDate& date);

// Keeps a maximised window within the full-screen client area.
void FitToScreen(QWidget* window);
// Sets a window's outer size, the frame a window manager draws included; a window
// without a frame is left as it is.
void FitOuterSize(QWidget* window, const QSize& outer);
