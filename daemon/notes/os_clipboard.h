#pragma once
// The desktop clipboard, through its own programs run as child processes: `wl-paste` and
// `wl-copy` (Wayland), else `xclip` (X11). Each run has a time-out, so a hung program never
// holds a pool thread: the hang answers with a clear error instead. Blocking: run on the pool.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::daemon {

inline constexpr std::chrono::milliseconds kClipboardProgramTimeout{5'000};

// The longest clipboard text read (and so filed in the history).
inline constexpr std::size_t kClipboardReadLimitBytes = 16u * 1024 * 1024;

// The clipboard's text (as UTF-8, invalid bytes replaced), when a program gave one that is not
// blank; nothing when none did. Fails when a program hung and none gave a text:
// "Clipboard program <name> did not answer within <n> s", and when the text is longer than
// kClipboardReadLimitBytes (rather than giving its first part as if it were the whole), and when
// the program that gave it also offers "x-kde-passwordManagerHint" holding "secret" (a password
// manager's copied password: never filed in the history in the clear).
base::Result<std::optional<std::string>> read_os_clipboard_text(
    std::chrono::milliseconds timeout = kClipboardProgramTimeout);

// Puts `text` onto the clipboard through wl-copy, else xclip. Fails with the system's text when
// a program that is there cannot be started, with the hang message when one hung, and with
// "No clipboard utility found (wl-copy/xclip)" when neither is there or succeeded.
base::Result<void> write_os_clipboard_text(
    std::string_view text, std::chrono::milliseconds timeout = kClipboardProgramTimeout);

// "code" when the text holds "```" or, after its leading white space, begins with "function ",
// "fn " or "import "; else "text".
std::string captured_clip_kind(std::string_view text);

}  // namespace varmello::daemon
