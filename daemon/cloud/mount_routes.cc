// POST "/api/cloud/connections/{id}/mount" and ".../unmount". Mounting works out the
// connection's local folder, creates it, writes the marker into it and records the folder and
// the mounted flag (a folder among the service's own files is refused with 403); unmounting
// clears the flag and touches no file.

#include <optional>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/path_within.h"
#include "base/walled_folders.h"
#include "daemon/cloud/cloud_handlers.h"
#include "daemon/cloud/mount_folder.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "vault/cloud_connections/cloud_connections.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

constexpr std::string_view kBackupOnlyRefusal =
    "Ez a kapcsolat csak Backup módra van állítva. Válts Virtuális meghajtó vagy Mindkettő "
    "módra.";

}  // namespace

http::HandlerResult cloud_connections_mount_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto load = [vault = state.vault.clone(), id]() mutable {
    return vault::get_cloud_connection(vault, id);
  };
  auto loaded = co_await blocking_task(std::move(load));
  if (!loaded) co_return http::api_err(500, loaded.error());
  if (!*loaded) co_return http::api_err(500, loaded->error());
  if (!**loaded) co_return http::api_err(404, "Cloud connection not found");
  vault::CloudConnectionDto connection = std::move(***loaded);
  if (connection.usage_mode == "backup_only") co_return http::api_err(400, kBackupOnlyRefusal);

  auto prepare = [connection, own = service_own_folders(state)]() -> base::Result<std::string> {
    const auto folder = cloud_mount_folder(connection, cloud_mount_base_folder());
    // The folder is the caller's choice, and a mount writes its marker there and lists the folder
    // as a drive: judged where the marker would land, with links and ".." resolved, before any
    // folder is made, it must not be among the service's settings, keys or database.
    if (base::WalledFolders(own).holds(base::canonical_or_normal(folder / kCloudMountMarkerName))) {
      return base::Error::permission(save_into_service_folder_text(folder));
    }
    TRY(prepare_cloud_mount_folder(folder, connection, base::unix_ms()));
    return folder.string();
  };
  auto prepared = co_await blocking_task(std::move(prepare));
  if (!prepared) co_return http::api_err(500, prepared.error());
  if (!*prepared) {
    const bool refused = prepared->error().kind() == base::ErrorKind::permission;
    co_return http::api_err(refused ? 403 : 500, prepared->error());
  }

  auto record = [vault = state.vault.clone(), id, folder = std::move(**prepared)]() mutable {
    return vault::set_cloud_connection_mounted(vault, id, true, folder);
  };
  auto stored = co_await blocking_task(std::move(record));
  if (!stored) co_return http::api_err(500, stored.error());
  if (!*stored) co_return http::api_err(500, stored->error());
  if (!**stored) co_return http::api_err(404, "Cloud connection disappeared");
  co_return http::json_response(***stored);
}

http::HandlerResult cloud_connections_unmount_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto record = [vault = state.vault.clone(), id]() mutable {
    return vault::set_cloud_connection_mounted(vault, id, false, std::nullopt);
  };
  auto stored = co_await blocking_task(std::move(record));
  if (!stored) co_return http::api_err(500, stored.error());
  if (!*stored) co_return http::api_err(500, stored->error());
  if (!**stored) co_return http::api_err(404, "Cloud connection not found");
  co_return http::json_response(***stored);
}

}  // namespace varmello::daemon
