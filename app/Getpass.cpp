#include "Getpass.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

#include "Main.h"
#include "Splash.h"
#include "platform/application.h"
#include "platform/beep.h"
#include "platform/gauge.h"
#include "platform/keypreview.h"
#include "platform/messagebox.h"
#include "xbase/xbase.h"

namespace {

// The engine's progress reports reach the dialog as key-downs while it is registered; the
// registration is withdrawn however the work ends.
class ProgressRegistration {
 public:
  ProgressRegistration(QObject* window, xbase::TApollo& apollo) : apollo_(apollo) {
    platform::registerProgressWindow(window);
    apollo_.setGaugeHook([](std::uint16_t code) { platform::sendProgress(code); });
  }
  ~ProgressRegistration() {
    apollo_.setGaugeHook({});
    platform::registerProgressWindow(nullptr);
  }

 private:
  xbase::TApollo& apollo_;
};

}  // namespace

const QString& TGetPassword::AllowedCharacters() {
  static const QString allowed =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ");
  return allowed;
}

TGetPassword::TGetPassword(QWidget* parent) : QDialog(parent) {
  CreateComponents();
  setWindowModality(Qt::ApplicationModal);
  connect(OkButton, &QPushButton::clicked, this,
          [this] { platform::guarded([&] { OkButtonClick(OkButton); }); });
  connect(ClearButton, &QPushButton::clicked, this,
          [this] { platform::guarded([&] { ClearButtonClick(ClearButton); }); });
  connect(CancelButton, &QPushButton::clicked, this, &TGetPassword::reject);
  NewPassword->installEventFilter(this);
  platform::installKeyPreview(this, [this](platform::Word& key, platform::ShiftState shift) {
    FormKeyDown(this, key, shift);
  });
  FormCreate(this);
}

TGetPassword::~TGetPassword() = default;

void TGetPassword::FormCreate(QObject*) {
  MainScreen->LoadPreferences();
  if (MainScreen->Password.isEmpty() && !MainScreen->DiaryApollo->isEncrypted())
    OldPassword->setVisible(false);
}

bool TGetPassword::checkoldpassword() {
  if (OldPassword->isHidden()) return true;
  return MainScreen->PasswordMatches(OldPassword->text());
}

void TGetPassword::ComplainAboutOldPassword() {
  ShowInformation(OldPassword->text().isEmpty() ? QStringLiteral("Previous password is required")
                                                : QStringLiteral("Previous password is incorrect"));
}

void TGetPassword::OkButtonClick(QObject* Sender) {
  if (NewPassword->text().isEmpty()) {
    ClearButtonClick(Sender);
    return;
  }
  if (!checkoldpassword()) {
    ComplainAboutOldPassword();
    return;
  }
  const QString old = OldPassword->isHidden() ? QString() : OldPassword->text();
  if (ProcessPassword(old, NewPassword->text())) accept();
}

void TGetPassword::ClearButtonClick(QObject*) {
  if (!checkoldpassword()) {
    ComplainAboutOldPassword();
    return;
  }
  const QString old = OldPassword->isHidden() ? QString() : OldPassword->text();
  if (ProcessPassword(old, QString())) accept();
}

void TGetPassword::SetWorking(bool working) {
  busy_ = working;
  OkButton->setEnabled(!working);
  CancelButton->setEnabled(!working);
  ClearButton->setEnabled(!working);
  PassPanel->setVisible(!working);
  if (!working) Gauge1->setVisible(false);
}

