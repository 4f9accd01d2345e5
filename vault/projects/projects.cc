/*
 * Keeps projects as table rows and builds each returned record from the project row, its folder
 * rows and its task rows. All full reads go through read_project, which also fills in missing
 * boards in the record it returns. Creating and updating write one record and then read it back,
 * so the caller gets what a later read would show. The functions that take a vault lock the
 * database first and hold the lock until they return; those that take a connection rely on the
 * caller's lock.
 */
#include "vault/projects/projects.h"

#include <array>

#include "base/ids.h"
#include "base/json.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/db/row_count.h"
#include "vault/projects/kanban_boards.h"
#include "vault/projects/project_folder_roots.h"
#include "vault/projects/project_rows_internal.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Folders and tasks are not columns here; read_project fills them from their own tables.
constexpr std::string_view kProjectColumns =
    "id, name, description, status, color, tags_json, owner_email, client_name, owner_name, "
    "start_date, due_date, budget, priority, repository_url, members_json, parent_id, "
    "department, boards_json, created_at_ms, updated_at_ms";

// The JSON columns of a project row: a text that does not read leaves the list empty.
constexpr std::array<std::string_view, 3> kLenientProjectColumns = {"tags", "members", "boards"};

// Bounds the walk up the parents, so that it ends even when stored rows already form a loop that
// does not contain the project being checked.
constexpr std::size_t kParentWalkLimit = 64;

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Writes the fields of a request and the update time. A list the request leaves out keeps its
// stored text: a text that does not read (written by another version, or damaged) reads as an
// empty list or as the built-in board, and writing that back would wipe the tags, the members or
// the boards it holds when only the name or a date was changed.
std::string update_sql(const UpdateProjectReq& request) {
  // Each piece ends in a comma and a space so that it fits in front of "parent_id". With only tags
  // carried, the text reads "repository_url=:repository_url, tags_json=:tags_json,
  // parent_id=:parent_id". Only fixed column names are joined in; the values stay parameters.
  std::string lists;
  if (request.tags) lists += "tags_json=:tags_json, ";
  if (request.members) lists += "members_json=:members_json, ";
  if (request.boards) lists += "boards_json=:boards_json, ";
  return "UPDATE projects SET name=:name, description=:description, status=:status, "
         "color=:color, owner_email=:owner_email, client_name=:client_name, "
         "owner_name=:owner_name, start_date=:start_date, due_date=:due_date, budget=:budget, "
         "priority=:priority, repository_url=:repository_url, " +
         lists +
         "parent_id=:parent_id, department=:department, updated_at_ms=:updated_at_ms "
         "WHERE id=:id";
}

// A new column has to be added to both lists here, to kProjectColumns and to update_sql; otherwise
// it is not stored, not read back or not changed by an update.
constexpr std::string_view kInsertSql =
    "INSERT INTO projects (id, name, description, status, color, tags_json, owner_email, "
    "client_name, owner_name, start_date, due_date, budget, priority, repository_url, "
    "members_json, parent_id, department, boards_json, created_at_ms, updated_at_ms) VALUES "
    "(:id, :name, :description, :status, :color, :tags_json, :owner_email, :client_name, "
    ":owner_name, :start_date, :due_date, :budget, :priority, :repository_url, :members_json, "
    ":parent_id, :department, :boards_json, :created_at_ms, :updated_at_ms)";

// An absent value keeps the stored one. A present but empty value overwrites it, which is how a
// caller clears a field.
template <class T>
void apply(std::optional<T> const& value, T& stored) {
  if (value) stored = *value;
}

}  // namespace

