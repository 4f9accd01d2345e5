// GET "/api/drives", "/api/drives/{id}" and "/api/drives/safety-321": the drive inventory of
// this machine merged with the drive lists other machines publish in the sync folder, one
// drive's detail (local or remote), and the 3-2-1 report of the catalog.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/drives/drive_identity.h"
#include "daemon/drives/drive_list_merge.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/drives/mesh_drives.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/catalog/redundancy.h"
#include "vault/drives/drive_details.h"

namespace varmello::daemon {

namespace {

struct Safety321Query {
  std::optional<std::string> filter;
  std::optional<std::uint64_t> limit;
};
VARMELLO_RECORD(Safety321Query, JDEF(filter), JDEF(limit));

constexpr std::uint64_t kDefaultSafetyItems = 80;

// Publishes this machine's list, then reads the others' (drive records only).
auto publish_and_read_task(DriveIdentity identity, std::vector<vault::DriveSummaryDto> local) {
  return [identity = std::move(identity), local = std::move(local)] {
    publish_mesh_drives(identity.sync_dir, identity.device_name, identity.user_sub,
                        identity.user_label, local);
    std::vector<vault::DriveSummaryDto> remote;
    for (auto& [file, drive] :
         load_remote_mesh_drives(identity.sync_dir, identity.device_name, identity.user_sub,
                                 identity.online_peer_devices)) {
      remote.push_back(std::move(drive));
    }
    return remote;
  };
}

auto remote_lookup_task(DriveIdentity identity, std::string id) {
  return [identity = std::move(identity),
          id = std::move(id)]() -> std::optional<vault::DriveDetailDto> {
    for (auto& [file, drive] :
         load_remote_mesh_drives(identity.sync_dir, identity.device_name, identity.user_sub,
                                 identity.online_peer_devices)) {
      if (drive.id != id) continue;
      vault::DriveDetailDto detail;
      detail.sightings.push_back(vault::DriveSightingDto{.id = "remote-sighting-" + drive.id,
                                                         .drive_id = drive.id,
                                                         .device_name = file->device_name,
                                                         .os = file->os,
                                                         .user_sub = file->user_sub,
                                                         .user_label = file->user_label,
                                                         .mount_path = drive.last_mount_path,
                                                         .seen_at_ms = drive.last_seen_ms,
                                                         .was_wiped_or_reformatted = false});
      detail.summary = std::move(drive);
      return detail;
    }
    return std::nullopt;
  };
}

auto local_detail_task(const vault::VaultManager& vault, std::string id, std::string host) {
  return [vault = vault.clone(), id = std::move(id), host = std::move(host)]() mutable {
    return vault::get_drive_details_for_host(vault, id, host);
  };
}

auto safety_task(const vault::VaultManager& vault, std::optional<std::string> filter,
                 std::uint64_t limit) {
  return [vault = vault.clone(), filter = std::move(filter), limit]() mutable {
    return vault::asset_safety_report(vault, filter, limit);
  };
}

}  // namespace

http::HandlerResult drives_list_handler(AppState& state, http::Request&) {
  const DriveIdentity identity = co_await resolve_drive_identity(state);
  auto list_task = list_drives_task(state.vault, identity);
  auto listed = co_await blocking_value(std::move(list_task), 500);
  if (!listed) co_return std::move(listed).error();
  std::vector<vault::DriveSummaryDto> drives = std::move(*listed);

  auto mesh_task = publish_and_read_task(identity, drives);
  auto remote = co_await blocking_task(std::move(mesh_task));
  if (remote) merge_remote_drives(drives, std::move(*remote));
  co_return http::json_response(drives);
}

http::HandlerResult drive_detail_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  if (id.starts_with(kRemoteDriveIdPrefix)) {
    const DriveIdentity identity = co_await resolve_drive_identity(state);
    auto lookup = remote_lookup_task(identity, id);
    auto found = co_await blocking_task(std::move(lookup));
    if (!found || !*found) {
      co_return http::json_response(http::ErrorBody{.error = "Remote drive not found"}, 404);
    }
    co_return http::json_response(**found);
  }
  const DriveIdentity identity = co_await resolve_drive_identity(state);
  auto detail_task = local_detail_task(state.vault, id, identity.device_name);
  co_return co_await blocking_answer(std::move(detail_task), 404);
}

http::HandlerResult drives_safety_321_handler(AppState& state, http::Request& request) {
  auto query = http::query<Safety321Query>(request);
  if (!query) co_return std::move(query).error();
  auto task = safety_task(state.vault, std::move(query->filter),
                          query->limit.value_or(kDefaultSafetyItems));
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
