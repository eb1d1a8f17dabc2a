// Runs GoogleTest inside the diary's Qt application, so widgets, events and the error
// report at the event loop behave as in the program.
#include <gtest/gtest.h>

#include "platform/application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  platform::GuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