namespace {

// Counts tasks within one project, in the order read_project sorts them: offset 20 with limit 10
// gives the 21st to the 30th task.
struct TaskWindow {
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};

// The project with all its tasks, or with the window's part of them.
base::Result<std::optional<ProjectDto>> read_project(db::Connection& connection,
                                                     std::string_view id,
                                                     std::optional<TaskWindow> window) {
  db::Statement statement = TRY(
      connection.prepare("SELECT " + std::string(kProjectColumns) + " FROM projects WHERE id=?1"));
  TRY(statement.bind_all(id));
  auto found = TRY(db::read_first_row<ProjectDto>(statement, kLenientProjectColumns));
  // An unknown id is an empty result, not an error; update_project turns it into "not found",
  // while the lists skip it.
  if (!found) return std::optional<ProjectDto>();
  ProjectDto project = std::move(*found);
  // Has to come before front() below, which needs at least one board. The replacement exists only
  // in the returned record; the stored text is not touched.
  project.boards = sanitize_boards_or_default(std::move(project.boards));
  // The reference stays valid because the boards are not changed again before its last use in the
  // task loop.
  const std::string& first_board = project.boards.front().id;

  // The rowid settles the order of links created in the same millisecond.
  project.folders = TRY(db::query_records<ProjectFolderDto>(
      connection,
      "SELECT id, project_id, label, uri, kind, drive_id, machine_name, created_at_ms "
      "FROM project_folders WHERE project_id=?1 ORDER BY created_at_ms ASC, rowid ASC",
      id));

  // The rowid gives tasks with equal update times a fixed order. Without it, a task could show up
  // on two pages or on none.
  std::string sql = "SELECT " + std::string(projects_internal::kTaskColumns) +
                    " FROM project_tasks WHERE project_id=?1 ORDER BY updated_at_ms DESC, rowid";
  if (window) sql += " LIMIT ?2 OFFSET ?3";
  db::Statement tasks = TRY(connection.prepare(sql));
  if (window) {
    TRY(tasks.bind_all(id, db::row_count_value(window->limit),
                       db::row_count_value(window->offset)));
  } else {
    TRY(tasks.bind_all(id));
  }
  project.tasks = TRY(projects_internal::read_task_rows(tasks));
  // A blank board id is filled in only in the returned record. The row stays blank, so the task
  // follows whichever board is first at the next read.
  for (ProjectTaskDto& task : project.tasks) {
    if (base::trim_white_space(task.board_id).empty()) task.board_id = first_board;
  }
  return std::optional<ProjectDto>(std::move(project));
}

}  // namespace

base::Result<std::optional<ProjectDto>> read_project_by_id(db::Connection& connection,
                                                           std::string_view id) {
  return read_project(connection, id, std::nullopt);
}

// The checks run in order: blank, the project itself, existence, then the walk upwards. Example: A
// lies under B and B under C. Giving C the parent A reads A's parent B, then B's parent C, which
// is the project itself, so the change is refused.
base::Result<void> validate_project_parent(db::Connection& connection,
                                           std::optional<std::string_view> own_id,
                                           std::string_view parent_id) {
  const std::string parent = trimmed(parent_id);
  if (parent.empty()) return base::ok();
  // The walk would miss this case: it compares only the parents it reads, and a top-level project
  // has none, so it would be accepted as its own parent.
  if (own_id && parent == *own_id) {
    return base::Error::invalid("A projekt nem lehet saját maga alprojektje.");
  }
  if (TRY(connection.query_int64("SELECT COUNT(*) FROM projects WHERE id=?1", parent)) == 0) {
    return base::Error::invalid("Parent project " + parent + " not found");
  }
  // Without an own id the project is not stored yet, so no row can name it as a parent and no loop
  // can close.
  if (!own_id) return base::ok();
  // A chain that has not reached its top after the last step is refused as a loop: accepting it
  // let a longer chain close into a loop, and a loop of projects has no top project, so the
  // project tree showed none of them.
  const auto cycle = [] {
    return base::Error::invalid("Ciklikus alprojekt hierarchia nem engedélyezett.");
  };
  std::string current = parent;
  db::Statement statement = TRY(connection.prepare("SELECT parent_id FROM projects WHERE id=?1"));
  // The first step reads the row of the new parent itself. A chain of 64 projects from there to
  // the top still passes; one of 65 is refused.
  for (std::size_t step = 0; step < kParentWalkLimit; ++step) {
    // SQLite does not accept new values on a statement that has been stepped and not reset.
    TRY(statement.reset());
    TRY(statement.bind_all(current));
    // A parent id whose project no longer exists ends the chain, as a top-level project does.
    if (!TRY(statement.step())) return base::ok();
    std::string next = TRY(statement.column_text(0));
    if (next.empty()) return base::ok();
    if (next == *own_id) return cycle();
    current = std::move(next);
  }
  return cycle();
}

