// PUT "/api/drives/{id}/sharing", ".../metadata" and ".../file-rule": the drive's share and
// cloud-backup policy, its descriptive fields and the cloud mode of one path. A successful
// sharing or metadata edit refreshes the registry and republishes this machine's drive list
// to the sync folder; the file rule does neither.

#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/drives/drive_edits.h"
#include "daemon/drives/drive_identity.h"
#include "daemon/drives/drives_handlers.h"
#include "daemon/drives/mesh_drives.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/drives/drive_files.h"

namespace varmello::daemon {

namespace {

struct SetDriveFileRuleReq {
  std::string rel_path;
  std::string mode;
};
VARMELLO_RECORD(SetDriveFileRuleReq, JREQ(rel_path), JREQ(mode));

// The closure owns a clone of the vault manager and its arguments, so it refers to neither the
// request nor the state while it runs elsewhere. It moves the policy out when called, so it may
// run only once.
auto sharing_task(const vault::VaultManager& vault, std::string id,
                  vault::DriveSharePolicy policy) {
  return [vault = vault.clone(), id = std::move(id), policy = std::move(policy)]() mutable {
    return vault::update_drive_sharing(vault, id, std::move(policy));
  };
}

// Same ownership as sharing_task, but the request is passed on without being moved out of the
// closure.
auto metadata_task(const vault::VaultManager& vault, std::string id,
                   vault::UpdateDriveMetadataRequest request) {
  return [vault = vault.clone(), id = std::move(id), request = std::move(request)]() mutable {
    return vault::update_drive_metadata(vault, id, request);
  };
}

// Takes the identity by value: refresh_and_publish holds it by reference, and the closure needs a
// copy of its own.
auto publish_task(DriveIdentity identity, std::vector<vault::DriveSummaryDto> drives) {
  return [identity = std::move(identity), drives = std::move(drives)] {
    publish_mesh_drives(identity.sync_dir, identity.device_name, identity.user_sub,
                        identity.user_label, drives);
  };
}

// The refresh and publication after an edit; their failures change nothing.
boost::asio::awaitable<void> refresh_and_publish(AppState& state, const DriveIdentity& identity) {
  // The list is read after the edit has been stored, so what gets published already contains it.
  auto list_task = list_drives_task(state.vault, identity);
  auto listed = co_await blocking_task(std::move(list_task));
  // Two layers can fail here: the outer result is that of running the task, the inner one that of
  // the vault listing. Either way nothing is published.
  if (!listed || !*listed) co_return;
  auto publish = publish_task(identity, std::move(**listed));
  (void)co_await blocking_task(std::move(publish));
}

}  // namespace

// Returned as a std::function, which needs a copyable closure, so everything captured here must
// stay copyable, the cloned manager included.
DriveFileRuleTask set_drive_file_rule_task(const vault::VaultManager& vault, std::string drive_id,
                                           std::string rel_path, std::string mode) {
  return [vault = vault.clone(), drive_id = std::move(drive_id), rel_path = std::move(rel_path),
          mode = std::move(mode)]() mutable {
    return vault::set_drive_file_rule(vault, drive_id, rel_path, mode);
  };
}

// Parse, resolve, store, refresh, answer: a bad body ends the request before the vault is touched,
// and a failed store ends it before anything is published. The id is copied into a string of the
// coroutine's own, which stays valid across the suspensions below.
http::HandlerResult drive_update_sharing_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  auto body = co_await http::json_body<vault::UpdateDriveSharingRequest>(request);
  if (!body) co_return std::move(body).error();
  const DriveIdentity identity = co_await resolve_drive_identity(state);
  auto task = sharing_task(state.vault, id, std::move(body->share_policy));
  auto stored = co_await blocking_value(std::move(task), 400);
  if (!stored) co_return std::move(stored).error();
  // Awaited before the answer, so the client hears back once the publication has been attempted.
  // It returns nothing, so the answer is the stored result whatever happened here.
  co_await refresh_and_publish(state, identity);
  co_return http::json_response(*stored);
}

// Follows the same steps as drive_update_sharing_handler, with the whole body as the edit.
http::HandlerResult drive_update_metadata_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  auto body = co_await http::json_body<vault::UpdateDriveMetadataRequest>(request);
  if (!body) co_return std::move(body).error();
  const DriveIdentity identity = co_await resolve_drive_identity(state);
  auto task = metadata_task(state.vault, id, std::move(*body));
  auto stored = co_await blocking_value(std::move(task), 400);
  if (!stored) co_return std::move(stored).error();
  co_await refresh_and_publish(state, identity);
  co_return http::json_response(*stored);
}

// Needs no drive identity, since nothing is listed or published afterwards; the task's outcome
// becomes the answer directly.
http::HandlerResult drive_set_file_rule_handler(AppState& state, http::Request& request) {
  const std::string id(request.path_param("id"));
  auto body = co_await http::json_body<SetDriveFileRuleReq>(request);
  if (!body) co_return std::move(body).error();
  auto task =
      set_drive_file_rule_task(state.vault, id, std::move(body->rel_path), std::move(body->mode));
  co_return co_await blocking_answer(std::move(task), 400);
}

}  // namespace varmello::daemon
