#pragma once
// The relay's credential: a secret of the sync settings directory like the device key and the UI
// token, in "relay_credentials.json" (mode 0600, written to a temporary sibling and renamed),
// never in the relay's URL, the profile or a log. It is either the long-term credential of one
// user (a TURN username and password) or a token: the shared secret of a relay that hands out
// time-limited credentials (coturn's "use-auth-secret", the TURN REST API), from which each bind
// derives a username "<expiry>:quendrial" and its password, HMAC-SHA1 of the username under the
// secret in base64. The endpoints of the folder-sync engine and of the peer RPC node present it
// to the relay the network mode names.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "net/endpoint.h"
#include "sync/config/environment.h"

namespace varmello::sync {

inline constexpr const char* kRelayCredentialsFileName = "relay_credentials.json";

// How long a credential derived from a token holds: the allocation is refreshed with it for as
// long as the endpoint runs, and every bind derives a new one.
inline constexpr std::chrono::hours kRelayTokenCredentialLifetime{24 * 365};

enum class RelayCredentialKind { none, password, token };

// The credential stored in the sync settings directory (a token's derived for now); none when
// there is none (or it does not read: the relay then refuses us, which the relay status reports).
std::optional<net::RelayCredentials> load_relay_credentials(
    const Environment& env = Environment::process());
std::optional<net::RelayCredentials> load_relay_credentials_in(const std::filesystem::path& dir);

// Which kind is stored, without reading the secret out.
RelayCredentialKind stored_relay_credential_kind_in(const std::filesystem::path& dir);

// Stores `credentials` (an empty username removes the file).
base::Result<void> save_relay_credentials_in(const std::filesystem::path& dir,
                                             const net::RelayCredentials& credentials);
// Stores a relay's shared secret in place of a username and password.
base::Result<void> save_relay_token_in(const std::filesystem::path& dir, const std::string& token);

// The time-limited credential a relay with the shared secret `token` accepts until `expiry`.
net::RelayCredentials relay_token_credentials(const std::string& token,
                                              std::chrono::system_clock::time_point expiry);

}  // namespace varmello::sync