base::Result<std::vector<ProjectDto>> list_projects(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The ids are collected first, and the inner block ends their statement before the queries for
  // each project run on the same connection.
  std::vector<std::string> ids;
  {
    db::Statement statement =
        TRY(connection.prepare("SELECT id FROM projects ORDER BY updated_at_ms DESC, rowid DESC"));
    while (TRY(statement.step())) ids.push_back(TRY(statement.column_text(0)));
  }
  std::vector<ProjectDto> projects;
  projects.reserve(ids.size());
  for (const std::string& id : ids) {
    auto project = TRY(read_project_by_id(connection, id));
    if (project) projects.push_back(std::move(*project));
  }
  return projects;
}

// The window applies to each project separately. With offset 3 and limit 10, a project of 5 tasks
// gives 2 tasks and a total of 5.
base::Result<std::vector<ProjectTasksPage>> list_projects_tasks_page(VaultManager& vault,
                                                                     std::uint64_t offset,
                                                                     std::uint64_t limit) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  std::vector<std::string> ids;
  {
    db::Statement statement =
        TRY(connection.prepare("SELECT id FROM projects ORDER BY updated_at_ms DESC, rowid DESC"));
    while (TRY(statement.step())) ids.push_back(TRY(statement.column_text(0)));
  }
  std::vector<ProjectTasksPage> pages;
  pages.reserve(ids.size());
  for (const std::string& id : ids) {
    auto project = TRY(read_project(connection, id, TaskWindow{.offset = offset, .limit = limit}));
    if (!project) continue;
    // Counted apart because the window hides the other tasks; both reads happen under one lock, so
    // the page and the total agree.
    const auto total =
        TRY(connection.query_int64("SELECT COUNT(*) FROM project_tasks WHERE project_id=?1", id));
    pages.push_back(
        {.project = std::move(*project), .tasks_total = static_cast<std::uint64_t>(total)});
  }
  return pages;
}

base::Result<std::optional<ProjectDto>> get_project(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return read_project_by_id(lock.connection(), id);
}

base::Result<ProjectDto> create_project(VaultManager& vault, CreateProjectReq request) {
  // Refuses a blank name before the account is read or the lock taken. create_project_conn checks
  // again because other callers reach it directly.
  if (trimmed(request.name).empty()) return base::Error::invalid("Project name cannot be empty");
  if (trimmed(request.owner_email).empty()) {
    request.owner_email = get_quendrial_auth(vault).account_email;
  }
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return create_project_conn(vault, lock.connection(), std::move(request));
}

base::Result<ProjectDto> create_project_conn(VaultManager& vault, db::Connection& connection,
                                             CreateProjectReq request) {
  const std::string name = trimmed(request.name);
  if (name.empty()) return base::Error::invalid("Project name cannot be empty");
  // Read once, so that a new project has equal creation and update times.
  const std::uint64_t now = vault.now_ms();
  std::string owner_email = trimmed(request.owner_email);

  // The fields are moved out of the request, which must not be read after this point.
  ProjectDto row{
      .id = base::new_prefixed_id("prj_"),
      .name = name,
      .description = std::move(request.description),
      .status = std::move(request.status),
      .color = std::move(request.color),
      .tags = std::move(request.tags),
      .owner_email = std::move(owner_email),
      .client_name = std::move(request.client_name),
      .owner_name = std::move(request.owner_name),
      .start_date = std::move(request.start_date),
      .due_date = std::move(request.due_date),
      .budget = std::move(request.budget),
      .priority = std::move(request.priority),
      .repository_url = std::move(request.repository_url),
      .members = std::move(request.members),
      .parent_id = trimmed(request.parent_id),
      .department = trimmed(request.department),
      .boards = sanitize_boards_or_default(std::move(request.boards)),
      .created_at_ms = now,
      .updated_at_ms = now,
      .folders = {},
      .tasks = {},
  };

  // Runs before the insert, so a refused parent leaves no row behind.
  TRY(validate_project_parent(connection, std::nullopt, row.parent_id));
  TRY(db::execute_record(connection, kInsertSql, row));
  auto stored = TRY(read_project_by_id(connection, row.id));
  if (!stored) return base::Error::internal("Created project missing");
  return std::move(*stored);
}

