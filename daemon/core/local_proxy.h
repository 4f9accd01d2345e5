#pragma once
// Lets the desktop side of the process call the local API like any other client: one request
// over loopback with the API token, answered with the status and the body text. Only paths of
// the API proper pass.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace varmello::daemon {

struct ProxyAnswer {
  std::uint16_t status = 0;
  std::string body;
};
// The answer (any status, 4xx and 5xx included) or the failure's message.
using ProxyResult = std::variant<ProxyAnswer, std::string>;

// Whether `path` may be proxied: it begins with "/api/" and, once percent-decoded, holds no
// "." or ".." segment, no backslash and no encoded "/" (so "/api/../x", "/api/%2e%2e/x" and
// "/api/a%2fb" are refused: the service must not be steered outside "/api/").
bool proxy_path_allowed(std::string_view path);

// Sends `method` `base_url`+`path` with "X-Varmello-Token", and `body` as JSON when given.
// Failures: "Only /api/* paths may be proxied", "Invalid HTTP method '{}': invalid HTTP
// method", "Local daemon proxy failed: {}" (before the answer's head; also for a token that is
// not a valid header value, which is never sent) and "Local daemon proxy read failed: {}"
// (while reading its body). Scan routes get 600 s, every other path 30 s; the environment's
// proxy settings are ignored.
boost::asio::awaitable<ProxyResult> proxy_local_api(std::string base_url, std::string api_token,
                                                    std::string method, std::string path,
                                                    std::optional<std::string> body);

}  // namespace varmello::daemon
