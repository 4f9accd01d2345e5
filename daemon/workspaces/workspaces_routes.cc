#include "daemon/workspaces/workspaces_routes.h"

#include <boost/asio/awaitable.hpp>

#include "base/clock.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/set_aside_answer.h"
#include "daemon/workspaces/marketplace_export.h"
#include "daemon/workspaces/workspace_store.h"

namespace varmello::daemon {

namespace {

using HandlerResult = boost::asio::awaitable<http::Response>;

struct OkAnswer {
  bool ok = true;
};
VARMELLO_RECORD(OkAnswer, JREQ(ok));

http::Response invalid_id() {
  return http::json_response(http::ErrorBody{.ok = false, .error = "Invalid workspace id"}, 400);
}

WorkspaceDto workspace_from_request(std::string id, UpsertWorkspaceReq request) {
  std::string_view trimmed = base::trim_white_space(request.name);
  WorkspaceDto workspace{
      .id = id,
      .name = trimmed.empty() ? id : std::string(trimmed),
      .description = std::move(request.description),
      .left_uri = std::move(request.left_uri),
      .right_uri = std::move(request.right_uri),
      .show_hidden = request.show_hidden,
      .theme = std::move(request.theme),
      .language = std::move(request.language),
      .verify_after_copy = request.verify_after_copy,
      .conflict_policy = std::move(request.conflict_policy),
      .installed_apps = std::move(request.installed_apps),
      .pinned_widgets = std::move(request.pinned_widgets),
      .color = std::move(request.color),
      .members = std::move(request.members),
      .data_sources = std::move(request.data_sources),
      .marketplace_items = std::move(request.marketplace_items),
      .published_to_marketplace = request.published_to_marketplace,
      .updated_at_ms = base::unix_ms(),
  };
  return workspace;
}

}  // namespace

HandlerResult list_workspaces_handler(AppState& state, http::Request&) {
  auto work = [dir = state.workspaces_dir] { return load_or_seed_workspaces(dir); };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(500, outcome->error());
  co_return json_answer_noting_set_aside(**outcome, state.workspaces_dir);
}

HandlerResult upsert_workspace_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UpsertWorkspaceReq>(request);
  if (!body) co_return std::move(body).error();
  auto id = validate_workspace_id(request.path_param("id"));
  if (!id) co_return invalid_id();
  auto work = [dir = state.workspaces_dir,
               workspace = workspace_from_request(
                   std::move(*id), std::move(*body))]() -> base::Result<WorkspaceDto> {
    TRY(save_workspace(dir, workspace));
    return workspace;
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(500, outcome->error());
  co_return http::json_response(**outcome);
}

HandlerResult delete_workspace_handler(AppState& state, http::Request& request) {
  auto id = validate_workspace_id(request.path_param("id"));
  if (!id) co_return invalid_id();
  auto work = [dir = state.workspaces_dir, id = std::move(*id)] {
    return delete_workspace(dir, id);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(400, outcome->error());
  co_return json_answer_noting_set_aside(OkAnswer{}, state.workspaces_dir);
}

HandlerResult export_workspace_marketplace_handler(AppState& state, http::Request& request) {
  auto id = validate_workspace_id(request.path_param("id"));
  if (!id) co_return invalid_id();
  auto work = [dir = state.workspaces_dir, id = std::move(*id)]() -> base::Result<std::string> {
    auto workspaces = TRY(load_or_seed_workspaces(dir));
    for (const auto& workspace : workspaces) {
      if (workspace.id == id) return workspace_marketplace_entry_json(workspace);
    }
    return base::Error::not_found("Workspace not found");
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return http::api_err(404, outcome->error());
  co_return http::json_text_response(std::move(**outcome));
}

void mount_workspaces_routes(RouteTable& table) {
  table.get("list_workspaces", "/api/workspaces", list_workspaces_handler)
      .put("upsert_workspace", "/api/workspaces/{id}", upsert_workspace_handler)
      .del("delete_workspace", "/api/workspaces/{id}", delete_workspace_handler)
      .post("export_workspace_marketplace", "/api/workspaces/{id}/export-marketplace",
            export_workspace_marketplace_handler);
}

}  // namespace varmello::daemon
