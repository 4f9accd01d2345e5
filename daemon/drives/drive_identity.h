#pragma once
// Who is acting on which machine, for every drive route: the device name, account subject and
// label that the drive registry stamps on sightings, scans and snapshots, with the sync folder
// and the online sync peers of the mesh drive lists. And the two registry reads every drive
// route shares: the refreshing list and the lookup by id.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "auth/records.h"
#include "base/result.h"
#include "sync/service/dashboard_records.h"
#include "vault/drives/drive_records.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

struct AppState;

struct DriveIdentity {
  std::string device_name;  // never empty
  std::string user_sub;     // the account's subject, or "local"
  std::string user_label;   // e-mail or name of the account, or the subject
  std::string sync_dir;     // empty when the sync dashboard could not be read
  std::set<std::string> online_peer_devices;
};

// The identity from what was read: the stored login configuration, the signed-in user (none when
// signed out), the sync dashboard (none when it could not be read) and this machine's name
// for when the dashboard gives none.
DriveIdentity make_drive_identity(const vault::QuendrialAuthConfig& config,
                                  const std::optional<auth::QuendrialUserProfile>& user,
                                  const std::optional<sync::SyncDashboardDto>& dashboard,
                                  const std::function<std::string()>& default_device_name);

// From the login status, the stored login configuration and the sync dashboard. Never fails.
boost::asio::awaitable<DriveIdentity> resolve_drive_identity(AppState& state);

using DriveListTask = std::function<base::Result<std::vector<vault::DriveSummaryDto>>()>;

// The blocking task that refreshes the registry from the attached drives for `identity` and
// answers every registered drive, newest seen first.
DriveListTask list_drives_task(const vault::VaultManager& vault, const DriveIdentity& identity);

// The registered drive whose id is `drive_id` byte for byte, after a registry refresh; none
// when no drive has it.
boost::asio::awaitable<base::Result<std::optional<vault::DriveSummaryDto>>> find_drive_by_id(
    AppState& state, std::string drive_id);

}  // namespace varmello::daemon
