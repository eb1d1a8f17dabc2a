#include "Irebuild.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>

#include <cmath>
#include <exception>
#include <filesystem>
#include <string>

#include "Main.h"
#include "Splash.h"
#include "platform/application.h"
#include "platform/gauge.h"
#include "platform/keypreview.h"
#include "xbase/xbase.h"

namespace {
const char* const kDateTag = "DATE";
}  // namespace

TRebuildInd::TRebuildInd(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  CreateComponents();
  platform::installKeyPreview(this, [this](platform::Word& key, platform::ShiftState shift) {
    FormKeyDown(this, key, shift);
  });
  platform::onMessage(this, [this](int message) {
    if (message == platform::UM_CLOSEFORM) UMCloseForm();
  });
  FormCreate();
}

// The work withdraws its progress registration before it ends, however it ends.
TRebuildInd::~TRebuildInd() = default;

void TRebuildInd::CreateComponents() {
  setObjectName(QStringLiteral("RebuildInd"));
  setWindowTitle(QStringLiteral("Rebuild Indexes"));
  setFixedSize(288, 141);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  setFont(font);

  Gauge1 = new platform::TGauge(this);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setGeometry(17, 32, 258, 43);
  Gauge1->SetProgress(0);

  WhatAmIDoing = new QLabel(QStringLiteral("WhatAmIDoing"), this);
  WhatAmIDoing->setObjectName(QStringLiteral("WhatAmIDoing"));
  WhatAmIDoing->setGeometry(22, 91, 70, 14);
  WhatAmIDoing->hide();
  // Neither control takes the focus, so every key reaches the window's own handler.
  Gauge1->setFocusPolicy(Qt::NoFocus);
  WhatAmIDoing->setFocusPolicy(Qt::NoFocus);
}

void TRebuildInd::FormCreate() {
  ProgressTotal = 0;
  LastProgress = 0;
}

bool TRebuildInd::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) FormActivate(this);
  return QDialog::event(e);
}

// The window has no close box and no buttons: it closes only when its work is done.
void TRebuildInd::closeEvent(QCloseEvent* e) {
  if (!finished_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TRebuildInd::reject() {
  if (finished_) QDialog::reject();
}

void TRebuildInd::UMCloseForm() {
  finished_ = true;
  close();
}

void TRebuildInd::SetStep(const QString& caption) {
  // The label grows with its text, as the form's label sizes itself.
  WhatAmIDoing->setText(caption);
  WhatAmIDoing->adjustSize();
}

void TRebuildInd::RegisterProgress(bool on) {
  if (!MainScreen || !MainScreen->DiaryApollo) return;
  if (on) {
    platform::registerProgressWindow(this);
    MainScreen->DiaryApollo->setGaugeHook([](std::uint16_t code) { platform::sendProgress(code); });
  } else {
    MainScreen->DiaryApollo->setGaugeHook({});
    if (platform::progressWindow() == this) platform::registerProgressWindow(nullptr);
  }
}

void TRebuildInd::FormActivate(QObject*) {
  // Every later activation (after a message box, say) finds the work done or running.
  if (started_) return;
  started_ = true;
  if (!MainScreen || !MainScreen->DiaryIsOpen()) {
    // Nothing to rebuild; the window has no button, so it goes by itself.
    platform::Application::instance().postMessage(this, platform::UM_CLOSEFORM);
    return;
  }
  TMainScreen& main = *MainScreen;
  xbase::TApollo& apollo = *main.DiaryApollo;

  main.DiaryTable->disableControls();
  Gauge1->show();
  SetStep(QString());
  WhatAmIDoing->show();
  main.ApolloEnv1->setDeleted(false);
  const std::string keptFilter = apollo.filter();

  // Whatever fails, the table's controls, the deleted-record setting and the filter come
  // back and the window closes: it has no button the user could close it with.
  try {
    apollo.setFilter("");
    PackAndIndex();
  } catch (const std::exception& e) {
    failure_ = QString::fromUtf8(e.what());
  }
  main.ApolloEnv1->setDeleted(true);
  RegisterProgress(false);
  Gauge1->hide();
  Gauge1->SetProgress(0);
  try {
    apollo.setFilter(keptFilter);
  } catch (const std::exception& e) {
    if (failure_.isEmpty()) failure_ = QString::fromUtf8(e.what());
  }
  if (!failure_.isEmpty())
    ShowInformation(QStringLiteral("The indexes could not be rebuilt.\r\n\r\n%1").arg(failure_));
  platform::Application::instance().postMessage(this, platform::UM_CLOSEFORM);
  main.DiaryTable->enableControls();
}

void TRebuildInd::PackAndIndex() {
  namespace fs = std::filesystem;
  xbase::TApollo& apollo = *MainScreen->DiaryApollo;

  // The old index is set aside rather than deleted, so that a pack that fails (a full
  // disk) leaves the diary with the index it had. Once the table is packed, its record
  // numbers no longer hold and it goes.
  const std::string oldIndex = apollo.indexName(1);
  std::string setAside;
  if (!oldIndex.empty()) {
    apollo.closeIndexes();
    std::error_code ec;
    setAside = oldIndex + ".old";
    fs::remove(setAside, ec);
    fs::rename(oldIndex, setAside, ec);
    if (ec) {
      setAside.clear();
      fs::remove(oldIndex, ec);  // a file that cannot go is built over
    }
  }

  SetStep(QStringLiteral("Permanently removing deleted tasks"));
  Packing = true;
  Gauge1->SetProgress(0);
  RegisterProgress(true);
  try {
    apollo.pack();
  } catch (...) {
    RegisterProgress(false);
    if (!setAside.empty()) {
      // The pack leaves the table as it was, so the old index still fits it.
      std::error_code ec;
      fs::rename(setAside, oldIndex, ec);
      if (!ec) {
        try {
          apollo.indexOpen(oldIndex);
          apollo.setOrder(apollo.tagArea(kDateTag));
        } catch (const std::exception&) {
          // The main window finds the diary without an index and opens it again.
        }
      }
    }
    throw;
  }
  RegisterProgress(false);
  if (!setAside.empty()) {
    std::error_code ec;
    fs::remove(setAside, ec);
  }

  SetStep(QStringLiteral("Rebuilding indexes"));
  Packing = false;
  RegisterProgress(true);
  apollo.indexOn("", kDateTag, "date", 0, false, "");
  apollo.setOrder(apollo.tagArea(kDateTag));
}

void TRebuildInd::FormKeyDown(QObject*, platform::Word& Key, platform::ShiftState) {
  if (!platform::isProgressKey(Key)) return;
  const int percent = platform::progressPercent(Key);
  if (Packing) {
    Gauge1->SetProgress(percent);
  } else {
    // Each pass of the build begins again low; only the rises count, and the gauge shows
    // a quarter of their sum.
    if (percent > LastProgress) ProgressTotal += percent - LastProgress;
    LastProgress = percent;
    Gauge1->SetProgress(static_cast<int>(std::lround(ProgressTotal * 0.0025 * 100)));
  }
  platform::Application::instance().processMessages();
  Key = 0;
}
