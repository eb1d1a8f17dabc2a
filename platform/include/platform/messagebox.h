#pragma once
// Message boxes as the diary's code asks for them: a 16-bit set of style flags in, the id
// of the pressed button out. Every box goes through messageBox(), so tests can answer it.
#include <QString>
#include <cstdint>
#include <functional>

namespace platform {

// Button sets (low four bits of the flags).
constexpr std::uint16_t MB_OK = 0x0000, MB_OKCANCEL = 0x0001, MB_ABORTRETRYIGNORE = 0x0002,
                        MB_YESNOCANCEL = 0x0003, MB_YESNO = 0x0004, MB_RETRYCANCEL = 0x0005;
// Icons (bits 4..7).
constexpr std::uint16_t MB_ICONHAND = 0x0010, MB_ICONQUESTION = 0x0020, MB_ICONEXCLAMATION = 0x0030,
                        MB_ICONINFORMATION = 0x0040;

// Ids of the pressed button.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

using MessageBoxHandler =
    std::function<int(const QString& text, const QString& caption, std::uint16_t flags)>;

// Shows a modal box (modal for every window of the program) and answers the pressed
// button's id. With a handler installed the handler answers instead.
int messageBox(const QString& text, const QString& caption, std::uint16_t flags);

// Installs the handler that answers every box; an empty function restores the real box.
void setMessageBoxHandler(MessageBoxHandler handler);

// Name of the environment variable that lets a test observe boxes of a whole program run:
// when it names a file and no handler is installed, each box is appended to that file as one
// line "caption<TAB>text<TAB>flags" (tabs and line breaks in text or caption written as
// blanks) and answered at once with its first button (OK, Yes, Abort or Retry) instead of
// being shown.
inline constexpr const char* kMessageBoxLogVariable = "DAYLEAF_TEST_MESSAGEBOX_LOG";

}  // namespace platform
