#pragma once
// Promoting a note to project tasks: one main task made of the note's title, body, checklist
// and attachments, optionally one sub-task per checklist entry, and the note linked to the main
// task. The task store takes the database lock itself, so the promotion holds it only for the
// first read and for the link update with its read-back; no transaction spans the steps.

#include <string_view>

#include "base/result.h"
#include "vault/notes/note_records.h"

namespace varmello::vault {

class VaultManager;

// The main task's title: the trimmed title, else the body's first line (at most 80
// characters), else the first checklist entry's text, else "Jegyzetből létrehozott feladat".
std::string promoted_task_title(const NoteDto& note);

// Fails with "Note {} not found", with the task store's error for the main task (then nothing
// changed), or with "Promoted note missing" when the note went away meanwhile (the tasks stay).
// A sub-task the task store refuses is left out.
base::Result<PromoteNoteResultDto> promote_note_to_task(VaultManager& vault, std::string_view id,
                                                        PromoteNoteToTaskReq request);

}  // namespace varmello::vault
