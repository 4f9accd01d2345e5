#pragma once
// The project store: projects in the `projects` table of "catalog.db", each returned whole with
// its boards, folder links (oldest first) and tasks (most recently changed first). Sub-projects
// name their parent in `parent_id`; the store keeps that tree free of cycles. Folder links and
// tasks are written by the task store (project_tasks.h).
//
// Every operation takes the database lock and holds it to its end. `read_project_by_id` and
// `validate_project_parent` work on a connection the caller has locked, so other stores (the
// chat conversion, notes) can use them inside their own locked step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/projects/project_records.h"

namespace varmello::vault {

class VaultManager;
namespace db {
class Connection;
}

// Every project, most recently updated first.
base::Result<std::vector<ProjectDto>> list_projects(VaultManager& vault);

// Every project in the same order, each with `limit` of its tasks from `offset` (in the same
// order as the whole project's) and the number of tasks it has.
struct ProjectTasksPage {
  ProjectDto project;
  std::uint64_t tasks_total = 0;
};
base::Result<std::vector<ProjectTasksPage>> list_projects_tasks_page(VaultManager& vault,
                                                                     std::uint64_t offset,
                                                                     std::uint64_t limit);

// One project, or none for an unknown id.
base::Result<std::optional<ProjectDto>> get_project(VaultManager& vault, std::string_view id);

// Fails with "Project name cannot be empty" and "Parent project {} not found". A blank owner
// e-mail becomes the signed-in account's; no usable board gives the built-in board.
base::Result<ProjectDto> create_project(VaultManager& vault, CreateProjectReq request);

// On a locked connection: as create_project, except that a blank owner e-mail stays blank (the
// caller fills it before it takes the lock).
base::Result<ProjectDto> create_project_conn(VaultManager& vault, db::Connection& connection,
                                             CreateProjectReq request);

// Applies the keys the request carries. Fails with "Project {} not found", the parent rules of
// validate_project_parent and "At least one Kanban board with one column is required".
base::Result<ProjectDto> update_project(VaultManager& vault, std::string_view id,
                                        const UpdateProjectReq& request);

// Removes the project with its folder links and tasks in one transaction; its direct
// sub-projects move up to its parent. True when a project row was removed.
base::Result<bool> delete_project(VaultManager& vault, std::string_view id);

// On a locked connection: the project whole, or none.
base::Result<std::optional<ProjectDto>> read_project_by_id(db::Connection& connection,
                                                           std::string_view id);

// On a locked connection: accepts a blank parent; refuses the project itself ("A projekt nem
// lehet saját maga alprojektje."), an unknown parent ("Parent project {} not found") and a
// chain of parents that leads back to `own_id` ("Ciklikus alprojekt hierarchia nem
// engedélyezett."), followed up to 64 steps; a chain that has not reached its top by then is
// refused with the same message.
base::Result<void> validate_project_parent(db::Connection& connection,
                                           std::optional<std::string_view> own_id,
                                           std::string_view parent_id);

}  // namespace varmello::vault
