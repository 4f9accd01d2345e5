#pragma once
// Labels, pages and titles of the module, note and web-page windows.

#include <string>
#include <string_view>
#include <variant>

namespace varmello::shell {

// "web-" + lower-case hex (no leading zeros) of the hash of the trimmed URL text and 0xFF.
std::string web_window_label(std::string_view trimmed_url);

// The trimmed title + " — Wendolary", or "Wendolary — Jegyzet" when it is blank.
std::string note_window_title(std::string_view title);

struct WebPageTarget {
  std::string url;  // the parsed address, as the web view loads it
  std::string label;
  std::string title;
};
// Checks the address of a web-page window: an error text ("Érvénytelen URL: ..." or the HTTPS
// refusal) or the window's label, address and title.
std::variant<WebPageTarget, std::string> web_page_target(std::string_view url,
                                                         std::string_view title);

}  // namespace varmello::shell
