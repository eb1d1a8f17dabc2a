/*
 * Translates Qt key events into virtual key codes and shift-state bits, and tells Alt chords that
 * carry a character from other keys. Each function looks only at the event it is given and keeps
 * no state. Code and shift state are separate results, so a caller that needs the full chord asks
 * for both.
 */
#include "platform/keys.h"

#include <QKeyEvent>

namespace platform {

// Returns 0 for a key without a code here; the key preview lets such keys pass unhandled.
Word virtualKeyOf(const QKeyEvent& event) {
  const int k = event.key();
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<Word>('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<Word>('0' + (k - Qt::Key_0));
  // Relies on consecutive codes: F5 is vk::F1 + 4.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<Word>(vk::F1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace:
      return vk::Back;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; the Shift itself comes from shiftStateOf().
    case Qt::Key_Backtab:
      return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return vk::Return;
    case Qt::Key_Shift:
      return vk::Shift;
    case Qt::Key_Control:
      return vk::Control;
    case Qt::Key_Alt:
      return vk::Menu;
    case Qt::Key_Escape:
      return vk::Escape;
    case Qt::Key_Space:
      return vk::Space;
    case Qt::Key_PageUp:
      return vk::Prior;
    case Qt::Key_PageDown:
      return vk::Next;
    case Qt::Key_End:
      return vk::End;
    case Qt::Key_Home:
      return vk::Home;
    case Qt::Key_Left:
      return vk::Left;
    case Qt::Key_Up:
      return vk::Up;
    case Qt::Key_Right:
      return vk::Right;
    case Qt::Key_Down:
      return vk::Down;
    case Qt::Key_Insert:
      return vk::Insert;
    case Qt::Key_Delete:
      return vk::Delete;
    default:
      return 0;
  }
}

ShiftState shiftStateOf(const QKeyEvent& event) {
  ShiftState s = 0;
  const auto m = event.modifiers();
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  return s;
}

bool isAltChord(const QKeyEvent& event) {
  const auto m = event.modifiers();
  // Ctrl+Alt is turned down because some layouts type characters with it, as AltGr.
  if (!(m & Qt::AltModifier) || (m & Qt::ControlModifier)) return false;
  const QString text = event.text();
  return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace platform
