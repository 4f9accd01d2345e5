#pragma once
// What the cloud push and pull share: the signed-in account's access token, the HTTP client of
// the cloud calls (every call goes through build_http_client) and sending with the one retry
// after a connection failure.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "auth/http_client.h"
#include "auth/secret_text.h"
#include "base/result.h"
#include "daemon/http/response.h"

namespace varmello::daemon {
struct AppState;
}

namespace varmello::daemon::profiles {

inline constexpr std::string_view kCloudUserAgent = "Quendrial/2.32.0";

boost::asio::awaitable<base::Result<auth::SecretText>> cloud_access_token(AppState& state);
// For tests: the token the cloud routes use instead of asking the login service (none: ask it).
void set_cloud_access_token_for_testing(std::optional<std::string> token);
bool has_cloud_access_token_for_testing();

// The 401 (a sign-in is missing) or 502 answer of a token failure.
http::Response token_failure_answer(const base::Error& error, std::string_view sign_in_purpose);

boost::asio::awaitable<auth::HttpClient> cloud_client();

inline constexpr std::string_view kPushEgressService = "quendrial_vurad_push";
inline constexpr std::string_view kPullEgressService = "quendrial_vurad_pull";

// The answer of a failed send: the egress guard's 451 refusal as it stands, else 502
// "Hálózati hiba: <the client's text>", followed for an answer cut off at its read limit by
// ": answer body larger than N bytes".
http::Response send_failure(const auth::HttpError& error);

// 502 "A Quendrial Cloud szerver hibát adott (412 Precondition Failed): <the answer's text>".
http::Response cloud_status_failure(const auth::HttpResponse& answer);

// Sends `request`; a connection failure, time-out or send failure of the first attempt is tried
// once more, 500 ms later, through a fresh client.
boost::asio::awaitable<auth::HttpResult> send_with_one_retry(auth::HttpClient client,
                                                             auth::HttpRequest request);

}  // namespace varmello::daemon::profiles
