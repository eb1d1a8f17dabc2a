/*
 * Drives the one Application instance through creating forms, running and leaving the message
 * loop, posting messages, showing dialogs, passing on help requests and reporting errors. That
 * instance is shared by the tests, so its main form, title and handlers outlast the test that set
 * them. For this reason tests free their forms and clear the handlers they install. The recording
 * forms note what createForm and close events do to them, and LoopGuard bounds the tests that call
 * run().
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <vector>

#include "platform/application.h"
#include "platform/messagebox.h"

using platform::Application;

namespace {

// Declared ahead so that gForm exists before FormCreate, whose body compares it with this.
struct RecordingForm;
RecordingForm* gForm = nullptr;

struct RecordingForm : QWidget {
  bool refWasSetInCreate = false;
  int creates = 0;
  void FormCreate() {
    ++creates;
    // True only if createForm stored the new pointer in gForm before it called this handler.
    refWasSetInCreate = gForm == this;
  }
};

struct PlainForm : QWidget {};

// A form whose close handler answers as told, like a window that asks before it closes.
struct AskingForm;
AskingForm* gAsking = nullptr;
struct AskingForm : QWidget {
  std::vector<bool> answers;  // consumed front to back; true lets the close go ahead
  bool closeInCreate = false;
  int asked = 0;
  void FormCreate() {
    if (closeInCreate) close();
  }
  void closeEvent(QCloseEvent* e) override {
    // Running out of answers counts as a refusal: with {false, true} the first close is refused,
    // the second accepted and a third refused again.
    const bool yes = asked < int(answers.size()) && answers[asked];
    // Both the index of the next answer and the number of close attempts so far.
    ++asked;
    yes ? e->accept() : e->ignore();
  }
};

// Ends a message loop that should have ended by itself, so a fault fails instead of hanging.
struct LoopGuard {
  // The five seconds run from construction, so build the guard just before run(). The timeout is
  // delivered by the event loop itself, and fired tells a forced exit from a normal one.
  LoopGuard() {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      fired = true;
      QCoreApplication::exit(1);
    });
    timer.start(5000);
  }
  QTimer timer;
  bool fired = false;
};

TEST(ApplicationTest, CreateFormSetsTheReferenceBeforeFormCreateAndFirstFormIsMain) {
  Application& app = Application::instance();
  // Holds only if no earlier test left a main form behind, since the first form created takes that
  // role.
  ASSERT_EQ(app.mainForm(), nullptr);
  app.createForm(gForm);
  ASSERT_NE(gForm, nullptr);
  EXPECT_TRUE(gForm->refWasSetInCreate);
  EXPECT_EQ(gForm->creates, 1);
  EXPECT_EQ(app.mainForm(), gForm);

  PlainForm* plain = nullptr;  // a form without a creation handler
  app.createForm(plain);
  ASSERT_NE(plain, nullptr);
  // A second form does not take the role over from the first.
  EXPECT_EQ(app.mainForm(), gForm);
  delete plain;
  delete gForm;
  gForm = nullptr;
  EXPECT_EQ(app.mainForm(), nullptr);  // the next form created becomes the main window
}

TEST(ApplicationTest, RefusedCloseKeepsTheLoopAcceptedCloseEndsItAndFreesTheForm) {
  Application& app = Application::instance();
  app.createForm(gAsking);
  gAsking->answers = {false, true};
  // QPointer turns null when the widget is destroyed, which gAsking, a raw pointer, would not
  // show.
  QPointer<QWidget> form = gAsking;
  bool visibleAfterRefusal = false;
  // Queued before run() so that it fires inside the loop. The second close is queued from within
  // the first, so it can only happen if the loop survives the refusal.
  QTimer::singleShot(0, gAsking, [&] {
    form->close();
    visibleAfterRefusal = form->isVisible();
    QTimer::singleShot(0, form, [&] { form->close(); });
  });
  LoopGuard guard;
  app.run();
  EXPECT_FALSE(guard.fired);
  EXPECT_TRUE(visibleAfterRefusal);
  EXPECT_TRUE(form.isNull());
  // run() has freed the form, so the global would dangle.
  gAsking = nullptr;
}

TEST(ApplicationTest, CloseAcceptedInsideFormCreateEndsTheProgramWithoutALoop) {
  Application& app = Application::instance();
  // The creation handler runs inside createForm, so the answers must be there first:
  // use a form type whose constructor sets them.
  struct ClosingForm : AskingForm {
    ClosingForm() {
      answers = {true};
      closeInCreate = true;
    }
  };
  ClosingForm* form = nullptr;
  app.createForm(form);
  // The accepted close has not freed the form yet: it can still be read here and goes away in
  // run().
  EXPECT_EQ(form->asked, 1);
  QPointer<QWidget> watch = form;
  LoopGuard guard;
  bool loopRan = false;
  QObject context;  // drops the timer with the test
  // A zero timer fires on the first pass of a loop, so its silence shows that run() never entered
  // one.
  QTimer::singleShot(0, &context, [&] { loopRan = true; });
  app.run();
  EXPECT_FALSE(loopRan);
  EXPECT_TRUE(watch.isNull());
}

TEST(ApplicationTest, PostedMessageIsHandledOnlyAfterThePostingHandlerReturns) {
  QObject target;
  std::vector<int> received;
  bool handlerDone = false;
  bool doneWhenReceived = false;
  platform::onMessage(&target, [&](int msg) {
    received.push_back(msg);
    doneWhenReceived = handlerDone;
  });
  EXPECT_EQ(platform::UM_CLOSEFORM, 0x042A);
  Application::instance().postMessage(&target, platform::UM_CLOSEFORM);
  // Set between posting and processing: a handler called directly from postMessage would have seen
  // false.
  handlerDone = true;
  EXPECT_TRUE(received.empty());
  Application::instance().processMessages();
  ASSERT_EQ(received, std::vector<int>{platform::UM_CLOSEFORM});
  EXPECT_TRUE(doneWhenReceived);
}

TEST(ApplicationTest, ShowModalAnswersTheModalResult) {
  Application& app = Application::instance();
  const struct {
    int done;
    int expected;
  } cases[] = {{platform::mrOk, platform::mrOk},
               {QDialog::Rejected, platform::mrCancel},
               {platform::mrAbort, platform::mrAbort}};
  for (const auto& c : cases) {
    QDialog dialog;
    // showModal blocks until the dialog is done, so the answer has to come from a timer inside its
    // loop. Rejected comes back as mrCancel, the other results unchanged.
    QTimer::singleShot(0, &dialog, [&] { dialog.done(c.done); });
    EXPECT_EQ(app.showModal(dialog), c.expected) << c.done;
  }
  QDialog dialog;
  // No timer ends this dialog; the answer comes from the handler.
  app.setModalHandler([](QDialog&) { return platform::mrNo; });
  EXPECT_EQ(app.showModal(dialog), platform::mrNo);
  app.setModalHandler({});
}

TEST(ApplicationTest, HelpRequestsReachTheHandlerWithFileAndContext) {
  Application& app = Application::instance();
  QString file;
  int context = 0;
  app.setHelpHandler([&](const QString& f, int c) {
    file = f;
    context = c;
  });
  app.setHelpFile("/opt/dayleaf/DAYLEAF.HLP");
  app.helpContext(1009);
  // The handler refers to locals of this test, so it must be gone before they are.
  app.setHelpHandler({});
  EXPECT_EQ(file, "/opt/dayleaf/DAYLEAF.HLP");
  EXPECT_EQ(context, 1009);
  EXPECT_EQ(app.helpFile(), "/opt/dayleaf/DAYLEAF.HLP");
}

TEST(ApplicationTest, ErrorEscapingAHandlerIsReportedInABoxAndTheLoopGoesOn) {
  Application::instance().setTitle("Dayleaf!");
  std::vector<std::pair<QString, QString>> boxes;
  std::uint16_t flags = 0;
  platform::setMessageBoxHandler([&](const QString& text, const QString& caption, std::uint16_t f) {
    boxes.emplace_back(text, caption);
    flags = f;
    return platform::IDOK;
  });
  QObject target;
  platform::onMessage(&target, [](int) { throw std::runtime_error("Unable to write to X"); });
  bool after = false;
  Application::instance().postMessage(&target, 1);
  QObject context;
  // Queued behind the throwing message, so it shows that the same processMessages call carries on
  // after the error.
  QTimer::singleShot(0, &context, [&] { after = true; });
  Application::instance().processMessages();
  // Cleared before the checks, because a failing ASSERT returns at once and would leave a handler
  // that refers to dead locals.
  platform::setMessageBoxHandler({});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "Unable to write to X");
  EXPECT_EQ(boxes[0].second, "Dayleaf!");
  EXPECT_EQ(flags, platform::MB_OK | platform::MB_ICONHAND);
  EXPECT_TRUE(after);
}

TEST(ApplicationTest, TheProgramsTitleLeavesWindowTitlesAsTheyAre) {
  // Qt would append an application display name to every window title on X11.
  Application::instance().setTitle("Dayleaf!");
  EXPECT_EQ(Application::instance().title(), "Dayleaf!");
  EXPECT_TRUE(QGuiApplication::applicationDisplayName() != "Dayleaf!");
}

}  // namespace
