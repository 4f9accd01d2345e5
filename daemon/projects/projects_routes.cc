#include "daemon/projects/projects_routes.h"

#include <string>

#include "base/start_up_code.h"
#include "daemon/core/list_page.h"
#include "daemon/core/route_table.h"
#include "daemon/core/vault_operation_answer.h"
#include "daemon/http/path_param.h"
#include "vault/projects/project_tasks.h"
#include "vault/projects/projects.h"

namespace varmello::daemon {

using namespace record_routes;
using vault::VaultManager;

// --- Projects ---

namespace {

// A board's first page: every project with part of its tasks.
struct ProjectTasksQuery {
  std::optional<std::uint64_t> tasks_offset;
  std::optional<std::uint64_t> tasks_limit;
};
VARMELLO_RECORD(ProjectTasksQuery, JDEF(tasks_offset), JDEF(tasks_limit));

// The projects as a JSON array, each object with "tasks_total" added after its own keys.
base::Result<std::string> tasks_page_json(VaultManager& vault, PageWindow window) {
  const auto pages = TRY(vault::list_projects_tasks_page(vault, window.offset, window.limit));
  std::string text = "[";
  for (const auto& page : pages) {
    if (text.size() > 1) text += ',';
    std::string project = base::json::to_json(page.project);
    project.pop_back();  // the object's closing brace
    text += project;
    text += ",\"tasks_total\":" + std::to_string(page.tasks_total) + "}";
  }
  text += ']';
  return text;
}

}  // namespace

// Every project whole; with `tasks_offset` / `tasks_limit`, each project carries that window of
// its tasks (most recently changed first) and "tasks_total", the number it has.
http::HandlerResult projects_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<ProjectTasksQuery>(request);
  if (!query) co_return std::move(query).error();
  const auto window =
      page_window(ListPageQuery{.offset = query->tasks_offset, .limit = query->tasks_limit});
  if (!window) {
    co_return co_await answer(
        state, [](VaultManager& vault) { return vault::list_projects(vault); }, kReadFailure);
  }
  auto work = [vault = state.vault.clone(), window = *window]() mutable {
    return tasks_page_json(vault, window);
  };
  auto json = co_await blocking_value(std::move(work), kReadFailure);
  if (!json) co_return std::move(json).error();
  co_return http::json_text_response(std::move(*json));
}

http::HandlerResult projects_create_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::CreateProjectReq>(
      state, request, [](VaultManager& vault, vault::CreateProjectReq body) {
        return vault::create_project(vault, std::move(body));
      });
}

http::HandlerResult projects_update_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::UpdateProjectReq>(
      state, request,
      [id = param(request, "id")](VaultManager& vault, vault::UpdateProjectReq body) {
        return vault::update_project(vault, id, body);
      });
}

http::HandlerResult projects_delete_handler(AppState& state, http::Request& request) {
  return answer_removed(state, [id = param(request, "id")](VaultManager& vault) {
    return vault::delete_project(vault, id);
  });
}

http::HandlerResult projects_add_folder_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::AddProjectFolderReq>(
      state, request,
      [id = param(request, "id")](VaultManager& vault, vault::AddProjectFolderReq body) {
        return vault::add_project_folder(vault, id, std::move(body));
      });
}

http::HandlerResult projects_delete_folder_handler(AppState& state, http::Request& request) {
  return answer_removed(
      state, [id = param(request, "id"), folder = param(request, "folder_id")](
                 VaultManager& vault) { return vault::delete_project_folder(vault, id, folder); });
}

http::HandlerResult projects_create_task_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::CreateProjectTaskReq>(
      state, request,
      [id = param(request, "id")](VaultManager& vault, vault::CreateProjectTaskReq body) {
        return vault::create_project_task(vault, id, std::move(body));
      });
}

http::HandlerResult projects_update_task_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::UpdateProjectTaskReq>(
      state, request,
      [id = param(request, "id"), task = param(request, "task_id")](
          VaultManager& vault, vault::UpdateProjectTaskReq body) {
        return vault::update_project_task(vault, id, task, body);
      });
}

http::HandlerResult projects_delete_task_handler(AppState& state, http::Request& request) {
  return answer_removed(
      state, [id = param(request, "id"), task = param(request, "task_id")](VaultManager& vault) {
        return vault::delete_project_task(vault, id, task);
      });
}

VARMELLO_START_UP_CODE void mount_projects_routes(RouteTable& table) {
  using vault::ProjectDto;
  using vault::ProjectTaskDto;
  // With a task window asked for, each project also carries "tasks_total".
  table.get("projects_list", "/api/projects", projects_list_handler)
      .returns<std::vector<ProjectDto>>()
      .post("projects_create", "/api/projects", projects_create_handler)
      .returns<ProjectDto>()
      .put("projects_update", "/api/projects/{id}", projects_update_handler)
      .returns<ProjectDto>()
      .del("projects_delete", "/api/projects/{id}", projects_delete_handler)
      .returns<http::OkBody>()
      .post("projects_add_folder", "/api/projects/{id}/folders", projects_add_folder_handler)
      .returns<vault::ProjectFolderDto>()
      .del("projects_delete_folder", "/api/projects/{id}/folders/{folder_id}",
           projects_delete_folder_handler)
      .returns<http::OkBody>()
      .post("projects_create_task", "/api/projects/{id}/tasks", projects_create_task_handler)
      .returns<ProjectTaskDto>()
      .put("projects_update_task", "/api/projects/{id}/tasks/{task_id}",
           projects_update_task_handler)
      .returns<ProjectTaskDto>()
      .del("projects_delete_task", "/api/projects/{id}/tasks/{task_id}",
           projects_delete_task_handler)
      .returns<http::OkBody>();
  mount_ticket_routes(table);
  mount_remote_host_routes(table);
}

}  // namespace varmello::daemon
