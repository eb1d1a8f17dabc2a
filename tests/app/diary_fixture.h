#pragma once
// A fresh program folder, a chosen today and scripted message boxes for tests that drive
// the main window headless.
#include <gtest/gtest.h>

#include <QDate>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <vector>

#include "Main.h"
#include "platform/messagebox.h"
#include "platform/system.h"

struct ShownBox {
  QString text, caption;
  std::uint16_t flags;
};

class DiaryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    platform::setExecutablePathOverride(dir_.path() + QStringLiteral("/dayleaf"));
    platform::setTodayOverride(today_);
    platform::setMessageBoxHandler(
        [this](const QString& text, const QString& caption, std::uint16_t flags) {
          boxes_.push_back({text, caption, flags});
          return answer_;
        });
  }
  void TearDown() override {
    closeWindow();
    platform::setMessageBoxHandler({});
    platform::setTodayOverride(std::nullopt);
    platform::setExecutablePathOverride(std::nullopt);
    platform::setScreenSizeOverride(std::nullopt);
    platform::setFullScreenClientSizeOverride(std::nullopt);
  }

  // A new main window on the folder, created as start-up creates it.
  TMainScreen* openWindow() {
    closeWindow();
    window_ = new TMainScreen;
    MainScreen = window_;
    window_->FormCreate();
    return window_;
  }
  void closeWindow() {
    delete window_;
    window_ = nullptr;
  }

  QTemporaryDir dir_;
  QDate today_{2024, 3, 5};
  int answer_ = platform::IDYES;
  std::vector<ShownBox> boxes_;
  TMainScreen* window_ = nullptr;
};
