#pragma once
// The backup of transfer state: new job snapshots and transfer audit rows are merged into the
// `transfer_states` and `transfer_audit` sections of the active profile file, and, when cloud
// sync is on and an account is signed in, into the cloud's sealed copy of the profile, written
// back with "If-Match" on the last entity tag so that a newer cloud copy is never overwritten.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/transfer_audit.h"
#include "core/transfer_snapshot.h"

namespace varmello::daemon {

struct AppState;

struct CloudPushOutcome {
  bool synced_to_cloud = false;
  std::string note;  // what happened, for the user (Hungarian)
};

// Fails only when the local profile cannot be loaded or saved; every cloud outcome is a note.
boost::asio::awaitable<base::Result<CloudPushOutcome>> push_transfer_profile_updates_to_cloud(
    AppState& state, std::vector<core::TransferJobCloudSnapshot> states,
    std::vector<core::TransferAuditEntry> audit);

// The egress guard's service tag of the push's two requests: in the local-only network mode the
// shared HTTP client refuses them before anything leaves for a public host.
inline constexpr std::string_view kTransferPushService = "quendrial_transfer_cloud_sync";

// The notes of the push.
inline constexpr std::string_view kPushSyncOff =
    "Helyi profilba mentve (a Quendrial Cloud felh\u0151szinkron jelenleg ki van kapcsolva).";
inline constexpr std::string_view kPushSignedOut =
    "Helyi profilba mentve (l\u00e9pj be Quendrial ID-vel a felh\u0151be "
    "szinkroniz\u00e1l\u00e1shoz).";
inline constexpr std::string_view kPushSynced =
    "\u00c1tviteli adatok sikeresen elmentve a Quendrial Cloud felh\u0151be!";

}  // namespace varmello::daemon
