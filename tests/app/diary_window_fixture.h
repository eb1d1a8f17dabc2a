#pragma once
// A main window open on a fresh diary, with the steps a user takes on it: going to a day,
// typing and saving. Modal dialogs the window opens are answered by each test.
#include <QTextCursor>

#include "Main.h"
#include "diary_fixture.h"
#include "platform/application.h"
#include "richtext/wprichtext.h"

class DiaryWindowTest : public DiaryFolderTest {
 protected:
  void SetUp() override {
    DiaryFolderTest::SetUp();
    openWindow();
  }
  void TearDown() override {
    platform::Application::instance().setModalHandler({});
    DiaryFolderTest::TearDown();
  }
  void goTo(const QDate& day) {
    window_->CurrentDate = day;
    window_->FindDateRecord();
    window_->LoadRichText();
  }
  // Types at the end of the entry, as a user who clicked behind the text would.
  void type(const QString& text) {
    window_->WPRichText1->moveCursor(QTextCursor::End);
    window_->WPRichText1->insertText(text);
  }
  void write(const QDate& day, const QString& text) {
    goTo(day);
    type(text);
    window_->SaveButtonClick(nullptr);
  }
  QString shown() const { return window_->WPRichText1->toPlainText(); }
};
