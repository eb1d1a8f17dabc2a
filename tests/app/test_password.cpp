// The diary password: the settings file, the gate at start-up and the password dialog with
// its re-encryption of the table, driven headless on a fresh program folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Getpass.h"
#include "Main.h"
#include "controls/ring.h"
#include "password_fixture.h"
#include "platform/application.h"
#include "platform/beep.h"
#include "platform/gauge.h"
#include "platform/inifile.h"
#include "platform/keypreview.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

// Taken from the dialog itself, so the round trip through the settings file below covers exactly
// the characters the dialog accepts.
const QString kAllowed = TGetPassword::AllowedCharacters();

// --- the old scrambled form --------------------------------------------------------------

TEST(ScramblerTest, ShiftsByLengthAndParityAndWrapsBothWays) {
  // A text of n characters is shifted by -n at even positions, counted from 0, and by +n at odd
  // ones, plus one offset common to all. "xyz" therefore has -3, 3, -3 and the eight characters of
  // "Abc 1234" alternate between -8 and 8.
  const struct {
    QByteArray plain;
    std::vector<int> shifts;  // before the offset
  } cases[] = {
      {"a", {-1}},
      {"Abc 1234", {-8, 8, -8, 8, -8, 8, -8, 8}},
      {"xyz", {-3, 3, -3}},
      {QByteArray("\x00\xff\x01", 3), {-3, 3, -3}},  // sums below 0 and above 255
  };
  // The value -1 means not yet known. The first character sets the offset, and later ones, also in
  // the other cases, must give the same.
  int offset = -1;
  for (const auto& c : cases) {
    // Latin-1 maps each byte to one character and back, so bytes such as 0x00 and 0xff pass
    // through QString unchanged.
    const QByteArray s = TMainScreen::EncryptString(QString::fromLatin1(c.plain)).toLatin1();
    ASSERT_EQ(s.size(), c.plain.size());
    for (int i = 0; i < c.plain.size(); ++i) {
      // The remainder of a negative number is negative in C++, so 256 is added and the remainder
      // taken again. A difference of -3 becomes 253, the same as for a byte that wrapped around.
      const int got = ((static_cast<unsigned char>(s[i]) - static_cast<unsigned char>(c.plain[i]) -
                        c.shifts[size_t(i)]) %
                           256 +
                       256) %
                      256;
      if (offset < 0) offset = got;
      EXPECT_EQ(got, offset) << c.plain.toStdString() << " at " << i;  // one fixed offset
    }
    EXPECT_EQ(TMainScreen::Decryptstring(QString::fromLatin1(s)).toLatin1(), c.plain);
  }
  EXPECT_EQ(TMainScreen::EncryptString(QString()), QString());
}

