#pragma once
// Promoting a note to project tasks: one main task made of the note's title, body, checklist
// and attachments, optionally one sub-task per checklist entry, and the note linked to the main
// task. The read, the tasks and the link are one transaction under one hold of the database
// lock: a promotion that fails leaves the project and the note as they were.

#include <string_view>

#include "base/result.h"
#include "vault/notes/note_records.h"

namespace varmello::vault {

class VaultManager;

// The main task's title: the trimmed title, else the body's first line (at most 80
// characters), else the first checklist entry's text, else "Jegyzetből létrehozott feladat".
std::string promoted_task_title(const NoteDto& note);

// Fails with "Note {} not found", with the task store's error for the main task, or with a
// database error; nothing is changed then. A sub-task the task store refuses is left out.
base::Result<PromoteNoteResultDto> promote_note_to_task(VaultManager& vault, std::string_view id,
                                                        PromoteNoteToTaskReq request);

}  // namespace varmello::vault
