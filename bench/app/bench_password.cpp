// The diary password on a hundred years of entries: setting, changing and clearing it
// through the password dialog (re-encrypting the whole table), and unlocking the diary at
// the gate (verify, derive the table key, load today's entry).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "Getpass.h"
#include "Main.h"
#include "diary_folder.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/system.h"
#include "xbase/xbase.h"

namespace {

using bench::DiaryFolder;

// The main window on the diary, opened at the gate with password when one is set.
std::unique_ptr<TMainScreen> OpenWindow(const QString& password) {
  DiaryFolder();
  auto w = std::make_unique<TMainScreen>();
  MainScreen = w.get();
  w->FormCreate();
  if (!w->PrivacyPanel->isHidden()) {
    w->Pass->setText(password);
    w->BitBtn1Click(w->BitBtn1);
  }
  return w;
}

// The File menu's password command with the dialog's fields filled in and OK pressed.
void ChangePassword(TMainScreen& w, const QString& old, const QString& New) {
  platform::Application::instance().setModalHandler([&](QDialog& dialog) {
    auto& d = static_cast<TGetPassword&>(dialog);
    if (!d.OldPassword->isHidden()) d.OldPassword->setText(old);
    d.NewPassword->setText(New);
    d.OkButtonClick(d.OkButton);
    return platform::mrOk;
  });
  w.mnuSecurityClick(w.mnuSecurity);
  platform::Application::instance().setModalHandler({});
}

const QString kFirst = QStringLiteral("Bench 1");
const QString kSecond = QStringLiteral("Bench 2");

void BM_SetPassword(benchmark::State& state) {
  auto w = OpenWindow(QString());
  for (auto _ : state) {
    ChangePassword(*w, QString(), kFirst);
    state.PauseTiming();
    ChangePassword(*w, kFirst, QString());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SetPassword)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ChangePassword(benchmark::State& state) {
  auto w = OpenWindow(QString());
  ChangePassword(*w, QString(), kFirst);
  bool first = true;
  for (auto _ : state) {
    ChangePassword(*w, first ? kFirst : kSecond, first ? kSecond : kFirst);
    first = !first;
  }
  ChangePassword(*w, first ? kFirst : kSecond, QString());
}
BENCHMARK(BM_ChangePassword)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

void BM_ClearPassword(benchmark::State& state) {
  auto w = OpenWindow(QString());
  for (auto _ : state) {
    state.PauseTiming();
    ChangePassword(*w, QString(), kFirst);
    state.ResumeTiming();
    ChangePassword(*w, kFirst, QString());
  }
}
BENCHMARK(BM_ClearPassword)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// From the typed password to today's entry shown: the table's key check, the settings
// file's verifier, the seek and the load.
void BM_UnlockAtTheGate(benchmark::State& state) {
  {
    auto w = OpenWindow(QString());
    ChangePassword(*w, QString(), kFirst);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<TMainScreen>();
    MainScreen = w.get();
    w->FormCreate();
    w->Pass->setText(kFirst);
    state.ResumeTiming();
    w->BitBtn1Click(w->BitBtn1);
    benchmark::DoNotOptimize(w->RecordExists);
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  auto w = OpenWindow(kFirst);
  ChangePassword(*w, kFirst, QString());
}
BENCHMARK(BM_UnlockAtTheGate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The two costs that are Argon2id's: the settings file's verifier, made and checked.
void BM_MakeVerifier(benchmark::State& state) {
  auto w = OpenWindow(QString());
  for (auto _ : state) w->SavePreferences(kFirst);
  w->SavePreferences(QString());
}
BENCHMARK(BM_MakeVerifier)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CheckVerifier(benchmark::State& state) {
  auto w = OpenWindow(QString());
  w->SavePreferences(kFirst);
  w->LoadPreferences();
  for (auto _ : state) benchmark::DoNotOptimize(w->PasswordMatches(kFirst));
  w->SavePreferences(QString());
}
BENCHMARK(BM_CheckVerifier)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
