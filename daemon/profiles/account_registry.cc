/*
 * Keeps the account registry up to date from the login status. A signed-in status becomes a task
 * that changes the registry file and then enters this machine in the vault's device directory,
 * while any other status only loads the file. The change itself is a plain function of the
 * registry, the user and a given time, so it can run inside the file update or on a copy in
 * memory. The drive log is kept newest first, and both the interval check and the trimming rely on
 * that order.
 */
#include "daemon/profiles/account_registry.h"

#include <algorithm>

#include "base/clock.h"
#include "base/log.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/profiles/profile_tasks.h"
#include "profile/device_entry.h"
#include "profile/profile_paths.h"
#include "vault/devices/device_directory.h"
#include "vfs/volumes.h"

namespace varmello::daemon::profiles {

namespace {

// In milliseconds: ten minutes.
constexpr std::uint64_t kDriveRowInterval = 600'000;
constexpr std::size_t kDriveRowsPerRecording = 4;
// Room for the rows of 30 recordings of four volumes each.
constexpr std::size_t kDriveRowsKept = 120;

// The first field that is present wins, even if it is empty; `sub` is the last resort because it
// is not optional.
std::string user_label(const auth::QuendrialUserProfile& user) {
  if (user.name) return *user.name;
  if (user.preferred_username) return *user.preferred_username;
  if (user.email) return *user.email;
  return user.sub;
}

// Looks at the front row only, which is the newest. A change of account makes rows due at once.
bool drive_rows_due(const profile::ProfileRegistryDto& registry, const std::string& sub,
                    std::uint64_t now_ms) {
  if (registry.drive_access_log.empty()) return true;
  const auto& newest = registry.drive_access_log.front();
  if (newest.user_sub != sub) return true;
  // The times are unsigned, so a clock set back would otherwise wrap round to a huge span: 900 -
  // 1000 must count as 0, not as long overdue.
  std::uint64_t passed = now_ms > newest.timestamp_ms ? now_ms - newest.timestamp_ms : 0;
  return passed >= kDriveRowInterval;
}

// Records the user, then registers this machine with every account seen here in the device
// directory. The recording is bookkeeping of the status routes, which answer all the same: a
// registry the recording could not save is logged, and the change answered as made in memory.
Task<profile::ProfileRegistryDto> recording_task(std::filesystem::path path,
                                                 auth::QuendrialUserProfile user,
                                                 SyncIdentity identity, vault::VaultManager vault) {
  // The closure owns everything it uses, because it runs later on another thread.
  return [path = std::move(path), user = std::move(user), identity = std::move(identity),
          vault = std::move(vault)]() mutable {
    // One reading of the clock serves the registry and the device entry, so their times agree.
    const std::uint64_t now = base::unix_ms();
    // Shared by the saved update and the fallback below, so both make the same change.
    auto record = [&](profile::ProfileRegistryDto& registry) {
      record_user_in_registry(registry, user, identity.device_name, now,
                              [] { return vfs::list_volumes(); });
    };
    auto recorded = profile::update_profile_registry_sync(path, record);
    profile::ProfileRegistryDto registry;
    if (recorded) {
      registry = std::move(*recorded);
    } else {
      base::log_warn("account registry not saved", {{"error", recorded.error()}});
      // Starts again from the registry as loaded from the file and repeats the change there, so
      // the answer shows the user although nothing was saved.
      registry = profile::load_profile_registry_sync(path);
      record(registry);
    }
    (void)vault::upsert_device(vault,
                               profile::this_machine_device_entry(registry, identity.device_name,
                                                                  identity.endpoint_id, now));
    // The outcome of the device entry is dropped above, so a failure there does not alter this
    // answer.
    return registry;
  };
}

}  // namespace

void record_user_in_registry(profile::ProfileRegistryDto& registry,
                             const auth::QuendrialUserProfile& user, std::string_view device_name,
                             std::uint64_t now_ms,
                             const std::function<std::vector<core::VolumeInfo>()>& list_volumes) {
  registry.active_sub = user.sub;
  auto label = user_label(user);
  std::optional<std::string> note;
  // Only other accounts count, so the first account on a machine gets no note until a later
  // recording finds a second one.
  bool shared = std::any_of(registry.profiles.begin(), registry.profiles.end(),
                            [&](const auto& entry) { return entry.sub != user.sub; });
  if (shared) note = "Közös eszközön bejelentkezve (" + std::string(device_name) + ")";
  auto found = std::find_if(registry.profiles.begin(), registry.profiles.end(),
                            [&](const auto& entry) { return entry.sub == user.sub; });
  if (found == registry.profiles.end()) {
    registry.profiles.push_back({.sub = user.sub, .known_contact_note = note});
    // push_back may move the entries and leave `found` dangling, so it is set anew before the
    // fields below are written.
    found = std::prev(registry.profiles.end());
  } else if (!found->known_contact_note) {
    found->known_contact_note = note;
  }
  // Copied even when absent: a name or picture the account no longer has is cleared here as well.
  found->name = user.name;
  found->email = user.email;
  found->preferred_username = user.preferred_username;
  found->picture = user.picture;
  found->email_verified = user.email_verified;
  found->last_seen_ms = now_ms;
  found->device_name = std::string(device_name);

  // Leaves only after the entry is refreshed, so "last seen" moves on with each recording while
  // the drive log grows at intervals.
  if (!drive_rows_due(registry, user.sub, now_ms)) return;
  auto volumes = list_volumes();
  auto count = std::min(volumes.size(), kDriveRowsPerRecording);
  for (std::size_t i = 0; i < count; ++i) {
    // Inserting at the front reverses the volumes: v0 to v3 end up as v3, v2, v1, v0. With no
    // volumes no row is added, so the rows stay due at the next recording.
    registry.drive_access_log.insert(registry.drive_access_log.begin(),
                                     {now_ms, user.sub, label, std::string(device_name),
                                      volumes[i].label, volumes[i].mount_path, "seen"});
  }
  // Cuts from the back, where the oldest rows are: 124 rows become 120.
  if (registry.drive_access_log.size() > kDriveRowsKept) {
    registry.drive_access_log.resize(kDriveRowsKept);
  }
}

boost::asio::awaitable<profile::ProfileRegistryDto> sync_auth_into_registry(
    AppState& state, const auth::QuendrialSessionStatusDto& status) {
  auto path = profile::registry_file_path(config_dir(state));
  auto identity = co_await sync_identity(state);
  std::optional<auth::QuendrialUserProfile> user;
  // Both conditions are needed; a user in a status that is not authenticated is not recorded.
  if (status.authenticated && status.user) user = status.user;
  auto work =
      user ? recording_task(path, *user, identity, state.vault.clone()) : load_registry_task(path);
  auto outcome = co_await blocking_task(std::move(work));
  // When the task itself fails, the caller gets an empty registry instead of an error.
  if (!outcome) co_return profile::ProfileRegistryDto{};
  co_return std::move(*outcome);
}

}  // namespace varmello::daemon::profiles
