/*
 * Keeps notes as rows of one table and turns them to and from note records. Reads share one column
 * list and one mapping step, which fills blank scopes, so a listed note and a looked-up note come
 * out alike. Writes take the vault's database lock, run one statement with named values, then read
 * the row back and return that instead of the record they built. An update loads the stored note,
 * checks its revision, lays the request over it and writes it, all under one hold of the lock.
 */
#include "vault/notes/notes.h"

#include <array>
#include <string>

#include "base/ids.h"
#include "base/record_revision.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/db/row_count.h"
#include "vault/notes/note_rows_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace notes_internal {

namespace {

// The list columns and the columns added after the table's first form: a value that does not
// read keeps the field's default (an empty list or text, the scope defaults).
constexpr std::array<std::string_view, 7> kLenientNoteColumns = {
    "labels", "checklist", "attachments", "folder", "parent_note_id", "sync_scope", "share_scope"};

// Changes only the record in memory. The row keeps its blank scope until update_note, which writes
// both scopes each time, stores the filled one.
void settle_scopes(NoteDto& note) {
  if (base::trim_white_space(note.sync_scope).empty()) note.sync_scope = default_sync_scope();
  if (base::trim_white_space(note.share_scope).empty()) note.share_scope = default_share_scope();
}

}  // namespace

// The tail is pasted in as SQL, so callers pass fixed text and bind the values: "WHERE id=?1"
// gives "SELECT id, title, ... FROM notes WHERE id=?1".
std::string note_select(std::string_view tail) {
  return "SELECT " + std::string(kNoteColumns) + " FROM notes " + std::string(tail);
}

base::Result<std::optional<NoteDto>> read_note(db::Connection& connection, std::string_view id) {
  db::Statement statement = TRY(connection.prepare(note_select("WHERE id=?1")));
  TRY(statement.bind_all(id));
  auto found = TRY(db::read_first_row<NoteDto>(statement, kLenientNoteColumns));
  if (found) settle_scopes(*found);
  return found;
}

base::Result<std::vector<NoteDto>> read_readable_notes(db::Statement& statement) {
  std::vector<NoteDto> notes;
  TRY(db::visit_readable_rows<NoteDto>(
      statement,
      [&](NoteDto&& note) {
        // Must come before the move, which hands the record's strings to the list.
        settle_scopes(note);
        notes.push_back(std::move(note));
      },
      kLenientNoteColumns));
  return notes;
}

}  // namespace notes_internal

namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// The fallback is returned as given, untrimmed: " team " gives "team", while "  " gives the
// fallback.
std::string trimmed_or(std::string_view text, std::string fallback) {
  std::string value = trimmed(text);
  return value.empty() ? fallback : value;
}

// Presence decides, not content: an empty list or text that was sent replaces the stored one.
template <class T>
void apply(const std::optional<T>& value, T& stored) {
  if (value) stored = *value;
}

// For use right after a write under the same lock, where a row that isn't there is an internal
// error and not an ordinary "not found".
base::Result<NoteDto> read_back(db::Connection& connection, std::string_view id,
                                std::string_view missing) {
  auto note = TRY(notes_internal::read_note(connection, id));
  if (!note) return base::Error::internal(std::string(missing));
  return std::move(*note);
}

}  // namespace

base::Result<std::vector<NoteDto>> list_notes(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // Declared after the lock, so the statement is destroyed before the lock is released.
  db::Statement statement =
      TRY(lock.connection().prepare(notes_internal::note_select(notes_internal::kBoardOrder)));
  return notes_internal::read_readable_notes(statement);
}

base::Result<NotesSlice> list_notes_slice(VaultManager& vault, std::uint64_t offset,
                                          std::uint64_t limit) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  NotesSlice slice;
  // Counted under the same lock as the page, and over all rows, including those the page leaves
  // out. With 5 rows and a limit of 3, one unreadable row in the first page gives 2 notes and a
  // total of 5; the next page starts at offset 3, not 2.
  slice.total =
      static_cast<std::uint64_t>(TRY(lock.connection().query_int64("SELECT COUNT(*) FROM notes")));
  // The closing rowid in the order settles ties, so notes changed in the same millisecond don't
  // swap between pages.
  db::Statement statement = TRY(lock.connection().prepare(notes_internal::note_select(
      std::string(notes_internal::kBoardOrder) + " LIMIT ?1 OFFSET ?2")));
  TRY(statement.bind_all(db::row_count_value(limit), db::row_count_value(offset)));
  slice.notes = TRY(notes_internal::read_readable_notes(statement));
  return slice;
}

base::Result<std::optional<NoteDto>> read_note_by_id(db::Connection& connection,
                                                     std::string_view id) {
  return notes_internal::read_note(connection, id);
}