TEST(ScramblerTest, EveryAllowedPasswordSurvivesTheSettingsFile) {
  // Each allowed character repeated to each length gives every byte that any allowed
  // password can scramble to, at both parities, also first and last in the value.
  QStringList passwords;
  // The shift depends on the length, so each of the lengths from 1 to 8 that the password field
  // allows has to be tried.
  for (int n = 1; n <= 8; ++n)
    for (const QChar c : kAllowed) passwords << QString(n, c);
  QByteArray text = "[Security]\n";
  for (qsizetype i = 0; i < passwords.size(); ++i) {
    const QString s = TMainScreen::EncryptString(passwords[i]);
    for (const QChar sc : s) {
      const ushort u = sc.unicode();
      // A reader of ini files may trim blanks or strip quotes around a value, and control
      // characters could break the line. A scrambled value holding one of these might not come
      // back as written.
      ASSERT_TRUE(u > 32 && u != '"' && u != '\'' && u != 127 && u < 256)
          << passwords[i].toStdString() << " gives " << u;
    }
    // The keys are numbered P0, P1 and so on, so that each value can later be matched with its
    // password by index. The text is written raw, which leaves only the reading to TIniFile.
    text += "P" + QByteArray::number(i) + "=" + s.toLatin1() + "\n";
  }
  QTemporaryDir dir;
  QFile f(dir.filePath(QStringLiteral("DL.INI")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  f.close();
  platform::TIniFile ini(f.fileName());
  for (qsizetype i = 0; i < passwords.size(); ++i) {
    const QString read =
        ini.readString(QStringLiteral("Security"), QStringLiteral("P%1").arg(i), QString());
    ASSERT_EQ(TMainScreen::Decryptstring(read), passwords[i]);
  }
}

// --- settings file and gate ----------------------------------------------------------------

class GateTest : public PasswordFolderTest {};

TEST_F(GateTest, NoSettingsFileMeansNoPasswordAndNoPanel) {
  openWindow();
  EXPECT_TRUE(window_->Password.isEmpty());
  EXPECT_FALSE(gateShut());
  EXPECT_FALSE(window_->ActionPanel->isHidden());
  EXPECT_TRUE(window_->mnuFile->menuAction()->isEnabled());
  EXPECT_FALSE(QFile::exists(file(QStringLiteral("DL.INI"))));  // reading creates nothing
  writeDay(today_, QStringLiteral("plain words"));
  EXPECT_TRUE(QFile(file(QStringLiteral("DAYLEAF.FPT"))).open(QIODevice::ReadOnly));
}

TEST_F(GateTest, ClearingWithNoPasswordCreatesTheFileWithAnEmptyKey) {
  openWindow();
  // The callback works on the dialog while it is in use. Without a password there is nothing to
  // confirm, so the field for the old one is hidden and clearing goes ahead at once.
  runDialog([](TGetPassword& d) {
    EXPECT_TRUE(d.OldPassword->isHidden());
    d.ClearButtonClick(d.ClearButton);
  });
  EXPECT_TRUE(boxes_.empty());
  // The file is written even though nothing changed, with the key present and its value empty. The
  // next start reads that as no password.
  EXPECT_EQ(settings(), QByteArray("[Security]\nPassword=\n"));
  EXPECT_FALSE(window_->DiaryApollo->isEncrypted());
  openWindow();
  EXPECT_FALSE(gateShut());
}

TEST_F(GateTest, ShutGateHidesBarsAndSilencesTheThreeMenusButHelp) {
  openWindow();
  // This writes the settings file only and leaves the table unencrypted. The file alone is enough
  // to shut the gate at the next start.
  window_->SavePreferences(QStringLiteral("pw"));
  openWindow();
  ASSERT_TRUE(gateShut());
  // The panel fills the whole inside of RingPanel1, so the editor beneath it is covered.
  EXPECT_EQ(window_->PrivacyPanel->geometry(), window_->RingPanel1->rect());
  EXPECT_TRUE(window_->ActionPanel->isHidden());
  EXPECT_TRUE(window_->ToolbarPanel->isHidden());
  for (QMenu* m : {window_->mnuFile, window_->mnuEdit, window_->mnuUtilities}) {
    EXPECT_FALSE(m->menuAction()->isEnabled());
    for (QAction* a : m->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  }
  // Disabled actions ignore their shortcut keys: Ctrl+D inserts nothing.
  window_->EnterDate1->trigger();
  EXPECT_TRUE(window_->WPRichText1->isEmptyText());
  EXPECT_TRUE(window_->Help1->menuAction()->isEnabled());
  int helpCalls = 0;
  // The handler refers to the local counter, so it is taken out again below, before the counter
  // goes out of scope.
  platform::Application::instance().setHelpHandler([&](const QString&, int) { ++helpCalls; });
  window_->Contents1->trigger();
  platform::Application::instance().setHelpHandler({});
  EXPECT_EQ(helpCalls, 1);
  EXPECT_TRUE(window_->About1->isEnabled());

  // Enter in the field presses the panel's OK.
  window_->Pass->setText(QStringLiteral("pw"));
  // A real key press is sent rather than calling the handler, which also tests the way from the
  // field to the button.
  QTest::keyClick(window_->Pass, Qt::Key_Return);
  EXPECT_FALSE(gateShut());
  EXPECT_FALSE(window_->ActionPanel->isHidden());
  EXPECT_FALSE(window_->ToolbarPanel->isHidden());
  EXPECT_TRUE(window_->mnuEdit->menuAction()->isEnabled());
  EXPECT_TRUE(window_->EnterDate1->isEnabled());
  EXPECT_FALSE(window_->mnuFindNextBig->isEnabled());  // keeps its own state
}

TEST_F(GateTest, OnlyTheExactPasswordOpensTheGate) {
  openWindow();
  writeEntries();
  // The first argument is the old password, empty because none has been set.
  changePassword({}, QStringLiteral("Ab 9"));
  // Drops the box shown when the password was set, so that each round below counts just its own
  // message.
  boxes_.clear();
  // The wrong ones differ in case, by a blank in front, behind or missing inside, or are empty.
  // Trimming or ignoring case would let some of them through.
  for (const QString& wrong :
       {QStringLiteral("ab 9"), QStringLiteral("AB 9"), QStringLiteral(" Ab 9"),
        QStringLiteral("Ab 9 "), QStringLiteral("Ab9"), QString()}) {
    EXPECT_FALSE(restartWith(wrong)) << wrong.toStdString();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Sorry, that is the wrong password");
    EXPECT_EQ(boxes_[0].caption, "Information");
    EXPECT_EQ(window_->Pass->text(), wrong);           // what was typed stays
    EXPECT_TRUE(window_->WPRichText1->isEmptyText());  // nothing shown under the panel
    boxes_.clear();
  }
  EXPECT_TRUE(restartWith(QStringLiteral("Ab 9")));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(window_->WPRichText1->toPlainText(), SecretEntries()[0].second);  // today's
  expectEntries();
}

TEST_F(GateTest, OneAndEightCharacterPasswords) {
  openWindow();
  writeEntries();
  changePassword({}, QStringLiteral("x"));
  ASSERT_TRUE(restartWith(QStringLiteral("x")));
  // Goes from the shortest password to one of full length that mixes upper and lower case, digits
  // and a blank.
  changePassword(QStringLiteral("x"), QStringLiteral("Zz09 Yy8"));
  EXPECT_FALSE(restartWith(QStringLiteral("x")));
  ASSERT_TRUE(restartWith(QStringLiteral("Zz09 Yy8")));
  expectEntries();
}

TEST_F(GateTest, CloseThenNoKeepsTheGateShut) {
  openWindow();
  window_->SavePreferences(QStringLiteral("pw"));
  openWindow();
  // Set before the click, as the question is asked and answered inside it.
  answer_ = platform::IDNO;
  window_->show();
  window_->BitBtn2Click(window_->BitBtn2);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Exit program?");
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(gateShut());
}

TEST_F(GateTest, TheTablesOwnMarkGovernsOverTheSettingsFile) {
  openWindow();
  writeEntries();
  changePassword({}, QStringLiteral("table"));
  // Keeps the settings file as it would look for the password "other", while the table stays
  // locked with "table". The last case puts these bytes back.
  const QByteArray other = [&] {
    window_->SavePreferences(QStringLiteral("other"));
    return settings();
  }();
  const struct {
    const char* name;
    std::function<void()> spoil;
  } cases[] = {
      {"missing", [&] { QFile::remove(file(QStringLiteral("DL.INI"))); }},
      // Written directly: no window is open between the rounds.
      {"empty key",
       [&] {
         platform::TIniFile(file(QStringLiteral("DL.INI")))
             .writeString(QStringLiteral("Security"), QStringLiteral("Password"), QString());
       }},
      {"empty file",
       [&] {
         QFile f(file(QStringLiteral("DL.INI")));
         f.open(QIODevice::WriteOnly);
       }},
      {"another password",
       [&] {
         QFile f(file(QStringLiteral("DL.INI")));
         f.open(QIODevice::WriteOnly);
         f.write(other);
       }},
  };
  for (const auto& c : cases) {
    c.spoil();
    closeWindow();
    // Refused in all four cases, even where the settings file itself vouches for this password,
    // because the table's own key decides.
    EXPECT_FALSE(restartWith(QStringLiteral("other"))) << c.name;
    EXPECT_FALSE(restartWith(QString())) << c.name;
    EXPECT_TRUE(window_->WPRichText1->isEmptyText()) << c.name;
    // Opening with the table's password also repairs the settings file, so the next round starts
    // from a good file before it is spoilt again.
    ASSERT_TRUE(restartWith(QStringLiteral("table"))) << c.name;
    // The settings file is brought in step with the table.
    EXPECT_TRUE(window_->PasswordMatches(QStringLiteral("table"))) << c.name;
    expectEntries();
    closeWindow();
  }
}

TEST_F(GateTest, AnOldScrambledValueStillOpensAndIsReplacedByAVerifier) {
  openWindow();
  writeEntries();
  closeWindow();
  // Puts a scrambled value where a verifier would otherwise stand. The table is still unencrypted,
  // so this start can judge the password by the file alone.
  platform::TIniFile(file(QStringLiteral("DL.INI")))
      .writeString(QStringLiteral("Security"), QStringLiteral("Password"),
                   TMainScreen::EncryptString(QStringLiteral("Old pw")));
  EXPECT_FALSE(restartWith(QStringLiteral("old pw")));
  ASSERT_TRUE(restartWith(QStringLiteral("Old pw")));
  // The prefix is the standard start of an encoded Argon2id hash. Unlike the scrambled value, it
  // cannot be turned back into the password.
  EXPECT_TRUE(settings().contains("$argon2id$"));
  // A password set means the entries are locked, also when they were not before.
  EXPECT_TRUE(window_->DiaryApollo->isEncrypted());
  EXPECT_FALSE(restartWith(QString()));
  // The second start takes the other path: the file now holds a verifier and the table is
  // encrypted, yet the same password must open it.
  ASSERT_TRUE(restartWith(QStringLiteral("Old pw")));
  expectEntries();
}

// --- the dialog ----------------------------------------------------------------------------

class DialogTest : public PasswordFolderTest {
 protected:
  // The order matters: the base class sets up the folder, the window then creates the table in it,
  // and only then can entries be written. Each test of the dialog thus starts with readable
  // entries and no password.
  void SetUp() override {
    PasswordFolderTest::SetUp();
    openWindow();
    writeEntries();
  }
};

TEST_F(DialogTest, FormHasItsFieldsAndButtonsAtTheirPlaces) {
  TGetPassword d;
  EXPECT_EQ(d.windowTitle(), "Set Up Password");
  EXPECT_EQ(d.size(), QSize(366, 239));
  // Without a close box or system menu the dialog is left through its buttons or with Esc.
  EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(d.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(d.OkButton->geometry(), QRect(15, 203, 89, 33));
  EXPECT_EQ(d.CancelButton->geometry(), QRect(112, 202, 89, 33));
  EXPECT_EQ(d.ClearButton->geometry(), QRect(216, 202, 141, 33));
  EXPECT_EQ(d.ClearButton->text(), "Clear (no password)");
  EXPECT_TRUE(d.OkButton->isDefault());
  EXPECT_EQ(d.Gauge1->geometry(), QRect(14, 130, 341, 47));
  EXPECT_TRUE(d.Gauge1->isHidden());
  EXPECT_EQ(d.PassPanel->geometry(), QRect(13, 8, 343, 98));
  EXPECT_EQ(d.OldPassword->geometry(), QRect(117, 9, 121, 21));
  EXPECT_EQ(d.NewPassword->geometry(), QRect(116, 49, 122, 21));
  for (QLineEdit* e : {d.OldPassword, d.NewPassword}) {
    EXPECT_EQ(e->maxLength(), 8);
    EXPECT_EQ(e->echoMode(), QLineEdit::Password);
  }
  EXPECT_EQ(d.Label4->text(), "(maximum 8 chars - A-Z, 0-9 and spaces)");
  EXPECT_EQ(d.Label5->text(), "Processing new password:");
  EXPECT_TRUE(d.OldPassword->isHidden());  // no password yet: "(none)" shows
  EXPECT_EQ(d.Label2->text(), "(none)");
  EXPECT_EQ(d.OkButton->nextInFocusChain(), d.CancelButton);
  EXPECT_EQ(d.CancelButton->nextInFocusChain(), d.ClearButton);
  // Esc is the Cancel button's.
  d.show();
  // QDialog answers Esc by calling reject(), so calling it here stands in for the key.
  d.reject();
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(DialogTest, FirstPasswordEncryptsAndRemindsWithoutRepeatingIt) {
  changePassword({}, QStringLiteral("Sesame 1"));
  ASSERT_EQ(boxes_.size(), 1u);
  // The user is told to note the password down, but the box does not show it, so it cannot be read
  // off the screen.
  EXPECT_TRUE(boxes_[0].text.contains("write it down")) << boxes_[0].text.toStdString();
  EXPECT_FALSE(boxes_[0].text.contains("Sesame"));
  EXPECT_TRUE(window_->DiaryApollo->isEncrypted());
  EXPECT_TRUE(settings().startsWith("[Security]\nPassword=$argon2id$"));
  EXPECT_FALSE(gateShut());  // the gate stays open for the rest of the run
  expectEntries();
}

TEST_F(DialogTest, OldPasswordRequiredOrIncorrectKeepsEverything) {
  changePassword({}, QStringLiteral("Secret"));
  // Kept to show at the end that no refused attempt touched the settings file.
  const QByteArray before = settings();
  boxes_.clear();
  // OK and Clear both ask for the old password first. An empty field and a wrong one get different
  // messages, and the comparison is exact: "secret" and "Secret " both fail against "Secret".
  const struct {
    QString old;
    bool clear;
    const char* message;
  } cases[] = {
      {QString(), false, "Previous password is required"},
      {QString(), true, "Previous password is required"},
      {QStringLiteral("secret"), false, "Previous password is incorrect"},
      {QStringLiteral("Secret "), true, "Previous password is incorrect"},
  };
  for (const auto& c : cases) {
    bool stayedOpen = false;
    runDialog([&](TGetPassword& d) {
      EXPECT_FALSE(d.OldPassword->isHidden());
      d.OldPassword->setText(c.old);
      d.NewPassword->setText(QStringLiteral("Next"));
      if (c.clear)
        d.ClearButtonClick(d.ClearButton);
      else
        d.OkButtonClick(d.OkButton);
      // Nothing typed may be lost on a refusal, so that only the old password has to be corrected.
      // The state is read inside the callback, while the dialog still exists.
      stayedOpen = d.result() != QDialog::Accepted && d.OkButton->isEnabled() &&
                   d.OldPassword->text() == c.old && d.NewPassword->text() == "Next";
    });
    EXPECT_TRUE(stayedOpen) << c.message;
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, c.message);
    boxes_.clear();
  }
  EXPECT_EQ(settings(), before);
  // The table must also still open, which shows that the refusals changed neither the file nor the
  // encryption.
  EXPECT_TRUE(restartWith(QStringLiteral("Secret")));
}

TEST_F(DialogTest, OkWithAnEmptyFieldClearsThePassword) {
  changePassword({}, QStringLiteral("Secret"));
  boxes_.clear();
  // An empty new password is a request for none, so OK takes the same way as the Clear button. As
  // there was a password to remove, a message confirms it.
  changePassword(QStringLiteral("Secret"), QString());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Password cleared. No password now required.");
  EXPECT_FALSE(window_->DiaryApollo->isEncrypted());
  EXPECT_EQ(settings(), QByteArray("[Security]\nPassword=\n"));
  openWindow();
  EXPECT_FALSE(gateShut());
  expectEntries();
}

TEST_F(DialogTest, EqualOldAndNewDoesNothing) {
  changePassword({}, QStringLiteral("Same"));
  // Read inside a lambda so that the file is closed again before the dialog works on the table.
  const QByteArray table = [&] {
    QFile f(file(QStringLiteral("DAYLEAF.FPT")));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  boxes_.clear();
  bool accepted = false;
  runDialog([&](TGetPassword& d) {
    d.OldPassword->setText(QStringLiteral("Same"));
    d.NewPassword->setText(QStringLiteral("Same"));
    d.OkButtonClick(d.OkButton);
    // The dialog closes as if it had succeeded, although there was nothing to do and no message
    // appears.
    accepted = d.result() == QDialog::Accepted;
  });
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(boxes_.empty());
  QFile f(file(QStringLiteral("DAYLEAF.FPT")));
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll(), table);  // not re-encrypted
  EXPECT_TRUE(restartWith(QStringLiteral("Same")));
}

// Records the engine's progress reports as the dialog receives them.
// Records the engine's progress reports as the dialog receives them and, when given a
// folder, the files holding an entry in the clear at each.
class ProgressSpy : public QObject {
 public:
  // Kept in order of arrival with repeats, so the test can tell one rising series from several.
  std::vector<int> percents;
  // While this is empty the files are not searched and only the percentages are recorded.
  QString folder;
  QStringList inTheClear;

 protected:
  // A filter sees the event before the dialog does. Returning false passes it on, so the gauge
  // still moves while the spy listens.
  bool eventFilter(QObject*, QEvent* e) override {
    // The type is compared first because the cast below is unchecked and other events arrive here
    // as well.
    if (e->type() == platform::ProgressKeyEvent::eventType()) {
      percents.push_back(
          platform::progressPercent(static_cast<platform::ProgressKeyEvent*>(e)->code()));
      if (!folder.isEmpty()) {
        // The search runs inside the report, while the rewrite is under way, so it also sees
        // temporary files that are gone by the end.
        const QString name = FileHoldingAny(folder, SecretEntryWords());
        if (!name.isEmpty())
          inTheClear << QStringLiteral("%1 at %2 %").arg(name).arg(percents.back());
      }
    }
    return false;
  }
};

// A change goes from the old key to the new one in a single rewrite: decrypting first would
// put every entry on the disk in the clear until the encryption had run. The spy looks into
// the folder at every progress report.
TEST_F(DialogTest, ChangeReencryptsInOnePassWithNoEntryEverInTheClear) {
  changePassword({}, QStringLiteral("First"));
  // Declared outside the callback so that it outlives the dialog it listens to and can be examined
  // afterwards.
  ProgressSpy spy;
  spy.folder = dir_.path();
  runDialog([&](TGetPassword& d) {
    d.installEventFilter(&spy);
    d.OldPassword->setText(QStringLiteral("First"));
    d.NewPassword->setText(QStringLiteral("Second"));
    d.OkButtonClick(d.OkButton);
    // After a success the gauge is full and hidden again, while the fields stay hidden and OK
    // stays disabled. After a failure they come back, as the tests further down check.
    EXPECT_TRUE(d.Gauge1->isHidden());
    EXPECT_EQ(d.Gauge1->Progress(), 100);
    EXPECT_TRUE(d.PassPanel->isHidden());
    EXPECT_FALSE(d.OkButton->isEnabled());
  });
  EXPECT_EQ(platform::progressWindow(), nullptr);  // registration withdrawn
  // One series, rising to 100.
  ASSERT_FALSE(spy.percents.empty());
  // Equal neighbours are allowed, but a drop is not. Decrypting and then encrypting would run up
  // to 100, fall back and rise a second time.
  EXPECT_TRUE(std::is_sorted(spy.percents.begin(), spy.percents.end()));
  EXPECT_EQ(spy.percents.back(), 100);
  EXPECT_EQ(spy.inTheClear, QStringList());
  EXPECT_FALSE(restartWith(QStringLiteral("First")));
  ASSERT_TRUE(restartWith(QStringLiteral("Second")));
  expectEntries();
}

TEST_F(DialogTest, ProgressKeysFillTheGaugeAndOtherKeysPass) {
  TGetPassword d;
  // Progress arrives as a negated percentage in a 16-bit key code: 0xFF9C is 65536 - 100 and gives
  // 100, 0xFFCE gives 50 and 0xFFFF gives 1. For 0x7000 the negation is 36864, which is cut to
  // 100. Ordinary keys such as 'A' lie outside this range and leave the gauge alone.
  const struct {
    platform::Word key;
    int shown;
    bool swallowed;
  } cases[] = {
      {0xFF9C, 100, true}, {0xFFCE, 50, true},
      {0xFFFF, 1, true},   {0x7000, 100, true},  // a negation beyond 100 shows as full
      {'A', 100, false},   {platform::vk::Return, 100, false},
  };
  for (const auto& c : cases) {
    // The handler takes the key by reference and sets it to 0 to swallow it, so it gets a copy
    // that can be changed and compared.
    platform::Word key = c.key;
    d.FormKeyDown(&d, key, 0);
    // The cases share one dialog. The last two expect 100 because that is where the case before
    // them left the gauge.
    EXPECT_EQ(d.Gauge1->Progress(), c.shown) << c.key;
    EXPECT_EQ(key == 0, c.swallowed) << c.key;
  }
}

TEST_F(DialogTest, InvalidCharactersAreEmptiedWithBeepAndMessage) {
  TGetPassword d;
  int beeps = 0;
  platform::setBeepHandler([&] { ++beeps; });
  // A hyphen, an accented letter and an underscore are refused, although the accented one is a
  // letter. Mixed case, digits, blanks and an empty field pass.
  const struct {
    QString text;
    bool valid;
  } cases[] = {
      {QStringLiteral("ab-cd"), false},
      {QStringLiteral("caf\u00e9"), false},
      {QStringLiteral("a_b"), false},
      {QStringLiteral("Ab 9 xY"), true},
      {QString(), true},
  };
  for (const auto& c : cases) {
    boxes_.clear();
    beeps = 0;
    d.NewPassword->setText(c.text);
    // Called directly in place of the focus leaving the field, since setting the text does not
    // move the focus.
    d.NewPasswordExit(d.NewPassword);
    // One bad character empties the whole field: "ab-cd" becomes nothing and not "abcd", which
    // would be a password the user never typed.
    EXPECT_EQ(d.NewPassword->text(), c.valid ? c.text : QString()) << c.text.toStdString();
    EXPECT_EQ(beeps, c.valid ? 0 : 1);
    ASSERT_EQ(boxes_.size(), c.valid ? 0u : 1u);
    if (!c.valid) {
      EXPECT_EQ(boxes_[0].text, "Valid password characters are A-Z, 0-9 and spaces");
    }
  }
}

TEST_F(DialogTest, PendingEditIsSavedFirstAndLaterSavesLandOnTheShownDay) {
  const QDate shown = SecretEntries()[1].first;
  // Called for its effect of bringing that day into the window; the text it returns is not needed
  // here.
  entryOf(shown);
  window_->WPRichText1->moveCursor(QTextCursor::End);
  window_->WPRichText1->insertText(QStringLiteral(" and more"));
  ASSERT_TRUE(window_->HasPendingEdits());
  // The edit is still pending when the password is set. It has to be stored before the table is
  // rewritten, and the same day must be on show afterwards.
  changePassword({}, QStringLiteral("Lock"));
  EXPECT_FALSE(window_->HasPendingEdits());
  EXPECT_EQ(window_->CurrentDate, shown);
  EXPECT_EQ(window_->WPRichText1->toPlainText(), SecretEntries()[1].second + " and more");
  // Cancel too closes and reopens the index, and the next save still finds its day.
  runDialog([](TGetPassword& d) { d.reject(); });
  // Order 1 is the date index, by which the save below finds its day.
  EXPECT_EQ(window_->DiaryApollo->order(), 1);
  window_->WPRichText1->moveCursor(QTextCursor::End);
  window_->WPRichText1->insertText(QStringLiteral("!"));
  window_->SaveButtonClick(window_);
  ASSERT_TRUE(restartWith(QStringLiteral("Lock")));
  EXPECT_EQ(entryOf(shown), SecretEntries()[1].second + " and more!");
  // The neighbouring days are read too, because a save that landed on the wrong record would have
  // overwritten one of them.
  EXPECT_EQ(entryOf(SecretEntries()[0].first), SecretEntries()[0].second);
  EXPECT_EQ(entryOf(SecretEntries()[2].first), SecretEntries()[2].second);
}

TEST_F(DialogTest, AFailedEncryptionKeepsTheOldStateAndTheDialogUsable) {
  // A directory where the engine writes its new table file makes the rewrite fail.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("DAYLEAF.DBF.new")));
  bool usable = false;
  runDialog([&](TGetPassword& d) {
    d.NewPassword->setText(QStringLiteral("Never"));
    d.OkButtonClick(d.OkButton);
    // After the failure the buttons and fields are back and the dialog is no longer busy, so the
    // user can try again or cancel.
    usable = d.result() != QDialog::Accepted && d.OkButton->isEnabled() &&
             d.CancelButton->isEnabled() && d.ClearButton->isEnabled() &&
             !d.PassPanel->isHidden() && d.Gauge1->isHidden() && !d.Busy();
  });
  EXPECT_TRUE(usable);
  EXPECT_EQ(platform::progressWindow(), nullptr);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].text.contains("DAYLEAF.DBF")) << boxes_[0].text.toStdString();
  EXPECT_TRUE(boxes_[0].text.contains("still has no password"));
  EXPECT_FALSE(window_->DiaryApollo->isEncrypted());
  // The value must be empty again. A verifier left here for a password the table never took would
  // shut the gate at the next start.
  EXPECT_EQ(settings(), QByteArray("[Security]\nPassword=\n"));
  // The engine needs this file name for its next rewrite, so the obstacle is removed before going
  // on.
  QDir(dir_.path()).rmdir(QStringLiteral("DAYLEAF.DBF.new"));
  EXPECT_TRUE(restartWith(QString()));
  EXPECT_FALSE(gateShut());
  expectEntries();
}

TEST_F(DialogTest, AnUnwritableSettingsFileStopsBeforeTheTableChanges) {
  // A directory under this name cannot be opened as a file, so saving the settings fails.
  ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("DL.INI")));
  bool usable = false;
  runDialog([&](TGetPassword& d) {
    d.NewPassword->setText(QStringLiteral("Never"));
    d.OkButton->click();  // as the user presses it: the error is reported, not thrown on
    usable = d.result() != QDialog::Accepted && d.OkButton->isEnabled() &&
             !d.PassPanel->isHidden() && d.Gauge1->isHidden();
  });
  EXPECT_TRUE(usable);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].text.startsWith("Unable to write to ")) << boxes_[0].text.toStdString();
  // The settings are written before the table is touched, so an error there leaves the entries
  // exactly as they were.
  EXPECT_FALSE(window_->DiaryApollo->isEncrypted());
  QDir(dir_.path()).rmdir(QStringLiteral("DL.INI"));
  EXPECT_TRUE(restartWith(QString()));
  EXPECT_FALSE(gateShut());
}

