#pragma once
// The page the browser shows after the redirect to the loopback "/callback": a small card in the
// visitor's language (`base::page_language`); success pages send the browser back to the
// desktop program.

#include <string>
#include <string_view>

namespace varmello::auth {

enum class PageOutcome { success, failure };

// `title` and `message` are in `language`, one of `base::kPageLanguages`.
std::string render_callback_html(PageOutcome outcome, std::string_view title,
                                 std::string_view message, std::string_view language);

}  // namespace varmello::auth
