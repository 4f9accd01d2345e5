// The sync folder routes: a folder's visibility rule, folder creation and renaming, and the
// restore of a trashed file, each by the running mode of SyncService. Only the permission route
// writes an audit event.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/network/sync_handlers.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {

namespace {

// Both peer lists may be left out of the body and are then empty, so a change to "SHARED_ALL"
// needs just the folder and the mode.
struct SyncPermissionReq {
  std::string folder;
  std::string mode;
  std::vector<std::string> allowed_peers;
  std::vector<std::string> read_only_peers;
};
VARMELLO_RECORD(SyncPermissionReq, JREQ(folder), JREQ(mode), JDEF(allowed_peers),
                JDEF(read_only_peers));

// There is no list of read-only peers here: a folder that needs one gets it afterwards through the
// permission route.
struct SyncCreateFolderReq {
  std::string name;
  std::string mode;
  std::vector<std::string> allowed_peers;
};
VARMELLO_RECORD(SyncCreateFolderReq, JREQ(name), JREQ(mode), JDEF(allowed_peers));

// Both names are paths below the sync folder, not bare names: "team/docs" may become
// "archive/2026/docs".
struct SyncRenameFolderReq {
  std::string old_name;
  std::string new_name;
};
VARMELLO_RECORD(SyncRenameFolderReq, JREQ(old_name), JREQ(new_name));

// The stamp names one directory of the trash and rel_path the file below it, as in
// "20260101-120000" with "docs/note.txt".
struct SyncRestoreTrashReq {
  std::string stamp;
  std::string rel_path;
};
VARMELLO_RECORD(SyncRestoreTrashReq, JREQ(stamp), JREQ(rel_path));

// Turns a refusal of the service into status 400. A body that cannot be read never gets here, as
// the handlers return that error first.
http::Response answer(const base::Result<void>& done) {
  return done ? sync_ok_response() : http::api_err(400, done.error());
}

}  // namespace

http::HandlerResult sync_set_permission_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SyncPermissionReq>(request);
  if (!body) co_return std::move(body).error();
  auto service = sync_service_of(state);
  auto done = co_await service.set_folder_permission(body->folder, body->mode, body->allowed_peers,
                                                     body->read_only_peers);
  // Only a change that was made is audited, and the entry is written before the answer goes out.
  if (done) {
    // Named arguments: g++ 12 cannot pass a string literal to a coroutine parameter.
    std::string action = "sync_permission_updated";
    // The details hold the number of allowed peers, not their names, and the mode as the caller
    // spelled it.
    nlohmann::json details = {{"mode", body->mode}, {"allowed_peers", body->allowed_peers.size()}};
    co_await record_audit_event(state.vault, std::move(action), body->folder, std::move(details));
  }
  co_return answer(done);
}

http::HandlerResult sync_create_folder_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SyncCreateFolderReq>(request);
  if (!body) co_return std::move(body).error();
  auto service = sync_service_of(state);
  // The body and the service are locals of this coroutine, so they outlive the suspension while
  // the service works.
  auto done = co_await service.create_folder(body->name, body->mode, body->allowed_peers);
  co_return answer(done);
}

http::HandlerResult sync_rename_folder_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SyncRenameFolderReq>(request);
  if (!body) co_return std::move(body).error();
  auto service = sync_service_of(state);
  auto done = co_await service.rename_folder(body->old_name, body->new_name);
  co_return answer(done);
}

http::HandlerResult sync_restore_trash_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SyncRestoreTrashReq>(request);
  if (!body) co_return std::move(body).error();
  auto service = sync_service_of(state);
  // The stamp and the path go on unchecked by this handler; the service refuses bad ones, such as
  // a stamp of "..", with its own message.
  auto done = co_await service.restore_trash(body->stamp, body->rel_path);
  co_return answer(done);
}

}  // namespace varmello::daemon