bool TGetPassword::ProcessPassword(const QString& old, const QString& New) {
  TMainScreen& main = *MainScreen;
  xbase::TApollo& apollo = *main.DiaryApollo;
  xbase::TTable& table = *main.DiaryTable;
  SetWorking(true);
  // The settings file must take the new value once the table has changed: prove it
  // writable first. Keeping the same password only writes it again.
  try {
    if (old == New) {
      main.SavePreferences(New);
      main.LoadPreferences();
      busy_ = false;
      return true;
    }
    main.RewritePreferences();
  } catch (...) {
    SetWorking(false);
    throw;
  }

  // The table changes first and the settings file follows: stopped in between, the table's
  // own mark tells the next start which password opens it.
  Gauge1->SetProgress(0);
  Gauge1->setVisible(true);
  QString failure;
  bool restored = true;
  {
    ProgressRegistration registration(this, apollo);
    try {
      if (!old.isEmpty() && !New.isEmpty()) {
        // A change goes from the old key to the new one in a single rewrite: decrypting
        // first and encrypting after would put every entry on the disk in the clear
        // for the time between, and leave it there should the program stop.
        apollo.setPassword(old.toStdString());
        table.refresh();
        apollo.dbfReencrypt(New.toStdString());
      } else {
        if (!old.isEmpty()) {
          apollo.setPassword(old.toStdString());
          table.refresh();
          apollo.dbfDecrypt();
        }
        table.refresh();
        if (!New.isEmpty()) {
          apollo.setPassword(New.toStdString());
          table.refresh();
          apollo.dbfEncrypt();
        }
      }
      table.refresh();
      if (apollo.isEncrypted() != !New.isEmpty() || !apollo.passwordFits())
        throw std::runtime_error("The table could not be brought under the new password.");
      platform::Application::instance().processMessages();
      main.SavePreferences(New);
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
      // Back to the old password, so that the settings file, which still names it, and
      // the table agree again.
      try {
        if (apollo.isEncrypted() && !New.isEmpty()) {
          apollo.setPassword(New.toStdString());
          if (apollo.passwordFits()) {
            if (old.isEmpty())
              apollo.dbfDecrypt();
            else
              apollo.dbfReencrypt(old.toStdString());
          }
        }
        apollo.setPassword(old.toStdString());
        if (!old.isEmpty() && !apollo.isEncrypted()) apollo.dbfEncrypt();
        table.refresh();
      } catch (const std::exception& e2) {
        restored = false;
        failure += QStringLiteral("\n\n") + QString::fromUtf8(e2.what());
      }
    }
  }
  Gauge1->setVisible(false);
  main.LoadPreferences();

  if (!failure.isEmpty()) {
    SetWorking(false);
    QString text = QStringLiteral("The password was not changed.\n\n") + failure;
    if (restored)
      text += old.isEmpty()
                  ? QStringLiteral("\n\nThe diary still has no password.")
                  : QStringLiteral("\n\nThe diary still opens with its previous password.");
    ShowInformation(text);
    return false;
  }
  busy_ = false;
  if (New.isEmpty())
    ShowInformation(QStringLiteral("Password cleared. No password now required."));
  else
    ShowInformation(QStringLiteral(
        "Your new password is set. Please write it down and keep it in a safe place: "
        "without it this diary cannot be opened."));
  return true;
}

void TGetPassword::NewPasswordExit(QObject*) {
  bool valid = true;
  for (const QChar c : NewPassword->text())
    if (!AllowedCharacters().contains(c)) valid = false;
  if (valid) return;
  platform::messageBeep();
  ShowInformation(QStringLiteral("Valid password characters are A-Z, 0-9 and spaces"));
  NewPassword->clear();
  NewPassword->setFocus();
}

void TGetPassword::FormKeyDown(QObject*, platform::Word& Key, platform::ShiftState) {
  if (!platform::isProgressKey(Key)) return;
  Gauge1->SetProgress(platform::progressPercent(Key));
  platform::Application::instance().processMessages();
  Key = 0;
}

void TGetPassword::reject() {
  if (busy_) return;  // Esc while the table is re-encrypted does nothing
  QDialog::reject();
}

void TGetPassword::closeEvent(QCloseEvent* event) {
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

bool TGetPassword::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the field for another control of the dialog, not a switch to another window.
  if (watched == NewPassword && event->type() == QEvent::FocusOut) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      platform::guarded([&] { NewPasswordExit(NewPassword); });
  }
  return QDialog::eventFilter(watched, event);
}
