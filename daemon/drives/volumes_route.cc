// GET "/api/volumes": the places the file commander can browse (offered_volumes.h): this
// machine's volumes, the folder of the peer-to-peer sync, and the cloud-storage connections
// mounted as drives. Never fails: a source that cannot be read contributes nothing.

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "core/listing.h"
#include "core/vfs_uri.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/drives/offered_volumes.h"
#include "daemon/drives/volume_entries.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

core::VolumeInfo sync_folder_volume(const fs::path& sync_dir) {
  return core::VolumeInfo{.id = std::string(kSyncVolumeId),
                          .label = std::string(kSyncVolumeLabel),
                          .mount_path = base::path_to_text(sync_dir),
                          .uri = core::VfsUri::local(sync_dir).canonical(),
                          .kind = core::VolumeKind::peer_drive,
                          .fs_type = std::string(kSyncVolumeFsType),
                          .is_online = true,
                          .is_removable = false};
}

std::optional<core::VolumeInfo> cloud_drive_volume(const vault::CloudConnectionDto& connection) {
  if (base::trim_white_space(connection.mount_local_dir).empty()) return std::nullopt;
  std::error_code error;
  const fs::path dir = connection.mount_local_dir;
  const fs::file_status status = fs::status(dir, error);
  if (error || !fs::exists(status)) return std::nullopt;
  const std::string& label = base::trim_white_space(connection.mount_label).empty()
                                 ? connection.name
                                 : connection.mount_label;
  return core::VolumeInfo{.id = "astrevina-" + connection.id,
                          .label = "\u2601\uFE0F " + label,
                          .mount_path = connection.mount_local_dir,
                          .uri = core::VfsUri::local(dir).canonical(),
                          .kind = core::VolumeKind::cloud_drive,
                          .fs_type = "astrevina-" + connection.provider,
                          .is_online = true,
                          .is_removable = false};
}

http::HandlerResult volumes_handler(AppState& state, http::Request&) {
  std::vector<core::VolumeInfo> volumes = co_await offered_volumes(state);
  co_return http::json_response(volumes);
}

}  // namespace varmello::daemon