base::Result<NoteDto> create_note(VaultManager& vault, CreateNoteReq request) {
  std::string title = trimmed(request.title);
  // The body is trimmed only for this test and stored as sent. A checklist item with empty text
  // counts as content; labels or a color alone do not.
  if (title.empty() && base::trim_white_space(request.body).empty() && request.checklist.empty() &&
      request.attachments.empty()) {
    return base::Error::invalid("A jegyzet nem lehet teljesen üres.");
  }
  // Read once, so a new note has equal creation and update times.
  const std::uint64_t now = vault.now_ms();
  NoteDto note{
      .id = base::new_prefixed_id("note_"),
      .title = std::move(title),
      .body = std::move(request.body),
      .color = std::move(request.color),
      .pinned = request.pinned,
      .archived = false,
      .labels = std::move(request.labels),
      .checklist = std::move(request.checklist),
      .linked_project_id = trimmed(request.linked_project_id),
      .linked_task_id = trimmed(request.linked_task_id),
      .folder = trimmed(request.folder),
      .parent_note_id = trimmed(request.parent_note_id),
      .attachments = std::move(request.attachments),
      .sync_scope = trimmed_or(request.sync_scope, default_sync_scope()),
      .share_scope = trimmed_or(request.share_scope, default_share_scope()),
      .created_at_ms = now,
      .updated_at_ms = now,
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The values must stand in the order of kNoteColumns, where the two times come before the
  // folder. The literal 0 is the archived flag.
  TRY(db::execute_record(
      connection,
      "INSERT INTO notes (" + std::string(notes_internal::kNoteColumns) +
          ") VALUES (:id, :title, :body, :color, :pinned, 0, :labels_json, :checklist_json, "
          ":linked_project_id, :linked_task_id, :created_at_ms, :updated_at_ms, :folder, "
          ":parent_note_id, :attachments_json, :sync_scope, :share_scope)",
      note));
  return read_back(connection, note.id, "Created note missing");
}

base::Result<NoteDto> update_note(VaultManager& vault, std::string_view id,
                                  const UpdateNoteReq& request) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto stored = TRY(notes_internal::read_note(connection, id));
  if (!stored) return base::Error::not_found("Note " + std::string(id) + " not found");
  NoteDto note = std::move(*stored);
  // Runs before any field is changed: if the stored time is 1000 and the request expects 900, the
  // row stays untouched.
  TRY(base::check_record_revision(request.expected_updated_at_ms, note.updated_at_ms));
  apply(request.title, note.title);
  apply(request.body, note.body);
  apply(request.color, note.color);
  apply(request.pinned, note.pinned);
  apply(request.archived, note.archived);
  apply(request.labels, note.labels);
  apply(request.checklist, note.checklist);
  apply(request.attachments, note.attachments);
  // Sending a blank folder, parent or link clears it.
  if (request.folder) note.folder = trimmed(*request.folder);
  if (request.parent_note_id) note.parent_note_id = trimmed(*request.parent_note_id);
  if (request.linked_project_id) note.linked_project_id = trimmed(*request.linked_project_id);
  if (request.linked_task_id) note.linked_task_id = trimmed(*request.linked_task_id);
  // A blank scope keeps the current one, so a scope can be replaced but not cleared.
  if (request.sync_scope) note.sync_scope = trimmed_or(*request.sync_scope, note.sync_scope);
  if (request.share_scope) note.share_scope = trimmed_or(*request.share_scope, note.share_scope);
  // The update time is also the revision that the next request's expected time is compared with,
  // so the stored value is passed along with the clock.
  note.updated_at_ms = base::next_record_revision(vault.now_ms(), note.updated_at_ms);
  // A list the request leaves out keeps its stored text: a text that does not read (written by
  // another version, or damaged) reads as an empty list, and writing that back would wipe the
  // labels, checklist or attachments it holds when only the title or a flag was changed.
  std::string lists;
  // Each fragment ends in a comma and space to fit between "archived=:archived, " and
  // "folder=:folder"; with no lists sent the statement still joins correctly.
  if (request.labels) lists += "labels_json=:labels_json, ";
  if (request.checklist) lists += "checklist_json=:checklist_json, ";
  if (request.attachments) lists += "attachments_json=:attachments_json, ";
  TRY(db::execute_record(
      connection,
      "UPDATE notes SET title=:title, body=:body, color=:color, pinned=:pinned, "
      "archived=:archived, " + lists +
          "folder=:folder, parent_note_id=:parent_note_id, linked_project_id=:linked_project_id, "
          "linked_task_id=:linked_task_id, sync_scope=:sync_scope, share_scope=:share_scope, "
          "updated_at_ms=:updated_at_ms WHERE id=:id",
      note));
  return read_back(connection, note.id, "Updated note missing");
}

base::Result<bool> delete_note(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM notes WHERE id=?1", id));
  // Read under the same lock, since the count belongs to the connection's latest change. An
  // unknown id gives false, not an error as in update_note.
  return lock.connection().changes() > 0;
}

}  // namespace varmello::vault
