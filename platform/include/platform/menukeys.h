// The menu bar from the keyboard, as the platform's menus behave: F10 or a lone Alt
// (pressed and released with no key between) puts the keyboard on the bar with the first
// title highlighted; the arrow keys move and open menus, Enter chooses, Escape (or F10 or
// Alt again) leaves and gives the keyboard back where it was.
#pragma once

class QMenuBar;

namespace platform {

void enableMenuKeyboard(QMenuBar* bar);

}  // namespace platform
