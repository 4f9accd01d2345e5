/*
 * Reduces outside text to plain identifiers, known tab names or a blank check.
 */
#include "shell/identifiers.h"

#include "base/text.h"

namespace varmello::shell {

std::string sanitize_pass_app_id(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Explicit ranges hold in any locale and for negative char values: both UTF-8 bytes of "á"
    // fail them and are dropped.
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_';
    if (keep) out.push_back(c);
  }
  return out;
}

std::string sanitize_tab(const std::optional<std::string>& tab) {
  if (!tab) return "chat";
  std::string_view trimmed = base::trim_white_space(*tab);
  if (trimmed == "chat" || trimmed == "pellinor" || trimmed == "rooms") return std::string(trimmed);
  return "chat";
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

}  // namespace varmello::shell