// A change that fails before its rewrite is in place, or after it while tidying up (the
// table then stands under the new key and is taken back to the old one), leaves the diary
// under the old password, the settings file saying so and the dialog usable.
TEST_F(DialogTest, AChangeThatFailsLeavesTheOldPasswordWorking) {
  const struct {
    const char* what;
    // Run after the fields are filled and just before OK, so that the trouble hits the change
    // itself and not the opening of the dialog.
    std::function<void(const QString& folder)> arrange;
    const char* reason;  // part of the engine's message the box shows
  } cases[] = {
      {"the new table file cannot be made",
       [](const QString& folder) { QDir(folder).mkdir(QStringLiteral("DAYLEAF.DBF.new")); },
       "DAYLEAF.DBF.new"},
      {"tidying up after the new files are in place fails",
       [](const QString&) { xbase::failFileOpAfter(xbase::FileOp::Remove, 0); },
       "after the table was rewritten"},
  };
  changePassword({}, QStringLiteral("First"));
  for (const auto& c : cases) {
    // Adds the name of the case to failures reported from this round, also to those inside helpers
    // such as expectEntries.
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(restartWith(QStringLiteral("First")));
    boxes_.clear();
    runDialog([&](TGetPassword& d) {
      d.OldPassword->setText(QStringLiteral("First"));
      d.NewPassword->setText(QStringLiteral("Second"));
      c.arrange(dir_.path());
      d.OkButtonClick(d.OkButton);
      // Switches the injected failure off again. Left armed, it could hit a removal during the
      // restarts below. In the round that did not arm it this changes nothing.
      xbase::failFileOpAfter(xbase::FileOp::Remove, -1);
      EXPECT_TRUE(d.OkButton->isEnabled());
      EXPECT_TRUE(d.Gauge1->isHidden());
    });
    EXPECT_EQ(platform::progressWindow(), nullptr);
    ASSERT_EQ(boxes_.size(), 1u);
    // The box puts the engine's own reason between two fixed sentences, so the start, the middle
    // and the end are checked separately.
    EXPECT_TRUE(boxes_[0].text.startsWith("The password was not changed."))
        << boxes_[0].text.toStdString();
    EXPECT_TRUE(boxes_[0].text.contains(QLatin1String(c.reason))) << boxes_[0].text.toStdString();
    EXPECT_TRUE(boxes_[0].text.endsWith("The diary still opens with its previous password."));
    QDir(dir_.path()).rmdir(QStringLiteral("DAYLEAF.DBF.new"));
    // Going back to the old key must not leave readable text behind either, for instance in a
    // half-written file.
    EXPECT_EQ(FileHoldingAny(dir_.path(), SecretEntryWords()), QString());
    EXPECT_FALSE(restartWith(QStringLiteral("Second")));
    ASSERT_TRUE(restartWith(QStringLiteral("First")));
    EXPECT_TRUE(window_->DiaryApollo->isEncrypted());
    expectEntries();
  }
}

