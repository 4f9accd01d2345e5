/*
 * Stores, changes, removes and finds the folder links and tasks of a project. The functions that
 * take only the vault lock the database themselves; the two creating ones also open a transaction,
 * pass the work to their _conn variant and commit, so the same insert can join a larger
 * transaction of another caller. An update reads the row, checks its revision, merges the request
 * and writes it back under one lock. Changes to folder links also mark the kept folder list stale,
 * while task changes leave it alone.
 */
#include "vault/projects/project_tasks.h"

#include <array>

#include "base/ids.h"
#include "base/json.h"
#include "base/record_revision.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/projects/project_folder_roots.h"
#include "vault/projects/project_rows_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace projects_internal {

base::Result<std::vector<ProjectTaskDto>> read_task_rows(db::Statement& statement) {
  // These are field names of the record, not column names such as checklist_json. A bad value in
  // one of them must not make the whole task list unreadable.
  constexpr std::array<std::string_view, 3> kLenient = {"checklist", "attachments",
                                                        "parent_task_id"};
  return db::read_all_rows<ProjectTaskDto>(statement, kLenient);
}

base::Result<std::string> first_stored_board_id(db::Connection& connection,
                                                std::string_view project_id) {
  db::Statement statement = TRY(connection.prepare("SELECT boards_json FROM projects WHERE id=?1"));
  TRY(statement.bind_all(project_id));
  // An unknown project also gives "default" and no error, so a caller that needs the project to
  // exist checks that first.
  if (!TRY(statement.step())) return default_board_id();
  // The error is dropped here instead of passed on with TRY, because an unreadable column has a
  // usable answer.
  auto text = statement.column_text(0);
  if (!text) return default_board_id();
  // Boards are not filtered by is_usable_board: a stored [{"id":"s","name":""}] still gives "s".
  auto boards = base::json::read_json<std::vector<KanbanBoardDto>>(*text);
  if (!boards || boards->empty()) return default_board_id();
  return boards->front().id;
}

// An id that matches no project updates no row, so callers first make sure that the project or its
// task exists.
base::Result<void> touch_project(db::Connection& connection, std::string_view project_id,
                                 std::uint64_t now_ms) {
  return connection.execute("UPDATE projects SET updated_at_ms=?1 WHERE id=?2", now_ms, project_id);
}

}  // namespace projects_internal

namespace {

using projects_internal::kTaskColumns;

// Returns its own copy, so the result can be moved into a record and outlive the request text.
std::string task_trimmed(std::string_view text) {
  return std::string(base::trim_white_space(text));
}

base::Result<void> require_project(db::Connection& connection, std::string_view project_id) {
  // COUNT(*) gives one row even when nothing matches, so zero is the sign of a missing project.
  if (TRY(connection.query_int64("SELECT COUNT(*) FROM projects WHERE id=?1", project_id)) == 0) {
    return base::Error::not_found("Project " + std::string(project_id) + " not found");
  }
  return base::ok();
}

// A folder link or task of the project: true when a row was removed.
base::Result<bool> delete_project_row(VaultManager& vault, std::string_view sql,
                                      std::string_view project_id, std::string_view id) {
  // The statement must take the project id as ?1 and the row id as ?2. With both in its condition,
  // an id that belongs to another project removes nothing and gives false.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute(sql, project_id, id));
  // The count belongs to the latest statement on this connection, so it is read before the lock is
  // released.
  return lock.connection().changes() > 0;
}

// A present but empty value overwrites the stored one, which is how a description or due date is
// cleared. Title and board id do not go through here because a blank must not replace them.
template <class T>
void apply_task_change(const std::optional<T>& value, T& stored) {
  if (value) stored = *value;
}

}  // namespace

base::Result<ProjectFolderDto> add_project_folder(VaultManager& vault, std::string_view project_id,
                                                  AddProjectFolderReq request) {
  // Refuses a blank location before waiting for the lock; the _conn variant repeats the test for
  // callers that reach it directly.
  if (task_trimmed(request.uri).empty()) return base::Error::invalid("Folder URI cannot be empty");
  // Declared before the transaction so that it is destroyed after it: the transaction ends while
  // the lock is still held.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // The link and the project's update time go together: a refused answer stores no link.
  db::Transaction transaction = TRY(db::Transaction::begin(lock.connection()));
  auto folder =
      TRY(add_project_folder_conn(vault, lock.connection(), project_id, std::move(request)));
  TRY(transaction.commit());
  return folder;
}

