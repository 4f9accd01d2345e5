#pragma once
// The relay's long-term credential (a TURN username and password): a secret of the sync settings
// directory like the device key and the UI token, in "relay_credentials.json" (mode 0600,
// written to a temporary sibling and renamed), never in the relay's URL, the profile or a log.
// The endpoints of the folder-sync engine and of the peer RPC node present it to the relay the
// network mode names.

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "net/endpoint.h"
#include "sync/config/environment.h"

namespace varmello::sync {

inline constexpr const char* kRelayCredentialsFileName = "relay_credentials.json";

// The credential stored in the sync settings directory; none when there is none (or it does
// not read: the relay then refuses us, which the relay status reports).
std::optional<net::RelayCredentials> load_relay_credentials(
    const Environment& env = Environment::process());
std::optional<net::RelayCredentials> load_relay_credentials_in(const std::filesystem::path& dir);

// Stores `credentials` (an empty username removes the file).
base::Result<void> save_relay_credentials_in(const std::filesystem::path& dir,
                                             const net::RelayCredentials& credentials);

}  // namespace varmello::sync
