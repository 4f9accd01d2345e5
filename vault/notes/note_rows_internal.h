#pragma once
// The row mapping shared by the note store and the promotion.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/db/sqlite.h"
#include "vault/notes/note_records.h"

namespace varmello::vault::notes_internal {

// Every column of a note row, in the table's order.
inline constexpr std::string_view kNoteColumns =
    "id, title, body, color, pinned, archived, labels_json, checklist_json, linked_project_id, "
    "linked_task_id, created_at_ms, updated_at_ms, folder, parent_note_id, attachments_json, "
    "sync_scope, share_scope";

// The board's order: not archived first, then pinned first, then the most recently changed
// first. The schema's index on (archived, pinned, updated_at_ms) holds the rows in this order, so
// that a page is read from it instead of sorting every note.
inline constexpr std::string_view kBoardOrder =
    "ORDER BY archived ASC, pinned DESC, updated_at_ms DESC, rowid";

// "SELECT <every column> FROM notes <tail>".
std::string note_select(std::string_view tail);

// The note `id`; nothing when there is none. Lists that do not read are empty, blank scopes
// read as "default" and "private".
base::Result<std::optional<NoteDto>> read_note(db::Connection& connection, std::string_view id);

// Every row of `statement` that reads as a note; a failing step is the list's error.
base::Result<std::vector<NoteDto>> read_readable_notes(db::Statement& statement);

}  // namespace varmello::vault::notes_internal
