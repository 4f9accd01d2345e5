#pragma once
// Answers a browser may run script in. A file of the user's disk or of a peer served with such a
// type (HTML, XHTML, SVG, XML, JavaScript) would run with the origin of the service that sent
// it: on loopback that origin holds the API token in the address, on the LAN bridge its session
// cookie. Such answers are sandboxed: the browser still shows the document, in an origin of its
// own and without script.

#include <string_view>

#include "daemon/http/response.h"

namespace varmello::daemon::http {

// The "content-security-policy" value of a sandboxed answer.
inline constexpr std::string_view kSandboxPolicy = "sandbox";

// HTML, XHTML, SVG, XML and JavaScript types (parameters and case ignored).
bool is_active_content_type(std::string_view content_type);

// A file name whose extension marks such a type (the type table may call them plain text).
bool has_active_extension(std::string_view name);

// An answer whose "content-type" is active gets "content-security-policy: sandbox" and
// "x-content-type-options: nosniff"; every other answer is left as it is.
void sandbox_active_content(Response& response);

}  // namespace varmello::daemon::http
