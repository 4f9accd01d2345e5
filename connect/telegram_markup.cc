/*
 * Chooses the formatting mode a channel's messages are sent with and escapes text to match it;
 * both functions compare modes in lower case, so "html" and "HTML" act alike.
 */
#include "connect/telegram_markup.h"

#include "base/text.h"

namespace varmello::connect {

std::string telegram_parse_mode(const ConfigMap& config) {
  const auto entry = config.find("parse_mode");
  // A value that is not text counts as absent and gives "HTML".
  const std::string mode =
      entry != config.end() && entry->is_string() ? cfg_str(config, "parse_mode") : "HTML";
  const std::string lower = base::ascii_lowercase(mode);
  if (lower == "markdownv2" || lower == "markdown" || lower == "html") return mode;
  return {};
}

std::string escape_telegram_text(std::string_view parse_mode, std::string_view text) {
  const std::string mode = base::ascii_lowercase(parse_mode);
  if (mode == "html") return base::escape_markup_text(text);
  // MarkdownV2 lets any character be escaped with "\"; these are the ones it reads.
  std::string_view marked;
  if (mode == "markdownv2") marked = "_*[]()~`>#+-=|{}.!\\";
  if (mode == "markdown") marked = "_*`[";
  // Plain text gets here with nothing marked; "a.b" becomes "a\.b" in MarkdownV2 but stays "a.b"
  // in Markdown.
  if (marked.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (marked.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace varmello::connect
