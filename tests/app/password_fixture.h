#pragma once
// A diary folder with a few entries, the password dialog answered by the test, and the
// gate opened with a typed password.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <utility>
#include <vector>

#include "Getpass.h"
#include "Main.h"
#include "diary_fixture.h"
#include "killpoint/diary_entries.h"
#include "platform/application.h"
#include "platform/beep.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

class PasswordFolderTest : public DiaryFolderTest {
 protected:
  void TearDown() override {
    platform::Application::instance().setModalHandler({});
    platform::setBeepHandler({});
    DiaryFolderTest::TearDown();
  }

  QString file(const QString& name) const { return dir_.filePath(name); }
  QByteArray settings() const {
    QFile f(file(QStringLiteral("DL.INI")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  void writeDay(const QDate& day, const QString& text) {
    window_->CurrentDate = day;
    window_->FindDateRecord();
    window_->LoadRichText();
    window_->WPRichText1->clearText();
    window_->WPRichText1->insertText(text);
    window_->SaveButtonClick(window_);
  }
  QString entryOf(const QDate& day) {
    window_->CurrentDate = day;
    window_->FindDateRecord();
    window_->LoadRichText();
    return window_->WPRichText1->toPlainText();
  }
  void writeEntries() {
    for (const auto& [day, text] : SecretEntries()) writeDay(day, text);
  }
  void expectEntries() {
    for (const auto& [day, text] : SecretEntries())
      EXPECT_EQ(entryOf(day), text) << day.toString().toStdString();
  }

  // Opens the password dialog from the File menu; act plays the user.
  void runDialog(const std::function<void(TGetPassword&)>& act) {
    platform::Application::instance().setModalHandler([&](QDialog& d) {
      act(static_cast<TGetPassword&>(d));
      return d.result() == QDialog::Accepted ? platform::mrOk : platform::mrCancel;
    });
    window_->mnuSecurityClick(window_->mnuSecurity);
    platform::Application::instance().setModalHandler({});
  }
  // Types the old and new password and presses OK.
  void changePassword(const QString& old, const QString& New) {
    runDialog([&](TGetPassword& d) {
      if (!d.OldPassword->isHidden()) d.OldPassword->setText(old);
      d.NewPassword->setText(New);
      d.OkButtonClick(d.OkButton);
    });
  }

  // A fresh start of the program on the folder, with the password typed at the gate when
  // the gate is shut; false when the gate stayed shut.
  bool restartWith(const QString& password) {
    openWindow();
    if (window_->PrivacyPanel->isHidden()) return true;
    window_->Pass->setText(password);
    window_->BitBtn1Click(window_->BitBtn1);
    return window_->PrivacyPanel->isHidden();
  }
  bool gateShut() const { return !window_->PrivacyPanel->isHidden(); }
};
