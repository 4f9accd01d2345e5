/*
 * Answers the HTTP requests that list, save, delete and export workspaces. A handler that takes an
 * id checks it before any file work, then packs the directory and its values into a lambda, which
 * it hands to blocking_value or blocking_answer and awaits. The lambdas own copies of what they
 * use, so they do not depend on the request. Nothing is kept in memory between requests: the
 * workspaces directory holds the state.
 */
#include "daemon/workspaces/workspaces_routes.h"

#include <boost/asio/awaitable.hpp>

#include "base/clock.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/set_aside_answer.h"
#include "daemon/workspaces/marketplace_export.h"
#include "daemon/workspaces/workspace_store.h"

namespace varmello::daemon {

namespace {

// The validator's own error is dropped, so a bad id gets this same body on the save, delete and
// export routes.
http::Response invalid_id() {
  return http::json_response(http::ErrorBody{.ok = false, .error = "Invalid workspace id"}, 400);
}

// The request supplies the whole record, but its id and time are overwritten: the id comes from
// the path and the time from this machine's clock.
WorkspaceDto workspace_from_request(std::string id, UpsertWorkspaceReq request) {
  WorkspaceDto workspace = std::move(request);
  std::string name(base::trim_white_space(workspace.name));
  // The id must still hold its text here, so this has to come before the move below. A name of "
  // " under the id "blank" becomes "blank".
  workspace.name = name.empty() ? id : std::move(name);
  workspace.id = std::move(id);
  workspace.updated_at_ms = base::unix_ms();
  return workspace;
}

}  // namespace

http::HandlerResult list_workspaces_handler(AppState& state, http::Request&) {
  auto work = [dir = state.workspaces_dir]() -> base::Result<ListedRecords<WorkspaceDto>> {
    ListedRecords<WorkspaceDto> listed;
    // Names of unreadable files are gathered beside the records, so one damaged file does not fail
    // the whole list.
    listed.records = TRY(load_or_seed_workspaces(dir, &listed.skipped));
    return listed;
  };
  auto outcome = co_await blocking_value(std::move(work), 500);
  if (!outcome) co_return std::move(outcome).error();
  co_return json_answer_noting_skipped(outcome->records, state.workspaces_dir, outcome->skipped);
}

http::HandlerResult upsert_workspace_handler(AppState& state, http::Request& request) {
  // The body is read before the id is checked, so a request wrong in both gets the body's error.
  auto body = co_await http::json_body<UpsertWorkspaceReq>(request);
  if (!body) co_return std::move(body).error();
  auto id = validate_workspace_id(request.path_param("id"));
  if (!id) co_return invalid_id();
  // The captures are evaluated here, so the time is stamped when the work is built, not when the
  // file is written.
  auto work = [dir = state.workspaces_dir,
               workspace = workspace_from_request(
                   std::move(*id), std::move(*body))]() -> base::Result<WorkspaceDto> {
    TRY(save_workspace(dir, workspace));
    return workspace;
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult delete_workspace_handler(AppState& state, http::Request& request) {
  auto id = validate_workspace_id(request.path_param("id"));
  if (!id) co_return invalid_id();
  auto work = [dir = state.workspaces_dir, id = std::move(*id)] {
    return delete_workspace(dir, id);
  };
  auto outcome = co_await blocking_value(std::move(work), 400);
  if (!outcome) co_return std::move(outcome).error();
  co_return json_answer_noting_set_aside(http::OkBody{}, state.workspaces_dir);
}

http::HandlerResult export_workspace_marketplace_handler(AppState& state, http::Request& request) {
  auto id = validate_workspace_id(request.path_param("id"));
  if (!id) co_return invalid_id();
  auto work = [dir = state.workspaces_dir, id = std::move(*id)]() -> base::Result<std::string> {
    // Loading may seed an empty directory, so "default" can be exported before anything was listed
    // or saved. The match below is on the id inside the record, not on a file name.
    auto workspaces = TRY(load_or_seed_workspaces(dir));
    for (const auto& workspace : workspaces) {
      if (workspace.id == id) return workspace_marketplace_entry_json(workspace);
    }
    return base::Error::not_found("Workspace not found");
  };
  auto outcome = co_await blocking_value(std::move(work), 404);
  if (!outcome) co_return std::move(outcome).error();
  // The entry is already JSON text; passing it through a serialiser again would turn it into a
  // quoted string.
  co_return http::json_text_response(std::move(*outcome));
}

VARMELLO_START_UP_CODE void mount_workspaces_routes(RouteTable& table) {
  table.get("list_workspaces", "/api/workspaces", list_workspaces_handler)
      .put("upsert_workspace", "/api/workspaces/{id}", upsert_workspace_handler)
      .del("delete_workspace", "/api/workspaces/{id}", delete_workspace_handler)
      .post("export_workspace_marketplace", "/api/workspaces/{id}/export-marketplace",
            export_workspace_marketplace_handler);
}

}  // namespace varmello::daemon
