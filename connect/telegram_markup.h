#pragma once
// The formatting a Telegram channel sends its messages with ("parse_mode": HTML unless the
// channel names MarkdownV2, Markdown or another text), and text escaped so that the Bot API
// shows it as written under that formatting.

#include <string>
#include <string_view>

#include "connect/channel_settings.h"

namespace varmello::connect {

// The "parse_mode" value a message of a channel with this configuration is sent with: the
// configured text when it names HTML, Markdown or MarkdownV2 (any letter case), "HTML" when the
// key is absent, else empty (plain text).
std::string telegram_parse_mode(const ConfigMap& config);

// `text` with the characters that `parse_mode` (a value of telegram_parse_mode) reads as
// formatting escaped; unchanged for plain text.
std::string escape_telegram_text(std::string_view parse_mode, std::string_view text);

}  // namespace varmello::connect
