#pragma once
// The session status as the account routes answer it: the login service's status with the
// network mode's word on whether the identity service may be reached at all.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string_view>

#include "auth/records.h"
#include "base/json_body.h"
#include "daemon/http/extract.h"
#include "daemon/http/request.h"

namespace varmello::daemon {

struct AppState;

// True in the local-only network mode when the issuer's host is not loopback, private or a VPN
// address: refresh, user information and the provider half of a sign-out are not attempted.
bool identity_service_offline(const AppState& state, std::string_view issuer_url);

// The login service's status, `offline` set by the rule above.
boost::asio::awaitable<auth::QuendrialSessionStatusDto> account_status(AppState& state);

// An optional JSON body: a request without a Content-Type header reads as R's defaults; any
// other request is read as json_body<R> reads it (415, 400 or 422 refusals).
template <class R>
boost::asio::awaitable<http::Extracted<R>> optional_json_body(http::Request& request) {
  if (!request.header("content-type")) co_return R{};
  co_return co_await http::json_body<R>(request);
}

}  // namespace varmello::daemon
