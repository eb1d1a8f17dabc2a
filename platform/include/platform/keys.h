#pragma once
// Keyboard as the diary's handlers see it: 16-bit virtual-key codes and a shift
// state, independent of Qt's own key numbers.
#include <cstdint>

class QKeyEvent;

namespace platform {

using Word = std::uint16_t;

namespace vk {
constexpr Word Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Menu = 18, Escape = 27,
               Space = 32, Prior = 33, Next = 34, End = 35, Home = 36, Left = 37, Up = 38,
               Right = 39, Down = 40, Insert = 45, Delete = 46, F1 = 112, F4 = 115, F5 = 116;
// Letters are their upper-case ASCII codes 65..90, digits 48..57.
}  // namespace vk

// Bits of the shift state.
enum ShiftFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
};
using ShiftState = unsigned;

// True when Ctrl is held and neither Shift nor Alt is.
constexpr bool isExactlyCtrl(ShiftState s) { return (s & (ssShift | ssAlt | ssCtrl)) == ssCtrl; }

// The engine's progress reports travel as key-downs whose code has one of these bits set;
// no real key ever carries them.
constexpr Word ProgressKeyMask = 0x7000;
constexpr bool isProgressKey(Word key) { return (key & ProgressKeyMask) != 0; }
constexpr int progressPercent(Word key) { return (65536 - key) % 65536; }
constexpr Word progressKey(int percent) { return static_cast<Word>((65536 - percent) % 65536); }

// Maps a Qt key event to the virtual-key code (0 when the key has none) and shift state.
Word virtualKeyOf(const QKeyEvent& event);
ShiftState shiftStateOf(const QKeyEvent& event);

// True for a key pressed with Alt (and without Ctrl) that carries text: a menu or button
// accelerator, never a character. One that no accelerator claimed reaches the focused
// control, which must leave its text alone; Ctrl+Alt is AltGr and types.
bool isAltChord(const QKeyEvent& event);

}  // namespace platform
