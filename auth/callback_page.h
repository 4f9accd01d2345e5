#pragma once
// The page the browser shows after the redirect to the loopback "/callback": a small Hungarian
// card; success pages send the browser back to the desktop program.

#include <string>
#include <string_view>

namespace varmello::auth {

enum class PageOutcome { success, failure };

std::string render_callback_html(PageOutcome outcome, std::string_view title,
                                 std::string_view message);

}  // namespace varmello::auth
