#pragma once
// The system's default beep, with a seam so that tests can hear it.
#include <functional>

namespace platform {

// Sounds the system's default beep (or calls the installed handler instead).
void messageBeep();

// Installs the handler that takes every beep; an empty function restores the real beep.
void setBeepHandler(std::function<void()> handler);

}  // namespace platform
