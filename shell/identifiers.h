#pragma once
// The identifier filter shared by module windows, intents and the chat overlay, and the quick
// hub's tab rule.

#include <optional>
#include <string>
#include <string_view>

namespace varmello::shell {

// Keeps only A-Z, a-z, 0-9, "-" and "_", in order; no trimming, no case folding.
std::string sanitize_pass_app_id(std::string_view text);

// "chat", "pellinor" or "rooms": the trimmed request when it is exactly one of them, else "chat".
std::string sanitize_tab(const std::optional<std::string>& tab);

// Whether the text holds nothing but white space.
bool is_blank(std::string_view text);

}  // namespace varmello::shell
