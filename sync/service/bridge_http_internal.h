#pragma once
// One blocking HTTP request to the bridged sync service on the loopback interface, with a single
// whole-request time-out. Run it on the blocking pool.

#include <chrono>
#include <optional>
#include <string>

#include "base/result.h"

namespace varmello::sync::detail {

struct BridgeHttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::string token;                // sent as "x-varmello-token"
  std::optional<std::string> body;  // a JSON text, sent with "content-type: application/json"
  std::chrono::milliseconds timeout{5000};
};

struct BridgeHttpReply {
  long status = 0;
  std::string text;  // the body decoded by the charset of its content type (UTF-8 by default)
};

// The reply whatever its status; transport failures and time-outs are errors.
base::Result<BridgeHttpReply> bridge_http(const BridgeHttpRequest& request);

// "404 Not Found": the status number and its standard reason phrase.
std::string status_text(long status);

// The body bytes as UTF-8 text: ISO-8859-1 (latin1) and US-ASCII are converted, every other or
// missing charset is read as UTF-8 with malformed sequences replaced by U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

}  // namespace varmello::sync::detail
