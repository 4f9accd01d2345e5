#pragma once
// Replacing the identity-login settings: the login service's checks and normalisation (issuer
// and client trimmed, blank scopes made the default, the issuer's scheme and host rule), then the
// store. The service core has no login service yet (AppState::auth is null); this is its
// settings step, which the login service takes over together with forgetting the session when
// the issuer or the client changes. Blocking.

#include "base/result.h"
#include "vault/quendrial_auth.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::daemon {

// The record normalised, or the first rule it breaks.
base::Result<vault::QuendrialAuthConfig> normalize_quendrial_config(
    vault::QuendrialAuthConfig config);

// Normalises, then stores with set_quendrial_auth; returns the record as stored.
base::Result<vault::QuendrialAuthConfig> update_quendrial_config(vault::VaultManager& vault,
                                                                 vault::QuendrialAuthConfig config);

}  // namespace varmello::daemon
