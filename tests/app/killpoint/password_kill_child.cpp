// The two halves of the password kill tests, run as separate processes.
//
//   password_kill_child change <folder> <old> <new> [entries]
//     sets, changes or clears the diary password the way a user does it, through the gate
//     and the password dialog, and ends; the kill tests run it under the kill-point
//     library, which stops it dead at a chosen step. Exit code 0 when the dialog did its
//     work, 3 when the gate or the dialog refused.
//   password_kill_child check <folder> <old> <new> [entries]
//     a later start of the program: the diary must open with the old or the new password,
//     every entry intact, and the settings file and the table must then agree. Exit code
//     0 when they do; otherwise 1 and the reason on stderr.
//
// [entries] is the number of generated entries the folder holds besides the usual three.
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

#include "Getpass.h"
#include "Main.h"
#include "diary_entries.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "richtext/wprichtext.h"
#include "xbase/xbase.h"

namespace {

TMainScreen* Start() {
  delete MainScreen;
  auto* w = new TMainScreen;
  MainScreen = w;
  w->FormCreate();
  return w;
}

bool Unlock(TMainScreen* w, const QString& password) {
  if (w->PrivacyPanel->isHidden()) return true;
  w->Pass->setText(password);
  w->BitBtn1Click(w->BitBtn1);
  return w->PrivacyPanel->isHidden();
}

QString EntryOf(TMainScreen* w, const QDate& day) {
  w->CurrentDate = day;
  w->FindDateRecord();
  w->LoadRichText();
  return w->WPRichText1->toPlainText();
}

int Fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  return 1;
}

int Check(const QString& folder, const QString& old, const QString& New, int generated) {
  TMainScreen* w = Start();
  if (!w->DiaryIsOpen()) return Fail("the diary does not open");
  QString opened;
  if (!w->PrivacyPanel->isHidden()) {
    if (Unlock(w, old))
      opened = old;
    else if (Unlock(w, New))
      opened = New;
    else
      return Fail("locked out: neither the old nor the new password opens the diary");
  } else if (!old.isEmpty() && !New.isEmpty()) {
    return Fail("the diary opens without a password");
  }
  for (const auto& [day, text] : SecretEntries())
    if (EntryOf(w, day) != text) return Fail("an entry was lost or changed");
  for (int i = 0; i < generated; ++i)
    if (!EntryOf(w, QDate(2000, 1, 1).addDays(i)).startsWith(QStringLiteral("Day %1 ").arg(i)))
      return Fail("a generated entry was lost or changed");
  // The settings file and the table agree now: the next start asks for the same password
  // (or none) and the table is locked exactly while a password is set.
  w = Start();
  if (w->PrivacyPanel->isHidden() != opened.isEmpty())
    return Fail("the next start's gate disagrees with the password that opened");
  if (!opened.isEmpty() && !w->PasswordMatches(opened))
    return Fail("the settings file was not brought in step");
  if (w->DiaryApollo->isEncrypted() == opened.isEmpty())
    return Fail("the table's encryption disagrees with the password");
  if (!opened.isEmpty()) {
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
      QFile f(QDir(folder).filePath(name));
      if (!f.open(QIODevice::ReadOnly)) return Fail("a file cannot be read");
      if (f.readAll().contains("aardvark")) return Fail("an entry lies in the clear");
    }
  }
  std::fprintf(stderr, "opened with \"%s\"\n", opened.toLocal8Bit().constData());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString mode = QString::fromLocal8Bit(argv[1]);
  const QString folder = QString::fromLocal8Bit(argv[2]);
  const QString old = QString::fromLocal8Bit(argv[3]);
  const QString New = QString::fromLocal8Bit(argv[4]);
  const int generated = argc > 5 ? std::atoi(argv[5]) : 0;
  platform::setExecutablePathOverride(folder + QStringLiteral("/dayleaf"));
  platform::setTodayOverride(QDate(2024, 3, 5));
  platform::setMessageBoxHandler([](const QString& text, const QString&, std::uint16_t) {
    std::fprintf(stderr, "box: %s\n", text.toLocal8Bit().constData());
    return platform::IDOK;
  });
  if (mode == QLatin1String("check")) {
    const int rc = Check(folder, old, New, generated);
    delete MainScreen;
    return rc;
  }
  if (mode != QLatin1String("change")) return 2;

  bool closed = false;
  platform::Application::instance().setModalHandler([&](QDialog& dialog) {
    auto& d = static_cast<TGetPassword&>(dialog);
    if (!d.OldPassword->isHidden()) d.OldPassword->setText(old);
    d.NewPassword->setText(New);
    d.OkButtonClick(d.OkButton);
    closed = d.result() == QDialog::Accepted;
    return platform::mrOk;
  });
  TMainScreen* w = Start();
  if (!Unlock(w, old)) return 3;
  w->mnuSecurityClick(w->mnuSecurity);
  delete w;
  return closed ? 0 : 3;
}
