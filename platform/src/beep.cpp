/*
 * Sounds the system beep, or calls the installed handler instead; installing an empty function
 * brings the beep back.
 */
#include "platform/beep.h"

#include <QApplication>

namespace platform {
namespace {

std::function<void()>& handler() {
  static std::function<void()> h;
  return h;
}

}  // namespace

void messageBeep() {
  if (handler()) {
    handler()();
    return;
  }
  QApplication::beep();
}

void setBeepHandler(std::function<void()> h) { handler() = std::move(h); }

}  // namespace platform
