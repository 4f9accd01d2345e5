#pragma once
// The checks a request head passes before its body is read, so that this server and any proxy
// in front of it agree on where the body ends (a disagreement lets one request hide another):
// Transfer-Encoding may only be "chunked", never beside Content-Length, and Content-Length
// must be one decimal number.

#include <optional>
#include <string>

#include "daemon/http/response.h"

namespace varmello::daemon::http {

// Why the framing of a request with `headers` (HTTP version 10 or 11) cannot be trusted, or
// none when it can.
std::optional<std::string> framing_fault(const Headers& headers, unsigned version);

}  // namespace varmello::daemon::http
