#include "daemon/core/cloud_access.h"

#include <array>

#include "auth/service.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"

namespace varmello::daemon {

bool login_failure_requires_sign_in(const base::Error& error) {
  const std::string text = base::ascii_lowercase(error.to_string());
  // "invalid_grant" is the identity service's refusal of a refresh token that was revoked or
  // expired: signing in again is the only way on, so it is a 401, not an outage.
  constexpr std::array<std::string_view, 5> kSignInMarkers = {
      "not signed in", "no refresh token", "nincs aktív", "login required", "invalid_grant"};
  for (std::string_view marker : kSignInMarkers) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

http::Response access_token_failure_response(std::string_view purpose, const base::Error& error) {
  const std::string full_text = error.to_string();
  if (login_failure_requires_sign_in(error)) {
    return http::api_err(
        401, "Előbb lépj be Quendrial ID-vel a " + std::string(purpose) + " (" + full_text + ")");
  }
  return http::api_err(502, "Nem sikerült elérni a Quendrial ID hitelesítőt a " +
                                std::string(purpose) + ": " + full_text);
}

boost::asio::awaitable<std::expected<std::string, http::Response>> acquire_vurad_access_token(
    AppState& state, std::string purpose) {
  if (!state.auth) {
    co_return std::unexpected(
        access_token_failure_response(purpose, base::Error::permission("not signed in")));
  }
  auto token = co_await state.auth->ensure_access_token();
  if (!token) co_return std::unexpected(access_token_failure_response(purpose, token.error()));
  co_return token->reveal();
}

}  // namespace varmello::daemon
