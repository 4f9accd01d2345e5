#pragma once
// The active profile as every profile route sees it: the active account (the login service's
// user, else the registry's "active_sub"), its profile file, and the document assembled from
// the stored file (or defaults), the default endpoint, the workspace and locale folders, the
// account id and the running sync service's device name and interval.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "profile/import_apply.h"
#include "profile/profile_document.h"

namespace varmello::daemon {
struct AppState;
}

namespace varmello::daemon::profiles {

std::filesystem::path config_dir(const AppState& state);

boost::asio::awaitable<std::optional<std::string>> resolve_active_profile_sub(AppState& state);

struct ActiveProfilePath {
  std::optional<std::string> sub;
  std::filesystem::path path;
};
boost::asio::awaitable<ActiveProfilePath> active_profile_path(AppState& state);

profile::ImportPaths import_paths(const AppState& state, std::filesystem::path profile_path);

boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> load_enriched_profile(
    AppState& state);

// The active profile with a fresh snapshot of every module table of the vault (the snapshot its
// file holds when the export fails).
boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> export_full_profile_with_superapp(
    AppState& state);

// The running sync service's device name ("Local Device" without one), this machine's peer
// identity in its status (empty without a sync service) and its interval.
struct SyncIdentity {
  std::string device_name;
  std::string endpoint_id;
  std::optional<std::uint64_t> interval_secs;
};
boost::asio::awaitable<SyncIdentity> sync_identity(AppState& state);

}  // namespace varmello::daemon::profiles