// Neither locks nor commits. The caller holds the database lock and an open transaction, since the
// insert and the project's new time are two statements that must stand or fall together.
base::Result<ProjectFolderDto> add_project_folder_conn(VaultManager& vault,
                                                       db::Connection& connection,
                                                       std::string_view project_id,
                                                       AddProjectFolderReq request) {
  std::string uri = task_trimmed(request.uri);
  if (uri.empty()) return base::Error::invalid("Folder URI cannot be empty");
  std::string label = task_trimmed(request.label);
  // A blank label takes the trimmed location: label " " with uri " /srv/a " stores "/srv/a" in
  // both. This copies uri, so it has to come before uri is moved into the record.
  if (label.empty()) label = uri;
  TRY(require_project(connection, project_id));
  ProjectFolderDto folder{
      .id = base::new_prefixed_id("pf_"),
      .project_id = std::string(project_id),
      .label = std::move(label),
      .uri = std::move(uri),
      .kind = std::move(request.kind),
      .drive_id = std::move(request.drive_id),
      .machine_name = std::move(request.machine_name),
      .created_at_ms = vault.now_ms(),
  };
  TRY(db::execute_record(connection,
                         "INSERT INTO project_folders (id, project_id, label, uri, kind, "
                         "drive_id, machine_name, created_at_ms) VALUES (:id, :project_id, "
                         ":label, :uri, :kind, :drive_id, :machine_name, :created_at_ms)",
                         folder));
  // Marked under the caller's database lock: a reader of the folder list waits for the commit.
  project_folders_changed(vault);
  // Reuses the link's creation time, so the clock is read once and both rows carry the same time.
  TRY(projects_internal::touch_project(connection, project_id, folder.created_at_ms));
  return folder;
}

base::Result<bool> delete_project_folder(VaultManager& vault, std::string_view project_id,
                                         std::string_view folder_id) {
  // The result is held without TRY so that the list is marked stale even after a failure; a
  // needless mark costs only one more read of the rows.
  auto removed = delete_project_row(
      vault, "DELETE FROM project_folders WHERE project_id=?1 AND id=?2", project_id, folder_id);
  // Must follow the delete. If the mark came first, a reader could take the new generation, read
  // the rows before the delete and keep the removed folder as current.
  project_folders_changed(vault);
  return removed;
}

base::Result<ProjectTaskDto> create_project_task(VaultManager& vault, std::string_view project_id,
                                                 CreateProjectTaskReq request) {
  if (task_trimmed(request.title).empty())
    return base::Error::invalid("Task title cannot be empty");
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // The task and the project's update time go together: a refused answer stores no task, so
  // trying again does not make a second one.
  db::Transaction transaction = TRY(db::Transaction::begin(lock.connection()));
  auto task =
      TRY(create_project_task_conn(vault, lock.connection(), project_id, std::move(request)));
  TRY(transaction.commit());
  return task;
}

// Works like add_project_folder_conn: the caller supplies the lock, the transaction and the
// commit. The title is tested again because this can be called without create_project_task.
base::Result<ProjectTaskDto> create_project_task_conn(VaultManager& vault,
                                                      db::Connection& connection,
                                                      std::string_view project_id,
                                                      CreateProjectTaskReq request) {
  std::string title = task_trimmed(request.title);
  if (title.empty()) return base::Error::invalid("Task title cannot be empty");
  TRY(require_project(connection, project_id));
  // One clock reading serves the task's creation time, its update time and the project's update
  // time.
  const std::uint64_t now = vault.now_ms();
  std::string board = task_trimmed(request.board_id);
  // Only a blank board id is looked up, after require_project has ruled out a missing project. A
  // "default" from here therefore comes from the stored list itself or from one that is missing,
  // unreadable or empty.
  if (board.empty()) board = TRY(projects_internal::first_stored_board_id(connection, project_id));
  ProjectTaskDto task{
      .id = base::new_prefixed_id("tsk_"),
      .project_id = std::string(project_id),
      .board_id = std::move(board),
      .parent_task_id = task_trimmed(request.parent_task_id),
      .title = std::move(title),
      .description = std::move(request.description),
      .status = std::move(request.status),
      .priority = std::move(request.priority),
      .assignee = std::move(request.assignee),
      .due_date = std::move(request.due_date),
      .folder_uri = std::move(request.folder_uri),
      .checklist = std::move(request.checklist),
      .attachments = std::move(request.attachments),
      .source_ref = std::move(request.source_ref),
      .created_at_ms = now,
      .updated_at_ms = now,
  };
  // The values must follow the order of kTaskColumns, which supplies the column list; a column
  // added there needs its parameter at the same place here.
  TRY(db::execute_record(
      connection,
      "INSERT INTO project_tasks (" + std::string(kTaskColumns) +
          ") VALUES (:id, :project_id, :board_id, :parent_task_id, :title, :description, "
          ":status, :priority, :assignee, :due_date, :folder_uri, :checklist_json, "
          ":attachments_json, :source_ref, :created_at_ms, :updated_at_ms)",
      task));
  TRY(projects_internal::touch_project(connection, project_id, now));
  return task;
}

