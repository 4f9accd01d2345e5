#include "daemon/core/cloud_access.h"

#include <array>

#include "base/text.h"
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

}  // namespace varmello::daemon