// Reads the whole record, changes the carried fields and writes it back under a single lock, so no
// other holder of the lock can write in between.
base::Result<ProjectDto> update_project(VaultManager& vault, std::string_view id,
                                        const UpdateProjectReq& request) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto current = TRY(read_project_by_id(connection, id));
  if (!current) return base::Error::not_found("Project " + std::string(id) + " not found");
  ProjectDto project = std::move(*current);

  if (request.name) {
    std::string name = trimmed(*request.name);
    // A blank name keeps the old one here, whereas creating a project refuses it.
    if (!name.empty()) project.name = std::move(name);
  }
  apply(request.description, project.description);
  apply(request.status, project.status);
  apply(request.color, project.color);
  apply(request.tags, project.tags);
  // Taken as given: a blank value clears the address and is not replaced by the account's, as
  // create_project would do.
  apply(request.owner_email, project.owner_email);
  apply(request.client_name, project.client_name);
  apply(request.owner_name, project.owner_name);
  apply(request.start_date, project.start_date);
  apply(request.due_date, project.due_date);
  apply(request.budget, project.budget);
  apply(request.priority, project.priority);
  apply(request.repository_url, project.repository_url);
  apply(request.members, project.members);
  if (request.parent_id) {
    // Only a new parent is walked: the project sheet sends the parent with every save, and the
    // parent the project already has closes no new loop, however deep the project lies.
    std::string parent = trimmed(*request.parent_id);
    if (parent != project.parent_id) TRY(validate_project_parent(connection, id, parent));
    // A blank parent makes this a top-level project.
    project.parent_id = std::move(parent);
  }
  if (request.department) project.department = trimmed(*request.department);
  if (request.boards) {
    std::vector<KanbanBoardDto> boards = *request.boards;
    // Unusable boards are dropped without an error as long as one usable board remains. The
    // built-in board is not put in their place; an empty rest is refused before anything is
    // written.
    std::erase_if(boards, [](const KanbanBoardDto& board) { return !is_usable_board(board); });
    if (boards.empty()) {
      return base::Error::invalid("At least one Kanban board with one column is required");
    }
    project.boards = std::move(boards);
  }
  // Raised even when the request carries no field at all.
  project.updated_at_ms = vault.now_ms();
  TRY(db::execute_record(connection, update_sql(request), project));
  auto stored = TRY(read_project_by_id(connection, id));
  if (!stored) return base::Error::internal("Updated project missing");
  return std::move(*stored);
}

base::Result<bool> delete_project(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // One transaction: a failure half-way leaves the project with all its folders and tasks.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  // Stays empty when the project is unknown or at the top level; the sub-projects then become
  // top-level projects.
  std::string parent;
  {
    db::Statement statement = TRY(connection.prepare("SELECT parent_id FROM projects WHERE id=?1"));
    TRY(statement.bind_all(id));
    if (TRY(statement.step())) parent = TRY(statement.column_text(0));
  }
  // Example: with C under B and B under A, deleting B puts C under A. B's parent has to be read
  // before its row is deleted.
  TRY(connection.execute("UPDATE projects SET parent_id=?1 WHERE parent_id=?2", parent, id));
  TRY(connection.execute("DELETE FROM project_folders WHERE project_id=?1", id));
  TRY(connection.execute("DELETE FROM project_tasks WHERE project_id=?1", id));
  TRY(connection.execute("DELETE FROM projects WHERE id=?1", id));
  // changes() reports the last statement that changed rows, so it has to be read right after the
  // delete from projects, with no other write in between.
  const bool removed = connection.changes() > 0;
  TRY(transaction.commit());
  // Called only after the commit has succeeded, still under the lock, and also when no project row
  // was removed.
  project_folders_changed(vault);
  return removed;
}

}  // namespace varmello::vault
