#pragma once
// Recording the signed-in account in the account registry ("profiles/registry.json"): its
// entry, the shared-device note and the drive access rows of this machine's volumes.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/records.h"
#include "core/listing.h"
#include "profile/profile_store.h"

namespace varmello::daemon {
struct AppState;
}

namespace varmello::daemon::profiles {

// The registry change of one recording at `now_ms` (the caller saves it); the volumes are
// listed only when drive rows are due.
void record_user_in_registry(profile::ProfileRegistryDto& registry,
                             const auth::QuendrialUserProfile& user, std::string_view device_name,
                             std::uint64_t now_ms,
                             const std::function<std::vector<core::VolumeInfo>()>& list_volumes);

// Records the status's user when it is signed in, and answers the registry (never fails).
boost::asio::awaitable<profile::ProfileRegistryDto> sync_auth_into_registry(
    AppState& state, const auth::QuendrialSessionStatusDto& status);

}  // namespace varmello::daemon::profiles
