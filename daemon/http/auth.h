#pragma once
// The API token check in front of every protected route. A request passes when any one of its
// three token candidates equals the configured token byte for byte: the "x-varmello-token"
// header, an "Authorization" header after "Bearer " or "bearer ", or the first `token` piece
// of the query (taken as typed, not decoded). OPTIONS requests and an empty configured token
// pass. Every refusal is the same 401 "Unauthorized" in plain text. The router also admits an
// agent's own token on the routes that take one (router.h), from the headers only.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

inline constexpr std::string_view kTokenHeader = "x-varmello-token";

// The continuation: the rest of the route (inner layers and the handler).
using Next = std::function<boost::asio::awaitable<Response>(Request&)>;

struct TokenCandidates {
  std::optional<std::string_view> header;
  std::optional<std::string_view> bearer;
  std::optional<std::string_view> query;
};

// The three candidates of a request, each as the check takes it.
TokenCandidates token_candidates(const Request& request);

// Whether the request may pass the check (OPTIONS and an empty configured token included).
bool token_allows(std::string_view configured_token, const Request& request);

// The candidates an agent's own token is looked for in: the "x-varmello-token" header, then the
// bearer token, as token_candidates takes them; never the query, so that an agent's token
// opens nothing from an address (where logs, histories and referrers keep it).
std::vector<std::string_view> agent_token_candidates(const Request& request);

// 401, "Unauthorized", "Content-Type: text/plain; charset=utf-8".
Response unauthorized_response();

// The layer: the continuation's answer unchanged, or the refusal; the request passes on as
// received.
boost::asio::awaitable<Response> auth_middleware(std::string_view configured_token,
                                                 Request& request, const Next& next);

}  // namespace varmello::daemon::http
