#pragma once
// What the public share page sends besides the file: the safety headers every answer carries,
// which content types are never shown inline, and its pages in the visitor's language.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/http/response.h"

namespace varmello::daemon {

enum class ShareGone {
  link,  // the link expired, was revoked or never existed
  file,  // the link is live but its file cannot be read on this machine
};

// The page of status 404 in `language` (`base::page_language` of the visitor's Accept-Language).
std::string share_gone_page(ShareGone gone, std::string_view language);

// The page of status 429 for an address slowed down after repeated misses (share_misses.h),
// naming the seconds left, in `language`.
std::string share_misses_page(std::chrono::seconds wait, std::string_view language);

// The page is served on the origin of the token-protected API: a shared file must never run
// script there. Every answer forbids sniffing and sandboxes whatever the browser renders.
inline constexpr std::string_view kShareContentSecurityPolicy =
    "default-src 'none'; img-src 'self' data:; media-src 'self'; style-src 'unsafe-inline'; "
    "sandbox";

void add_share_safety_headers(http::Response& response);

// The Content-Disposition value, or none when the name cannot travel in a header (a byte
// outside printable ASCII): then an active type still goes out as a bare "attachment". Types a
// browser may run script in (`http::is_active_content_type`, or by the name's extension) are
// always sent as attachments.
std::optional<std::string> share_disposition(std::string_view download_name, bool inline_wanted,
                                             std::string_view content_type);

}  // namespace varmello::daemon