// --- what the folder gives away ------------------------------------------------------------

TEST_F(DialogTest, WhileLockedNoEntryWordAndNoPasswordIsInAnyFile) {
  const QString password = QStringLiteral("Hidden 7");
  changePassword({}, password);
  window_->CurrentDate = SecretEntries()[0].first;
  // Writes an entry after the password is set, so that saving under a key is tested as well as the
  // encryption of existing entries.
  writeDay(SecretEntries()[0].first, QStringLiteral("Today the aardvark sang, saved while locked"));
  // Closing the window first lets the search see the files as they are left on disk.
  closeWindow();
  std::vector<QByteArray> needles;
  // Adds a text in each encoding that EncodedForms gives, so that a word stored in another
  // encoding is found too.
  auto forms = [&](const QString& s) {
    for (QByteArray& f : EncodedForms(s)) needles.push_back(std::move(f));
  };
  for (const char* word : {"aardvark", "bluebell", "cormorant", "Yesterday", "Christmas"})
    forms(QString::fromLatin1(word));
  forms(password);
  // Decryptstring turns the scrambled form back into the password, so finding that form would give
  // the password away just as well.
  forms(TMainScreen::EncryptString(password));
  // Hidden files are included so that a leftover under a dotted name is not missed.
  const QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
  // Makes sure the search covers the files that matter; with an empty list the loop below would
  // pass without looking at anything.
  EXPECT_TRUE(files.contains("DL.INI"));
  EXPECT_TRUE(files.contains("DAYLEAF.FPT"));
  for (const QString& name : files) {
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray bytes = f.readAll();
    for (const QByteArray& n : needles)
      EXPECT_FALSE(bytes.contains(n)) << name.toStdString() << " holds " << n.toHex().toStdString();
  }
  // The settings file holds a salted verifier and nothing else.
  const QByteArray ini = settings();
  EXPECT_TRUE(ini.startsWith("[Security]\nPassword=$argon2id$v=19$m=")) << ini.toStdString();
  // Two line ends: the section heading and the one Password line.
  EXPECT_EQ(ini.count('\n'), 2);
  ASSERT_TRUE(restartWith(password));
  // Reading the entry back shows that its words were missing from the files because they are
  // encrypted, not because they were lost.
  EXPECT_EQ(entryOf(SecretEntries()[0].first), "Today the aardvark sang, saved while locked");
}

}  // namespace