base::Result<ProjectTaskDto> update_project_task(VaultManager& vault, std::string_view project_id,
                                                 std::string_view task_id,
                                                 const UpdateProjectTaskReq& request) {
  // Held until the function returns, so no other holder of the lock can change the task between
  // the revision check and the write.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // Both ids are in the condition, so a task that exists under another project is answered as not
  // found.
  db::Statement statement = TRY(connection.prepare(
      "SELECT " + std::string(kTaskColumns) + " FROM project_tasks WHERE project_id=?1 AND id=?2"));
  TRY(statement.bind_all(project_id, task_id));
  auto rows = TRY(projects_internal::read_task_rows(statement));
  if (rows.empty()) {
    return base::Error::not_found("Task " + std::string(task_id) + " not found in project " +
                                  std::string(project_id));
  }
  ProjectTaskDto task = std::move(rows.front());
  // Comes before the merge and the write: a request that expects 100 while the row holds 105 is
  // refused with nothing changed.
  TRY(base::check_record_revision(request.expected_updated_at_ms, task.updated_at_ms));
  // Takes the stored time as well as the clock, because this value is the revision that the next
  // update is checked against.
  const std::uint64_t now = base::next_record_revision(vault.now_ms(), task.updated_at_ms);
  // A blank title is ignored, not refused: " " sent for a task titled "Plan" leaves "Plan". The
  // board id below follows the same rule.
  if (request.title) {
    std::string title = task_trimmed(*request.title);
    if (!title.empty()) task.title = std::move(title);
  }
  if (request.board_id) {
    std::string board = task_trimmed(*request.board_id);
    if (!board.empty()) task.board_id = std::move(board);
  }
  // Here a blank is stored as an empty string, so a request can detach the task from its parent.
  if (request.parent_task_id) task.parent_task_id = task_trimmed(*request.parent_task_id);
  apply_task_change(request.description, task.description);
  apply_task_change(request.status, task.status);
  apply_task_change(request.priority, task.priority);
  apply_task_change(request.assignee, task.assignee);
  apply_task_change(request.due_date, task.due_date);
  apply_task_change(request.folder_uri, task.folder_uri);
  apply_task_change(request.source_ref, task.source_ref);
  apply_task_change(request.checklist, task.checklist);
  apply_task_change(request.attachments, task.attachments);
  task.updated_at_ms = now;
  // A list the request leaves out keeps its stored text: a text that does not read (written by
  // another version, or damaged) reads as an empty list, and writing that back would wipe the
  // checklist or the attachment links it holds when only the column or the title was changed.
  std::string lists;
  // Each fragment ends with a comma and a space because source_ref always follows it. With only a
  // checklist sent, the statement runs from folder_uri to checklist_json to source_ref, and
  // attachments_json is not named.
  if (request.checklist) lists += "checklist_json=:checklist_json, ";
  if (request.attachments) lists += "attachments_json=:attachments_json, ";
  // The change and the project's update time go together: a refused answer changes nothing.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  TRY(db::execute_record(
      connection,
      "UPDATE project_tasks SET board_id=:board_id, parent_task_id=:parent_task_id, "
      "title=:title, description=:description, status=:status, priority=:priority, "
      "assignee=:assignee, due_date=:due_date, folder_uri=:folder_uri, " +
          lists +
          "source_ref=:source_ref, updated_at_ms=:updated_at_ms "
          "WHERE project_id=:project_id AND id=:id",
      task));
  TRY(projects_internal::touch_project(connection, project_id, now));
  TRY(transaction.commit());
  return task;
}

// Needs no mark on the folder list, which is built from folder links and projects alone.
base::Result<bool> delete_project_task(VaultManager& vault, std::string_view project_id,
                                       std::string_view task_id) {
  return delete_project_row(vault, "DELETE FROM project_tasks WHERE project_id=?1 AND id=?2",
                            project_id, task_id);
}

base::Result<std::vector<ProjectTaskDto>> find_project_tasks_by_source_ref(
    VaultManager& vault, std::string_view source_ref) {
  const std::string reference = task_trimmed(source_ref);
  // Tasks made without a source hold an empty source_ref, so searching for an empty one would
  // return all of those.
  if (reference.empty()) return std::vector<ProjectTaskDto>();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // The latest change comes first and rowid settles ties: update times 5, 9, 5 in rows 1, 2, 3
  // come back as rows 2, 1, 3.
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT " + std::string(kTaskColumns) +
      " FROM project_tasks WHERE source_ref=?1 ORDER BY updated_at_ms DESC, rowid"));
  TRY(statement.bind_all(reference));
  return projects_internal::read_task_rows(statement);
}

}  // namespace varmello::vault
