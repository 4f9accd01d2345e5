// The places the file commander offers (offered_volumes.h), gathered from the volume list, the
// sync service and the mounted cloud connections.

#include "daemon/drives/offered_volumes.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/drives/volume_entries.h"
#include "sync/service/sync_service.h"
#include "vault/cloud_connections/cloud_connections.h"
#include "vfs/volumes.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// The task owns a clone of the vault manager, so it does not refer back to `state` while it runs
// on another thread.
auto mounted_drives_task(const vault::VaultManager& vault) {
  return [vault = vault.clone()]() mutable { return vault::list_mounted_cloud_drives(vault); };
}

// A path that cannot be examined counts as no folder instead of throwing.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

boost::asio::awaitable<std::vector<core::VolumeInfo>> offered_volumes(AppState& state) {
  auto list_task = [] { return vfs::list_volumes(); };
  auto listing = co_await blocking_task(std::move(list_task));
  std::vector<core::VolumeInfo> volumes;
  // A failed listing leaves the list empty and the other two sources are still asked.
  if (listing) volumes = std::move(*listing);

  std::optional<fs::path> sync_dir;
  if (state.sync) sync_dir = co_await state.sync->sync_dir();
  if (sync_dir && is_folder(*sync_dir)) {
    // Stepping past the first entry is valid only when there is one: [home, disk] becomes [home,
    // sync, disk], and an empty list gets the sync folder alone.
    const auto at = volumes.empty() ? volumes.begin() : volumes.begin() + 1;
    volumes.insert(at, sync_folder_volume(*sync_dir));
  }

  auto task = mounted_drives_task(state.vault);
  auto mounted = co_await blocking_task(std::move(task));
  // Two layers can fail: the blocking task itself and the listing it returns.
  if (mounted && *mounted) {
    for (const auto& connection : **mounted) {
      // A connection that yields no volume is left out.
      if (auto volume = cloud_drive_volume(connection)) volumes.push_back(std::move(*volume));
    }
  }
  co_return volumes;
}

}  // namespace varmello::daemon
