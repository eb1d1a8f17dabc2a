// The diary password on the main window: the settings file that keeps it, the gate that
// covers the page until it is typed, and the menu command that opens the password dialog.
//
// The settings file never holds the password itself, only a salted Argon2id verifier:
// whoever reads "DL.INI" learns nothing short of guessing. The table's own encryption mark
// governs over the settings file, so that no moment at which the program stops (between
// re-encrypting the table and writing the file) can lock the user out: a table kept
// encrypted is opened by the password its key check accepts, and the settings file is then
// brought in step.
#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <sodium.h>

#include <exception>

#include "Getpass.h"
#include "Main.h"
#include "Splash.h"
#include "controls/ring.h"
#include "platform/application.h"
#include "platform/inifile.h"
#include "platform/messagebox.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

const QString kSettingsName = QStringLiteral("DL.INI");
const QString kSection = QStringLiteral("Security");
const QString kKey = QStringLiteral("Password");

// The scrambler's offset. With it the scrambled form of every password the dialog allows
// (up to 8 of A-Z, a-z, 0-9 and the space) lies within 149..255: no control character of
// the file's text, no blank and no quote, so it reads back as it was written.
constexpr int kScramblerOffset = 125;

// Argon2id at libsodium's interactive limits (2 passes, 64 MiB): a verification costs about
// a tenth of a second, so unlocking stays quick, while every guess costs an attacker as much.
const char kVerifierPrefix[] = "$argon2id$";

bool IsVerifier(const QString& stored) { return stored.startsWith(QLatin1String(kVerifierPrefix)); }

QString MakeVerifier(const QString& password) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  const QByteArray bytes = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, bytes.constData(), std::size_t(bytes.size()),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("Not enough memory to protect the password");
  return QString::fromLatin1(out);
}

bool Verify(const QString& verifier, const QString& typed) {
  if (sodium_init() < 0) return false;
  const QByteArray stored = verifier.toLatin1();
  const QByteArray bytes = typed.toUtf8();
  return crypto_pwhash_str_verify(stored.constData(), bytes.constData(),
                                  std::size_t(bytes.size())) == 0;
}

QString Scramble(const QString& text, int sign) {
  QByteArray bytes = text.toLatin1();
  const int n = int(bytes.size());
  for (int i = 0; i < n; ++i) {
    const int c = static_cast<unsigned char>(bytes[i]);
    const int shift = (i % 2 == 0) ? -n : n;  // position i + 1: odd lowers, even raises
    bytes[i] = char((c + sign * (shift + kScramblerOffset)) & 0xFF);
  }
  return QString::fromLatin1(bytes);
}

// Keeps the password panel over the page's whole client area whatever its size.
class PanelAligner : public QObject {
 public:
  PanelAligner(QWidget* page, QWidget* panel) : QObject(panel), page_(page), panel_(panel) {
    page->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == page_ && event->type() == QEvent::Resize) panel_->setGeometry(page_->rect());
    return false;
  }

 private:
  QWidget* page_;
  QWidget* panel_;
};

