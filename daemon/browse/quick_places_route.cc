// GET "/api/browse/quick-places": everything the browser shows before a folder is opened. It
// never fails: a source that cannot be read contributes an empty list or a default.

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/browse/browse_handlers.h"
#include "daemon/browse/browse_machines.h"
#include "daemon/browse/browse_places.h"
#include "daemon/browse/browse_records.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/drives/drive_identity.h"
#include "daemon/drives/volume_entries.h"
#include "sync/service/sync_service.h"
#include "vault/catalog/local_scan.h"
#include "vfs/volumes.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// The file system the sync folder's volume reports: the peer-to-peer QUIC link.
constexpr std::string_view kQuickPlacesSyncFsType = "ostrel-p2p";

// The error_code overload answers false for a missing or unreadable path instead of throwing.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

// Fills the answer step by step, because later steps use earlier results: the sync folder feeds
// the quick folders and the volumes, and the volumes feed this machine's drives. File system and
// catalogue reads run through blocking_task, and a failed one leaves its field as it was.
http::HandlerResult browse_quick_places_handler(AppState& state, http::Request&) {
  BrowseQuickPlacesDto answer;

  std::optional<fs::path> sync_dir;
  if (state.sync) sync_dir = co_await state.sync->sync_dir();

  // Captured by copy, since sync_dir is read again below for the volume.
  auto folders_task = [sync_dir] { return collect_quick_folders(sync_dir); };
  auto folders = co_await blocking_task(std::move(folders_task));
  if (folders) answer.quick_folders = std::move(*folders);

  auto volumes_task = [] { return vfs::list_volumes(); };
  auto volumes = co_await blocking_task(std::move(volumes_task));
  if (volumes) answer.volumes = std::move(*volumes);
  // The sync folder goes behind the listed volumes, and only while it exists on disk; its file
  // system type is replaced by the link's name.
  if (sync_dir && is_folder(*sync_dir)) {
    core::VolumeInfo sync_volume = sync_folder_volume(*sync_dir);
    sync_volume.fs_type = std::string(kQuickPlacesSyncFsType);
    answer.volumes.push_back(std::move(sync_volume));
  }

  // The task owns its clone of the vault; without `mutable` that clone would be const inside the
  // lambda.
  auto catalog_task = [vault = state.vault.clone()]() mutable {
    return vault::list_volumes(vault);
  };
  auto catalog = co_await blocking_task(std::move(catalog_task));
  // Two layers can fail: the outer one is the blocking task, the inner one the catalogue query.
  if (catalog && *catalog) answer.catalog_volumes = std::move(**catalog);

  const std::vector<BrowseDirectoryMachine> directory = co_await browse_machine_directory(state);
  std::vector<RemoteMeshDrive> remote_drives;
  // With an empty machine directory, the drive identity and the mesh drives are not looked up, and
  // remote_drives stays empty.
  if (!directory.empty()) {
    DriveIdentity identity = co_await resolve_drive_identity(state);
    auto mesh_task = [identity = std::move(identity)] {
      return load_remote_mesh_drives(identity.sync_dir, identity.device_name, identity.user_sub,
                                     identity.online_peer_devices);
    };
    auto mesh = co_await blocking_task(std::move(mesh_task));
    if (mesh) remote_drives = std::move(*mesh);
  }
  // Must come after the sync volume was added, so that the sync folder also appears among this
  // machine's drives.
  std::vector<BrowseMachineDriveDto> own_drives;
  for (const auto& volume : answer.volumes) own_drives.push_back(drive_of_volume(volume));
  answer.machines = build_browse_machines(directory, own_drives, remote_drives);

  auto save_task = [] { return resolve_default_save_dir(std::nullopt); };
  auto save_dir = co_await blocking_task(std::move(save_task));
  // If no folder could be resolved, both save fields are built from an empty path.
  const fs::path save_path = save_dir ? *save_dir : fs::path();
  answer.default_save_uri = core::VfsUri::local(save_path).canonical();
  answer.default_save_path = base::path_to_text(save_path);

  co_return http::json_response(answer);
}

}  // namespace varmello::daemon
