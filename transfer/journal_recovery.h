#pragma once
// Opening the transfer journal when "transfers.db" is damaged. Unfinished jobs live in that
// file; one that does not read must neither hide the jobs nor be written over. When the file
// does not read as a database (its header, its schema or a page of the jobs is damaged), it is
// renamed beside itself to "transfers.db.corrupt-<unix ms>" with its "-wal" and "-shm", a fresh
// journal is made, and every row of the set-aside copy that still reads is copied into it (rows
// on damaged pages are passed over). The set-aside file is never changed; the user keeps it. A
// failure that is not damage (a lock, a read error, a full disk) stays an error: the file is
// left as it is; so does a file that does not read because a newer SQLite than this program's
// wrote it (a newer version's journal, its header says so). The set-aside is noted beside the
// journal (base/set_aside_note.h) until the fresh journal holds the rows: a recovery that fails on
// the way (rows that cannot be written, a full disk) is the open's error, and the next open takes
// it up again.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "transfer/journal.h"

namespace varmello::transfer {

struct JournalRecovery {
  std::filesystem::path file;       // the journal's own path
  std::filesystem::path set_aside;  // where the damaged file now is
  std::string reason;               // why it did not read
  std::uint64_t jobs_recovered = 0;
  std::uint64_t audit_rows_recovered = 0;
};

struct OpenedJournal {
  std::shared_ptr<JournalDb> journal;
  std::vector<ReloadedJob> unfinished;
  std::optional<JournalRecovery> recovery;  // set when a damaged file was replaced
};

// Opens the journal in `folder` and loads its unfinished jobs, replacing a damaged file as
// described above. Errors: JournalDb::open's and load_unfinished_jobs' for what is not damage,
// the refusal of a newer version's journal, or the failure to set the damaged file aside (it is
// then left untouched).
base::Result<OpenedJournal> open_journal_recovering(const std::filesystem::path& folder);

// Why the SQLite file at `file` does not read (a damaged header, schema or page), found with a
// read-only connection; none when it reads, or when it cannot be opened at all (not damage).
std::optional<std::string> journal_damage(const std::filesystem::path& file);

// The message naming the file, the set-aside copy and what was recovered, Hungarian with its
// English twin, for the log and for clients without the page.
std::string journal_recovery_message(const JournalRecovery& recovery);

}  // namespace varmello::transfer
