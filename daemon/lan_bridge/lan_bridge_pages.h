#pragma once
// The two built-in pages of the LAN bridge: the PIN page for a browser without a session and the
// thin client (chat, files, notes) that works in old browsers. Both use plain scripts (no
// modules, no newer syntax) and insert every text from an answer as text, never as markup.

#include <string>
#include <string_view>

namespace varmello::daemon {

// The PIN page in `language` (`base::page_language` of the browser's Accept-Language).
std::string lan_bridge_pin_page(std::string_view language);
// The thin client page in `language`, as the PIN page.
std::string lan_bridge_thin_client_page(std::string_view language);

}  // namespace varmello::daemon
