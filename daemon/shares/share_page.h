#pragma once
// What the public share page sends besides the file: the safety headers every answer carries,
// which content types are never shown inline, and the Hungarian pages.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/http/response.h"

namespace varmello::daemon {

inline constexpr std::string_view kShareLinkGonePage =
    "<html><body style='font-family:sans-serif;padding:40px'><h2>A megosztási hivatkozás lejárt, "
    "visszavonásra került vagy nem található.</h2></body></html>";
inline constexpr std::string_view kShareFileGonePage =
    "<html><body style='font-family:sans-serif;padding:40px'><h2>A megosztott fájl jelenleg nem "
    "érhető el ezen a gépen.</h2></body></html>";

// The page of status 429 for an address slowed down after repeated misses (share_misses.h),
// naming the seconds left: Hungarian with its English twin, in the form of the pages above.
std::string share_misses_page(std::chrono::seconds wait);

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
