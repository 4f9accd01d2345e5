#pragma once
// What the quota, call-server and remote-command calls to the maker's cloud service share: the
// user agent, the bearer header and reading an answer as free-form JSON.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/http_client.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

inline constexpr std::string_view kAccountUserAgent = "Quendrial/2.32.0";

// The most of an answer that is read: far more than a quota, a call-server list or a page of
// remote commands holds. A longer body ends the transfer (kind `body`) and is not kept, so a
// server streaming without end does not fill the memory until the time-out.
inline constexpr std::uint64_t kAccountAnswerLimit = std::uint64_t{8} << 20;

// A request with the bearer header (kept out of logs), the egress guard's service tag and the
// answer read up to kAccountAnswerLimit.
auth::HttpRequest bearer_request(std::string method, std::string url, std::string_view token,
                                 std::string_view service);

// The body parsed as JSON, or the parser's message.
std::expected<nlohmann::json, std::string> parse_json_body(const auth::HttpResponse& answer);

// A free-form JSON answer; objects keep their keys in ascending order.
http::Response free_json_response(const nlohmann::json& value);

}  // namespace varmello::daemon
