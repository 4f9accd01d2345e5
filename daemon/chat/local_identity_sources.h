#pragma once
// What the local chat identity is made of, read by `resolve_local_identity` and put together by
// `build_local_identity` (a plain function, so every rule can be checked without a service).

#include <optional>
#include <string>
#include <string_view>

#include "auth/records.h"
#include "daemon/chat/local_identity.h"
#include "sync/service/dashboard_records.h"
#include "vault/quendrial_auth.h"

namespace varmello::daemon {

struct LocalIdentitySources {
  vault::QuendrialAuthConfig stored;                      // the stored login configuration
  std::optional<auth::QuendrialSessionStatusDto> status;  // the login service's status
  std::optional<sync::SyncDashboardDto> dashboard;        // none when sync cannot give one
  std::string node_id;                                    // the peer node's id, empty without one
  std::string machine_label;                              // the fallback device name
};

// The identity the sources give. `sync_dir` is set only when the dashboard's folder exists as a
// directory now.
LocalTalkIdentity build_local_identity(const LocalIdentitySources& sources);

// SHA-256 (lower-case hex) of the sync key without its Unicode white space and hyphens, under
// full Unicode lower-casing; empty when nothing remains. The peer node announces the same hash.
std::string normalized_sync_key_hash(std::string_view key);

}  // namespace varmello::daemon
