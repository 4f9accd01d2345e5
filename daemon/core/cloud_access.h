#pragma once
// The cloud access token for calls to the maker's cloud service, with the standard refusals.

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// The refusal a handler answers when no access token could be had: 401 with "Előbb lépj be
// Quendrial ID-vel a {purpose} ({error})" when the failure says the user must sign in (its
// full text holds, in any case, "not signed in", "no refresh token", "nincs aktív", "login
// required" or "invalid_grant": a refused refresh means the session is over), otherwise 502
// with "Nem sikerült elérni a Quendrial ID hitelesítőt a {purpose}: {error}".
http::Response access_token_failure_response(std::string_view purpose, const base::Error& error);

// The signed-in account's bearer token for the maker's cloud service (renewed when due), or the
// finished refusal above with `purpose` naming what the token is for.
boost::asio::awaitable<std::expected<std::string, http::Response>> acquire_vurad_access_token(
    AppState& state, std::string purpose);

// Whether a login failure asks the user to sign in again (see above).
bool login_failure_requires_sign_in(const base::Error& error);

}  // namespace varmello::daemon
