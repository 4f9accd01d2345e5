#pragma once
// The module records that travel with the profile document: a fresh export of the vault put
// into the document's section bundle, and the merge of a carried snapshot into the vault.

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "profile/profile_document.h"
#include "vault/superapp/snapshot_export.h"

namespace varmello::daemon {
struct AppState;
}

namespace varmello::daemon::profiles {

// The export's scope from the profile's sync mask (the clipboard follows "notes").
vault::SnapshotExportScope snapshot_scope_from_mask(const profile::ProfileSyncMask& mask);

// Puts a fresh export of `scope` under "superapp_snapshot" of `document`; a failed export is
// logged and leaves the document as it was.
boost::asio::awaitable<void> attach_superapp_snapshot(AppState& state,
                                                      profile::VuradProfileConfig& document,
                                                      vault::SnapshotExportScope scope);

// Merges a carried snapshot into the vault (nothing without one). A failure changes nothing in
// the vault and is logged; it never fails the caller.
boost::asio::awaitable<void> merge_superapp_snapshot(
    AppState& state, std::optional<profile::SuperAppSnapshotDto> snapshot);

}  // namespace varmello::daemon::profiles