QString SettingsFile() { return AppFolder() + kSettingsName; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Settings file

void TMainScreen::LoadPreferences() {
  platform::TIniFile ini(SettingsFile());
  Password = ini.readString(kSection, kKey, QString());
  // A value of the old scrambled form is read as the password it stands for; the next
  // save replaces it by a verifier.
  if (!Password.isEmpty() && !IsVerifier(Password)) Password = Decryptstring(Password);
}

void TMainScreen::SavePreferences(const QString& password) {
  platform::TIniFile ini(SettingsFile());
  ini.writeString(kSection, kKey, password.isEmpty() ? QString() : MakeVerifier(password));
}

void TMainScreen::RewritePreferences() {
  platform::TIniFile ini(SettingsFile());
  ini.writeString(kSection, kKey,
                  Password.isEmpty() || IsVerifier(Password) ? Password : EncryptString(Password));
}

QString TMainScreen::EncryptString(const QString& text) { return Scramble(text, 1); }

QString TMainScreen::Decryptstring(const QString& text) { return Scramble(text, -1); }

bool TMainScreen::PasswordMatches(const QString& typed) const {
  if (Password.isEmpty()) return typed.isEmpty();
  if (IsVerifier(Password)) return Verify(Password, typed);
  return typed == Password;
}

// ---------------------------------------------------------------------------------------
// The gate

void TMainScreen::WirePasswordEvents() {
  new PanelAligner(RingPanel1, PrivacyPanel);
  // The panel's OK is its default button: Enter in the password field presses it.
  connect(Pass, &QLineEdit::returnPressed, BitBtn1, &QPushButton::click);
  connect(BitBtn1, &QPushButton::clicked, this,
          [this] { platform::guarded([&] { BitBtn1Click(BitBtn1); }); });
  connect(BitBtn2, &QPushButton::clicked, this,
          [this] { platform::guarded([&] { BitBtn2Click(BitBtn2); }); });
  connect(mnuSecurity, &QAction::triggered, this,
          [this] { platform::guarded([&] { mnuSecurityClick(mnuSecurity); }); });
}

void TMainScreen::HideAllThings(bool shut) {
  PrivacyPanel->setGeometry(RingPanel1->rect());
  PrivacyPanel->raise();
  PrivacyPanel->setVisible(shut);
  ActionPanel->setVisible(!shut);
  ToolbarPanel->setVisible(!shut);
  // A disabled top-level menu also silences the shortcut keys beneath it; the items keep
  // their own states for when the gate opens.
  for (QMenu* menu : {mnuFile, mnuEdit, mnuUtilities}) menu->menuAction()->setEnabled(!shut);
  if (shut && gatedActions_.empty()) {
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
      for (QAction* a : menu->actions()) {
        gatedActions_.emplace_back(a, a->isEnabled());
        a->setEnabled(false);
        if (a->menu()) collect(a->menu());
      }
    };
    for (QMenu* menu : {mnuFile, mnuEdit, mnuUtilities}) collect(menu);
  } else if (!shut) {
    for (auto& [action, enabled] : gatedActions_) action->setEnabled(enabled);
    gatedActions_.clear();
  }
  FormResize(this);
}

bool TMainScreen::ShutGateAtStartUp() {
  const bool shut = !Password.isEmpty() || DiaryApollo->isEncrypted();
  HideAllThings(shut);
  if (!shut) DiaryApollo->setPassword(std::string());
  return shut;
}

void TMainScreen::BitBtn1Click(QObject*) {
  if (!UnlockDiary(Pass->text())) {
    ShowInformation(QStringLiteral("Sorry, that is the wrong password"));
    return;
  }
  HideAllThings(false);
}

void TMainScreen::BitBtn2Click(QObject*) { close(); }

bool TMainScreen::UnlockDiary(const QString& typed) {
  if (!DiaryIsOpen()) return PasswordMatches(typed);
  const std::string password = typed.toStdString();
  if (DiaryApollo->isEncrypted()) {
    // The table's key check decides, whatever the settings file says.
    DiaryApollo->setPassword(password);
    if (typed.isEmpty() || !DiaryApollo->passwordFits()) {
      DiaryApollo->setPassword(std::string());
      return false;
    }
    if (!PasswordMatches(typed) || !IsVerifier(Password)) {
      platform::guarded([&] { SavePreferences(typed); });
      LoadPreferences();
    }
  } else {
    if (typed.isEmpty() || !PasswordMatches(typed)) return false;
    DiaryApollo->setPassword(password);
    // A password is set but the table is in the clear: the password was being cleared
    // when the program stopped, before the settings file followed (or an earlier build
    // stopped between the decryption and the encryption of a change). Encrypting under
    // this password keeps the entries locked.
    platform::guarded([&] {
      DiaryApollo->dbfEncrypt();
      DiaryTable->refresh();
    });
    if (!IsVerifier(Password)) {
      platform::guarded([&] { SavePreferences(typed); });
      LoadPreferences();
    }
  }
  // The password is right even when the day's entry cannot be read: the gate opens onto
  // the page that says why, or the user could never get past it.
  platform::guarded([this] {
    FindDateRecord();
    LoadRichText();
  });
  return true;
}

// ---------------------------------------------------------------------------------------
// The password dialog

void TMainScreen::mnuSecurityClick(QObject* Sender) {
  if (!DiaryIsOpen()) return;
  SaveButtonClick(Sender);
  DiaryApollo->setOrder(0);
  DiaryApollo->closeIndexes();
  // The index comes back whatever happened in the dialog. The re-encryption and the
  // reopened index leave the data set anywhere; the next save must land on the shown day.
  auto reopen = [this] {
    DiaryApollo->indexOpen((AppFolder() + QStringLiteral("dayleaf.cdx")).toStdString());
    DiaryApollo->setOrder(1);
    FindDateRecord();
  };
  try {
    TGetPassword dialog;
    CentreOverMainScreen(&dialog);
    platform::Application::instance().showModal(dialog);
  } catch (...) {
    reopen();
    throw;
  }
  reopen();
}
