#pragma once
// The password dialog: sets a first password, changes it or clears it, and has the engine
// re-encrypt the whole diary table under a progress gauge.
#include <QDialog>
#include <QString>

#include "platform/keys.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace platform {
class TGauge;
}

class TGetPassword : public QDialog {
  Q_OBJECT
 public:
  explicit TGetPassword(QWidget* parent = nullptr);
  ~TGetPassword() override;

  // Components, in the order the form declares them.
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* ClearButton = nullptr;
  platform::TGauge* Gauge1 = nullptr;
  QWidget* PassPanel = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* OldPassword = nullptr;
  QLineEdit* NewPassword = nullptr;
  QLabel* Label5 = nullptr;

  void FormCreate(QObject* Sender);
  bool checkoldpassword();
  void OkButtonClick(QObject* Sender);
  void ClearButtonClick(QObject* Sender);
  // Re-encrypts the table from old to new and stores new in the settings file, in the
  // order that survives a stop at any moment; true when done. On failure the table and the
  // settings file keep the old password, the reason is shown and the dialog is usable again.
  bool ProcessPassword(const QString& old, const QString& New);
  void NewPasswordExit(QObject* Sender);
  void FormKeyDown(QObject* Sender, platform::Word& Key, platform::ShiftState Shift);

  // True while the engine works; the dialog then cannot be closed.
  bool Busy() const { return busy_; }

  // The characters a new password may use.
  static const QString& AllowedCharacters();

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();  // the form description (GetpassForm.cpp)
  void ComplainAboutOldPassword();
  void SetWorking(bool working);
  bool busy_ = false;
};
