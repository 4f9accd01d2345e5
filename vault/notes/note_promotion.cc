#include "vault/notes/note_promotion.h"

#include <string>

#include "base/record_revision.h"
#include "base/text.h"
#include "vault/db/sqlite.h"
#include "vault/notes/note_rows_internal.h"
#include "vault/notes/text_lines_internal.h"
#include "vault/projects/project_tasks.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

constexpr std::size_t kTitleCharacters = 80;
constexpr std::string_view kSourcePrefix = "wendolary:";

}  // namespace

std::string promoted_task_title(const NoteDto& note) {
  if (auto title = base::trim_white_space(note.title); !title.empty()) return std::string(title);
  if (!base::trim_white_space(note.body).empty()) {
    return notes_internal::first_characters(notes_internal::first_line(note.body),
                                            kTitleCharacters);
  }
  if (!note.checklist.empty()) return note.checklist.front().text;
  return "Jegyzetből létrehozott feladat";
}

base::Result<PromoteNoteResultDto> promote_note_to_task(VaultManager& vault, std::string_view id,
                                                        PromoteNoteToTaskReq request) {
  // One hold of the lock and one transaction over the read, the tasks and the link: a failure
  // anywhere leaves neither tasks in the project nor a half-linked note, and nothing can change
  // or delete the note between the read and the link.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  auto found = TRY(notes_internal::read_note(connection, id));
  if (!found) return base::Error::not_found("Note " + std::string(id) + " not found");
  const NoteDto note = std::move(*found);
  const std::string source = std::string(kSourcePrefix) + std::string(id);
  std::string status(base::trim_white_space(request.status));
  CreateProjectTaskReq main{
      .title = promoted_task_title(note),
      .board_id = request.board_id,
      .description = note.body,
      .status = status.empty() ? default_task_status() : std::move(status),
      .priority = request.priority,
      .source_ref = source,
  };
  for (const NoteChecklistItemDto& entry : note.checklist) {
    main.checklist.push_back({.id = entry.id, .text = entry.text, .done = entry.done});
  }
  for (const NoteAttachmentDto& attachment : note.attachments) {
    main.attachments.push_back(
        {.name = attachment.name, .uri = attachment.uri, .kind = attachment.kind});
  }
  ProjectTaskDto task =
      TRY(create_project_task_conn(vault, connection, request.project_id, std::move(main)));

  if (request.promote_checklist_as_subtasks) {
    for (const NoteChecklistItemDto& entry : note.checklist) {
      std::string title(base::trim_white_space(entry.text));
      if (title.empty()) continue;
      CreateProjectTaskReq sub{
          .title = std::move(title),
          .board_id = request.board_id,
          .parent_task_id = task.id,
          .status = entry.done ? "done" : "todo",
          .priority = request.priority,
          .source_ref = source + "#" + entry.id,
      };
      // A refused sub-task is left out whole (its savepoint undoes what it wrote); the main
      // task and the other sub-tasks stand.
      TRY(connection.execute_batch("SAVEPOINT promote_subtask"));
      if (create_project_task_conn(vault, connection, request.project_id, std::move(sub))) {
        TRY(connection.execute_batch("RELEASE promote_subtask"));
      } else {
        TRY(connection.execute_batch("ROLLBACK TO promote_subtask; RELEASE promote_subtask"));
      }
    }
  }

  // The link is a change like an update: its time moves past the stored one even within one
  // millisecond or under a clock set back, so a save made from the copy before the promotion
  // fails its revision check instead of passing over the link.
  const std::uint64_t now = base::next_record_revision(vault.now_ms(), note.updated_at_ms);
  TRY(connection.execute(
      "UPDATE notes SET linked_project_id=?1, linked_task_id=?2, updated_at_ms=?3 WHERE id=?4",
      request.project_id, task.id, now, id));
  auto linked = TRY(notes_internal::read_note(connection, id));
  if (!linked) return base::Error::internal("Promoted note missing");
  TRY(transaction.commit());
  return PromoteNoteResultDto{.note = std::move(*linked), .task = std::move(task)};
}

}  // namespace varmello::vault
