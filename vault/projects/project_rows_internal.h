#pragma once
// The row mapping shared by the project store and the task store.

#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/db/sqlite.h"
#include "vault/projects/project_records.h"

namespace varmello::vault::projects_internal {

// Every column of a task row, in the table's order.
inline constexpr std::string_view kTaskColumns =
    "id, project_id, board_id, parent_task_id, title, description, status, priority, assignee, "
    "due_date, folder_uri, checklist_json, attachments_json, source_ref, created_at_ms, "
    "updated_at_ms";

// The task rows of `statement`: checklists and attachment lists that do not read give empty
// lists; any other unreadable column fails.
base::Result<std::vector<ProjectTaskDto>> read_task_rows(db::Statement& statement);

// The id of the first board stored for the project, exactly as stored; "default" when the
// stored list is missing, unreadable or empty.
base::Result<std::string> first_stored_board_id(db::Connection& connection,
                                                std::string_view project_id);

// Raises the project's update time.
base::Result<void> touch_project(db::Connection& connection, std::string_view project_id,
                                 std::uint64_t now_ms);

}  // namespace varmello::vault::projects_internal
