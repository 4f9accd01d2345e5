#pragma once
// The folder and task store: folder links in `project_folders`, tasks in `project_tasks`.
// Linking a folder, creating a task and changing a task raise the project's update time;
// deleting does not. Tasks are found again by their source reference, so that a module finds
// the task it made earlier for the same record.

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

// Fails with "Folder URI cannot be empty" (before the lock) and "Project {} not found". A blank
// label becomes the trimmed URI.
base::Result<ProjectFolderDto> add_project_folder(VaultManager& vault, std::string_view project_id,
                                                  AddProjectFolderReq request);
// On a locked connection, for stores that link a folder inside their own transaction.
base::Result<ProjectFolderDto> add_project_folder_conn(VaultManager& vault,
                                                       db::Connection& connection,
                                                       std::string_view project_id,
                                                       AddProjectFolderReq request);
base::Result<bool> delete_project_folder(VaultManager& vault, std::string_view project_id,
                                         std::string_view folder_id);

// Fails with "Task title cannot be empty" (before the lock) and "Project {} not found". A blank
// board id takes the project's first stored board ("default" when there is none).
base::Result<ProjectTaskDto> create_project_task(VaultManager& vault, std::string_view project_id,
                                                 CreateProjectTaskReq request);
// On a locked connection, for stores that make a task inside their own transaction.
base::Result<ProjectTaskDto> create_project_task_conn(VaultManager& vault,
                                                      db::Connection& connection,
                                                      std::string_view project_id,
                                                      CreateProjectTaskReq request);
// Applies the keys the request carries; fails with "Task {} not found in project {}", and with
// the stale-record conflict of base/record_revision.h when `expected_updated_at_ms` is given and
// differs from the stored task's update time (checked under the write's lock).
base::Result<ProjectTaskDto> update_project_task(VaultManager& vault, std::string_view project_id,
                                                 std::string_view task_id,
                                                 const UpdateProjectTaskReq& request);
base::Result<bool> delete_project_task(VaultManager& vault, std::string_view project_id,
                                       std::string_view task_id);

// Tasks of every project whose source reference is exactly the trimmed `source_ref`, most
// recently changed first; a blank reference finds nothing.
base::Result<std::vector<ProjectTaskDto>> find_project_tasks_by_source_ref(
    VaultManager& vault, std::string_view source_ref);

}  // namespace varmello::vault
