#pragma once
// The identity-login configuration "quendrial-auth.json" in the vault directory: the settings of
// the OpenID Connect sign-in and the identity of the signed-in account. Plain JSON (it holds no
// token or password); neither method needs the vault to be unlocked.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "base/state_file.h"
#include "vault/deployment.h"

namespace varmello::vault {

class VaultManager;

inline constexpr std::string_view kQuendrialAuthFileName = "quendrial-auth.json";

// "openid profile email offline_access".
std::string default_scopes();

struct OidcEndpointsOverride {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string userinfo_endpoint;
  std::string jwks_uri;
  std::string revocation_endpoint;
  std::string end_session_endpoint;
};
VARMELLO_RECORD(OidcEndpointsOverride, JDEF(authorization_endpoint), JDEF(token_endpoint),
                JDEF(userinfo_endpoint), JDEF(jwks_uri), JDEF(revocation_endpoint),
                JDEF(end_session_endpoint));

// A default-constructed record is the default configuration.
struct QuendrialAuthConfig {
  std::string issuer_url{kIdentityIssuerUrl};
  std::string client_id{kDesktopClientId};
  std::string account_email;
  std::string subject_id;
  bool connected = false;
  std::string scopes = default_scopes();
  std::string org_id;
  std::optional<std::uint16_t> fixed_redirect_port;
  std::optional<OidcEndpointsOverride> custom_endpoints;
  bool allow_insecure_http_issuer = false;

  QuendrialAuthConfig clone() const { return *this; }
};
VARMELLO_RECORD(QuendrialAuthConfig, JREQ(issuer_url), JREQ(client_id), JDEF(account_email),
                JDEF(subject_id), JDEF(connected), JDEF(scopes), JDEF(org_id),
                JDEF(fixed_redirect_port), JDEF(custom_endpoints),
                JDEF(allow_insecure_http_issuer));

}  // namespace varmello::vault

// An issuer without its client id (or the reverse) is no login setting to complete with the
// defaults: a file lacking one of them is damaged (base/state_file.h).
template <>
inline constexpr bool
    varmello::base::kMissingStateKeysAreDamage<varmello::vault::QuendrialAuthConfig> = true;

namespace varmello::vault {

// The stored configuration, or the default one when the file is missing, unreadable or not a
// valid record. Never fails; read anew at every call.
QuendrialAuthConfig get_quendrial_auth(VaultManager& vault);

// Replaces the file (through "quendrial-auth.json.tmp") with `config`, pretty-printed; returns
// the record.
base::Result<QuendrialAuthConfig> set_quendrial_auth(VaultManager& vault,
                                                     QuendrialAuthConfig config);

}  // namespace varmello::vault
