#pragma once
// The cloud access token for calls to the maker's cloud service, with the standard refusals.

#include <string>
#include <string_view>

#include "base/error.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

// The refusal a handler answers when no access token could be had: 401 with "Előbb lépj be
// Quendrial ID-vel a {purpose} ({error})" when the failure says the user must sign in (its
// full text holds, in any case, "not signed in", "no refresh token", "nincs aktív", "login
// required" or "invalid_grant": a refused refresh means the session is over), otherwise 502
// with "Nem sikerült elérni a Quendrial ID hitelesítőt a {purpose}: {error}".
http::Response access_token_failure_response(std::string_view purpose, const base::Error& error);

// Whether a login failure asks the user to sign in again (see above).
bool login_failure_requires_sign_in(const base::Error& error);

}  // namespace varmello::daemon
