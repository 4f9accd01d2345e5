#pragma once
// The records the login service exchanges with the identity service, the web interface and the
// loopback callback, declared once for the JSON codec.

#include <cstdint>
#include <optional>
#include <string>

#include "auth/jwt.h"
#include "base/json.h"
#include "vault/quendrial_auth.h"

namespace varmello::auth {

// The signed-in user.
struct QuendrialUserProfile {
  std::string sub;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<bool> email_verified;
  std::optional<std::string> preferred_username;
  std::optional<std::string> picture;

  static QuendrialUserProfile from_claims(const jwt::IdTokenClaims& claims);
  friend bool operator==(const QuendrialUserProfile&, const QuendrialUserProfile&) = default;
};
VARMELLO_RECORD(QuendrialUserProfile, JREQ(sub), JDEF(name), JDEF(email), JDEF(email_verified),
                JDEF(preferred_username), JDEF(picture));

// Who is signed in and in which state the sign-in is.
struct QuendrialSessionStatusDto {
  bool authenticated = false;
  bool connected = false;
  bool needs_reauth = false;
  bool login_in_progress = false;
  std::optional<std::string> pending_auth_url;
  std::string issuer_url;
  std::string client_id;
  std::string scopes;
  std::string org_id;
  std::optional<std::uint16_t> fixed_redirect_port;
  bool allow_insecure_http_issuer = false;
  std::optional<vault::OidcEndpointsOverride> custom_endpoints;
  std::optional<QuendrialUserProfile> user;
  bool has_refresh_token = false;
  std::optional<std::uint64_t> access_token_expires_at_ms;
  std::string storage_backend;
  std::optional<std::string> last_error;
  // The network mode keeps this machine from the identity service (local-only mode with an
  // issuer outside the private networks): the session calls are not made.
  bool offline = false;
};
VARMELLO_RECORD(QuendrialSessionStatusDto, JREQ(authenticated), JREQ(connected), JREQ(needs_reauth),
                JREQ(login_in_progress), JREQ(pending_auth_url), JREQ(issuer_url), JREQ(client_id),
                JREQ(scopes), JREQ(org_id), JREQ(fixed_redirect_port),
                JREQ(allow_insecure_http_issuer), JREQ(custom_endpoints), JREQ(user),
                JREQ(has_refresh_token), JREQ(access_token_expires_at_ms), JREQ(storage_backend),
                JREQ(last_error), JDEF(offline));

struct LoginStartResponse {
  bool started = true;
  std::string auth_url;
  std::string redirect_uri;
  std::optional<std::string> browser_warning;
};
VARMELLO_RECORD(LoginStartResponse, JREQ(started), JREQ(auth_url), JREQ(redirect_uri),
                JREQ(browser_warning));

// The options of a logout. A body that omits a key keeps its default: revocation on, and the
// provider's own session ended too (its end-session page opened in the browser, when the
// provider has one): a sign-out that left the provider signed in would let the next sign-in
// through without asking anyone.
struct LogoutRequest {
  bool revoke = true;
  bool browser_logout = true;
};
VARMELLO_RECORD(LogoutRequest, JDEF(revoke), JDEF(browser_logout));

// The query of the redirect to "/callback".
struct CallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};
VARMELLO_RECORD(CallbackQuery, JDEF(code), JDEF(state), JDEF(error), JDEF(error_description));

// The provider's "/.well-known/openid-configuration".
struct DiscoveryDocument {
  std::optional<std::string> issuer;
  std::optional<std::string> authorization_endpoint;
  std::optional<std::string> token_endpoint;
  std::optional<std::string> userinfo_endpoint;
  std::optional<std::string> jwks_uri;
  std::optional<std::string> revocation_endpoint;
  std::optional<std::string> end_session_endpoint;
};
VARMELLO_RECORD(DiscoveryDocument, JDEF(issuer), JDEF(authorization_endpoint), JDEF(token_endpoint),
                JDEF(userinfo_endpoint), JDEF(jwks_uri), JDEF(revocation_endpoint),
                JDEF(end_session_endpoint));

struct TokenEndpointResponse {
  std::string access_token;
  std::optional<std::string> token_type;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> id_token;
};
VARMELLO_RECORD(TokenEndpointResponse, JREQ(access_token), JDEF(token_type), JDEF(refresh_token),
                JDEF(expires_in), JDEF(id_token));

struct OAuthErrorBody {
  std::string error;
  std::optional<std::string> error_description;
};
VARMELLO_RECORD(OAuthErrorBody, JREQ(error), JDEF(error_description));

// The endpoints one operation uses, resolved from the settings and the discovery document.
struct ResolvedEndpoints {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string jwks_uri;
  std::optional<std::string> userinfo_endpoint;
  std::optional<std::string> revocation_endpoint;
  std::optional<std::string> end_session_endpoint;
};

}  // namespace varmello::auth
