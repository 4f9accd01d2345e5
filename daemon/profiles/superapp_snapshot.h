#pragma once
// The module records that travel with the profile document: a fresh export of the vault put
// into the document's section bundle, and the merge of a carried snapshot into the vault.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>

#include "daemon/http/response.h"
#include "profile/profile_document.h"
#include "vault/superapp/snapshot_export.h"
#include "vault/superapp/snapshot_import.h"

namespace varmello::daemon {
struct AppState;
}

namespace varmello::daemon::profiles {

// The export's scope from the profile's sync mask (the clipboard follows "notes").
vault::SnapshotExportScope snapshot_scope_from_mask(const profile::ProfileSyncMask& mask);

// The snapshot shows room names and message texts to whoever reads the export, the history or
// the cloud copy: leaves out every room `shown` does not show, with its messages (nothing when
// `shown` is empty).
void leave_out_hidden_rooms(profile::SuperAppSnapshotDto& snapshot,
                            const std::function<bool(const vault::TalkChannelDto&)>& shown);

// Puts a fresh export of `scope` under "superapp_snapshot" of `document`; a failed export is
// logged and leaves the document as it was.
boost::asio::awaitable<void> attach_superapp_snapshot(AppState& state,
                                                      profile::VuradProfileConfig& document,
                                                      vault::SnapshotExportScope scope);

// What the merge of a carried snapshot did: nothing (no snapshot carried), its counts, or the
// failure that left the vault as it was.
struct SuperAppImportOutcome {
  std::optional<vault::SnapshotImportStats> stats;
  std::optional<std::string> error;
};

// Merges a carried snapshot into the vault (nothing without one). A failure changes nothing in
// the vault and is logged; it never fails the caller.
boost::asio::awaitable<SuperAppImportOutcome> merge_superapp_snapshot(
    AppState& state, std::optional<profile::SuperAppSnapshotDto> snapshot);

// The profile document as the route's answer, with what the merge did under "superapp_import"
// (the counts, and the share links and remote hosts that cannot work here as they came) or its
// failure under "superapp_import_error"; neither key when no snapshot was carried.
http::Response profile_answer_with_import(const profile::VuradProfileConfig& document,
                                          const SuperAppImportOutcome& outcome);

}  // namespace varmello::daemon::profiles
