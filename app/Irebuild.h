#pragma once
// The rebuild window: packs the diary table and builds its date index anew under a
// progress gauge, then closes itself. It has no buttons and no close box.
#include <QDialog>
#include <QString>

#include "platform/keys.h"

class QLabel;

namespace platform {
class TGauge;
}

class TRebuildInd : public QDialog {
  Q_OBJECT
 public:
  explicit TRebuildInd(QWidget* parent = nullptr);
  ~TRebuildInd() override;

  platform::TGauge* Gauge1 = nullptr;
  QLabel* WhatAmIDoing = nullptr;

  // True while the pack runs; its reports show as they come, the index build's add up.
  bool Packing = false;
  // The summed rises of the index build's percentage, and its last percentage.
  int ProgressTotal = 0;
  int LastProgress = 0;

  void FormCreate();
  void FormActivate(QObject* Sender);
  void FormKeyDown(QObject* Sender, platform::Word& Key, platform::ShiftState Shift);
  void UMCloseForm();

  // Escape closes a dialog; this one stays until its work is done.
  void reject() override;

  // Why the rebuild failed, empty when it did not.
  QString FailureText() const { return failure_; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateComponents();
  void SetStep(const QString& caption);
  void PackAndIndex();
  void RegisterProgress(bool on);

  bool started_ = false;
  bool finished_ = false;
  QString failure_;
};
