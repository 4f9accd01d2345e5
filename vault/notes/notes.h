#pragma once
// The note store over the `notes` table: listing, lookup, creation, update and deletion. Every
// operation but `read_note_by_id` takes the database lock and holds it to its end; a write reads
// its note back under the same hold.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/db/sqlite.h"
#include "vault/notes/note_records.h"

namespace varmello::vault {

class VaultManager;

// Every note: not archived first, then pinned first, then the most recently changed first. A
// row that does not read is left out.
base::Result<std::vector<NoteDto>> list_notes(VaultManager& vault);

// `limit` notes from `offset` in the same order (a row that does not read is left out of the
// page), with the number of stored notes.
struct NotesSlice {
  std::vector<NoteDto> notes;
  std::uint64_t total = 0;
};
base::Result<NotesSlice> list_notes_slice(VaultManager& vault, std::uint64_t offset,
                                          std::uint64_t limit);

// The note `id` (matched exactly) on a connection the caller has locked; nothing when there is
// none, an error for a row that does not read.
base::Result<std::optional<NoteDto>> read_note_by_id(db::Connection& connection,
                                                     std::string_view id);

// Fails with "A jegyzet nem lehet teljesen üres." (before the lock) when title and body are
// blank and both lists are empty.
base::Result<NoteDto> create_note(VaultManager& vault, CreateNoteReq request);
// Applies the keys the request carries; fails with "Note {} not found", and with the stale-record
// conflict of base/record_revision.h when `expected_updated_at_ms` is given and differs.
base::Result<NoteDto> update_note(VaultManager& vault, std::string_view id,
                                  const UpdateNoteReq& request);
base::Result<bool> delete_note(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
