/*
 * Stores transfer jobs and their audit history in a SQLite file, so that a job cut off by a
 * restart can be picked up again. open() readies the connection, the settings and the tables
 * before a JournalDb exists, so the other methods can count on both tables. A write takes mutex_,
 * begins an immediate transaction under it and runs its statements there; run_job_upsert() and
 * run_audit_insert() neither lock nor commit, which lets one transaction combine them.
 * written_revision_, held in memory alone, decides whether a job snapshot is still new enough to
 * write. On the next start load_unfinished_jobs() parses the stored JSON and repairs what it
 * finds.
 */
#include "transfer/journal.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/clock.h"
#include "base/disk_full.h"
#include "base/log.h"
#include "base/text.h"
#include "transfer/sqlite_internal.h"

namespace varmello::transfer {
namespace {

using internal::SqliteConnection;
using internal::SqliteStatement;
using internal::SqliteTransaction;

// The journal mode cannot change inside a transaction: the settings come first, the tables and
// the index after them in one exclusive transaction, so that a second process opening the
// journal at the same moment waits and then finds them complete.
constexpr std::string_view kSettings =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;";

// Runs at every open, so each statement must tolerate what already exists. IF NOT EXISTS leaves an
// existing table untouched: a column added here does not reach a journal made earlier. The column
// order matters too, because the recovery copies rows between two journals by position.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS transfer_jobs ("
    " id TEXT PRIMARY KEY,"
    " status TEXT NOT NULL,"
    " job_json TEXT NOT NULL,"
    " meta_json TEXT NOT NULL,"
    " updated_at_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS transfer_audit_log ("
    " id TEXT PRIMARY KEY,"
    " job_id TEXT NOT NULL,"
    " mode TEXT NOT NULL,"
    " label TEXT NOT NULL,"
    " actor_sub TEXT NOT NULL,"
    " device_name TEXT NOT NULL,"
    " source_summary TEXT NOT NULL,"
    " dest_summary TEXT NOT NULL,"
    " total_files INTEGER NOT NULL,"
    " completed_files INTEGER NOT NULL,"
    " failed_files INTEGER NOT NULL,"
    " total_bytes INTEGER NOT NULL,"
    " verified_blake3 INTEGER NOT NULL,"
    " status TEXT NOT NULL,"
    " started_at_ms INTEGER NOT NULL,"
    " finished_at_ms INTEGER NOT NULL,"
    " duration_ms INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_audit_finished ON transfer_audit_log(finished_at_ms DESC);";

// DO UPDATE changes the row in place and keeps its rowid, so among equal times the reload goes by
// when a job was first inserted, not by its last update.
constexpr std::string_view kUpsertJob =
    "INSERT INTO transfer_jobs (id, status, job_json, meta_json, updated_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(id) DO UPDATE SET status = excluded.status, job_json = excluded.job_json, "
    "meta_json = excluded.meta_json, updated_at_ms = excluded.updated_at_ms";

// An entry with an id already present replaces the old row, so writing the same entry again leaves
// one history row, not two.
constexpr std::string_view kInsertAudit =
    "INSERT OR REPLACE INTO transfer_audit_log (id, job_id, mode, label, actor_sub, device_name, "
    "source_summary, dest_summary, total_files, completed_files, failed_files, total_bytes, "
    "verified_blake3, status, started_at_ms, finished_at_ms, duration_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

// read_audit_row() reads these columns by their index, so the order here and the indexes there
// must change together.
constexpr std::string_view kListAudit =
    "SELECT id, job_id, mode, label, actor_sub, device_name, source_summary, dest_summary, "
    "total_files, completed_files, failed_files, total_bytes, verified_blake3, status, "
    "started_at_ms, finished_at_ms, duration_ms FROM transfer_audit_log "
    "ORDER BY finished_at_ms DESC, rowid DESC LIMIT ?1";  // equal times: the later row first

// The status words must match what core::transfer_text() gives, since run_job_upsert() fills the
// column from it. The limit applies before rows that do not parse are skipped, so fewer than 20
// jobs can come back even when more are stored.
constexpr std::string_view kLoadUnfinished =
    "SELECT job_json, meta_json FROM transfer_jobs "
    "WHERE status IN ('queued', 'running', 'paused', 'completed_with_errors') "
    "ORDER BY updated_at_ms DESC, rowid DESC LIMIT 20";  // equal times: the later row first

// Unsigned counters and times are stored as signed 64-bit integers (the bits unchanged).
std::int64_t as_stored(std::uint64_t value) { return static_cast<std::int64_t>(value); }
// Undoes as_stored(): 2^64 - 1 is stored as -1 and comes back as 2^64 - 1. SQL still compares the
// signed form, so a value from 2^63 up would sort below zero.
std::uint64_t from_stored(std::int64_t value) { return static_cast<std::uint64_t>(value); }

// Turns a snapshot taken in mid-work into a job that stands still. It overwrites the status, so
// whoever needs the stored one must look at it before this call.
void repair_reloaded(core::TransferJob& job, const JobMetaContext& meta) {
  using core::TransferItemStatus;
  using core::TransferJobStatus;
  // The meta context only fills gaps: a value the job has itself wins, and an empty summary leaves
  // the field unset rather than set to an empty text.
  if (!job.dest_dir && !meta.dest_summary.empty()) job.dest_dir = meta.dest_summary;
  if (!job.source_summary && !meta.source_summary.empty()) {
    job.source_summary = meta.source_summary;
  }
  // A queued or running job has nothing working on it after a restart, so it becomes paused;
  // completed_with_errors is kept, as it is a result and not an activity.
  if (job.status != TransferJobStatus::completed_with_errors)
    job.status = TransferJobStatus::paused;
  job.resumable = true;
  for (core::TransferItem& item : job.items) {
    // No worker holds these items any more. Both go back to pending, so a half-done verification
    // starts over with its item; items in other states keep them.
    if (item.status == TransferItemStatus::running ||
        item.status == TransferItemStatus::verifying) {
      item.status = TransferItemStatus::pending;
    }
  }
  // Has to follow the loop above, so that the totals are counted from the reset item states.
  recompute_job_aggregates(job, 0, std::nullopt);
}

// Checks all column types before reading any value, because SQLite converts silently on read: a
// text found in an integer column would come out as a number. A mismatch gives nullopt, and
// list_audit() leaves that row out.
std::optional<core::TransferAuditEntry> read_audit_row(const SqliteStatement& row) {
  // The indexes count from 0 along kListAudit. Column 13, the status, is a text that stands among
  // the numbers, hence the two broken runs.
  for (int column : {0, 1, 2, 3, 4, 5, 6, 7, 13}) {
    if (!row.column_is_text(column)) return std::nullopt;
  }
  for (int column : {8, 9, 10, 11, 12, 14, 15, 16}) {
    if (!row.column_is_integer(column)) return std::nullopt;
  }
  return core::TransferAuditEntry{
      .id = row.column_text(0),
      .job_id = row.column_text(1),
      .mode = row.column_text(2),
      .label = row.column_text(3),
      .actor_sub = row.column_text(4),
      .device_name = row.column_text(5),
      .source_summary = row.column_text(6),
      .dest_summary = row.column_text(7),
      .total_files = from_stored(row.column_int64(8)),
      .completed_files = from_stored(row.column_int64(9)),
      .failed_files = from_stored(row.column_int64(10)),
      .total_bytes = from_stored(row.column_int64(11)),
      .verified_blake3 = row.column_int64(12) != 0,
      .status = row.column_text(13),
      .started_at_ms = from_stored(row.column_int64(14)),
      .finished_at_ms = from_stored(row.column_int64(15)),
      .duration_ms = from_stored(row.column_int64(16)),
  };
}

// The journal's connection on a full disk: SQLite keeps the index of the write-ahead log in a
// "-shm" file that every connection must create and grow before its first read, and cannot on a
// full disk. In exclusive locking mode the index lives in the connection's memory instead, so the
// jobs and the history still read (the service's lock keeps other processes away), and each
// write fails as the full disk it is until there is room.
base::Result<SqliteConnection> readable_journal(SqliteConnection connection,
                                                const std::filesystem::path& path) {
  // sqlite_schema exists in every database, even one without tables, so this query fails only if
  // the file cannot be read, not because it is new.
  constexpr std::string_view kFirstRead = "SELECT count(*) FROM sqlite_schema";
  auto read = connection.execute(kFirstRead);
  // Errors other than a full disk are not reported here: the connection is handed back as it is,
  // and the next statements in open() meet the error themselves.
  if (read || !base::is_disk_full(read.error())) return connection;
  { SqliteConnection closed = std::move(connection); }
  SqliteConnection exclusive = TRY(SqliteConnection::open(path));
  // Must come before the first read on this connection, since SQLite decides at its first access
  // to the log whether the index goes into memory or into the "-shm" file.
  TRY(exclusive.execute("PRAGMA locking_mode = EXCLUSIVE"));
  auto again = exclusive.execute(kFirstRead);
  if (!again) return std::move(again).error().with_cause(std::move(read).error());
  base::log_warn("disk full: transfer journal opened for reading, its writes wait for room",
                 {{"file", base::path_to_text(path)}, {"error", read.error()}});
  return exclusive;
}

}  // namespace

JournalDb::JournalDb(std::filesystem::path path, std::unique_ptr<SqliteConnection> connection)
    : path_(std::move(path)), connection_(std::move(connection)) {}

// Defined here because the header only declares SqliteConnection, and the unique_ptr needs the
// complete type to destroy it.
JournalDb::~JournalDb() = default;

// Goes through folder, connection, settings and schema in that order and builds the object last,
// so a failure at any step returns an error and no half-ready journal.
base::Result<std::shared_ptr<JournalDb>> JournalDb::open(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // create_directories() sets no error for a folder that is already there. The second test catches
  // a path that is no directory although no error was set, which is why a reason text is supplied
  // for it.
  if (error || !std::filesystem::is_directory(folder)) {
    std::string reason = error ? error.message() : std::string("not a directory");
    return base::Error::io("Failed to create transfer journal dir " + base::path_to_text(folder))
        .with_cause(base::Error::io(reason));
  }
  std::filesystem::path path = folder / kJournalFileName;
  auto opened = SqliteConnection::open(path);
  // A failed open passes through unchanged, so both ways of failing share the one report below.
  auto connection = opened ? readable_journal(std::move(*opened), path) : std::move(opened);
  if (!connection) {
    return base::Error::io("Failed to open transfer journal " + base::path_to_text(path))
        .with_cause(connection.error());
  }
  // Switching a new database to WAL needs it to itself, and SQLite refuses a second opener at
  // once rather than through the busy time-out: try again for a while.
  auto settle_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    auto settled = connection->execute(kSettings);
    if (settled) break;
    // The wait is chosen by the words in the error text, so rewording those messages would turn
    // the retry off. Any other error returns at once; the deadline is looked at only after a
    // failed try, so at least one is made.
    bool locked = settled.error().to_string().find("locked") != std::string::npos ||
                  settled.error().to_string().find("busy") != std::string::npos;
    if (!locked || std::chrono::steady_clock::now() > settle_until)
      return std::unexpected(settled.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    // The block ends the transaction object before the connection it was begun on is moved into
    // the journal.
    SqliteTransaction setup =
        TRY(SqliteTransaction::begin(*connection, SqliteTransaction::Kind::exclusive));
    TRY(connection->execute(kSchema));
    TRY(setup.commit());
  }
  // The constructor is private, so std::make_shared could not call it.
  auto journal = std::shared_ptr<JournalDb>(
      new JournalDb(path, std::make_unique<SqliteConnection>(std::move(*connection))));
  return journal;
}

base::Result<void> JournalDb::checkpoint() {
  std::lock_guard lock(mutex_);
  // With no database name given, SQLite checkpoints every attached database. TRUNCATE also has to
  // wait for other readers and writers; if they do not finish in time, the busy code is returned
  // as an error like any other.
  if (sqlite3_wal_checkpoint_v2(connection_->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                nullptr) != SQLITE_OK) {
    return internal::sqlite_error(connection_->handle(), "sqlite3_wal_checkpoint_v2");
  }
  return base::ok();
}

base::Result<void> JournalDb::upsert_job(const core::TransferJob& job, const JobMetaContext& meta,
                                         std::uint64_t revision) {
  // Written outside the lock: a job of many thousand items is a large text.
  std::string job_json = base::json::to_json(job);
  std::string meta_json = base::json::to_json(meta);
  std::lock_guard lock(mutex_);
  // The number is claimed before the write. With 5 recorded, a snapshot numbered 4 is dropped,
  // while 5 or 6 is written. The map starts empty with each JournalDb, so numbers order writes
  // within one opening of the journal, not across restarts.
  if (revision != 0) {
    auto [it, added] = written_revision_.try_emplace(job.id, revision);
    if (!added) {
      // A dropped snapshot reports success: newer content is already stored, so there is nothing
      // for the caller to retry.
      if (it->second > revision) return base::ok();
      it->second = revision;
    }
  }
  auto written = write_job_row(job, job_json, meta_json);
  if (!written) {
    // The row was not written: a later retry of the same revision must not be dropped.
    if (revision != 0) written_revision_.erase(job.id);
    return base::Error::io("Failed to write transfer job " + job.id + " to the journal")
        .with_cause(written.error());
  }
  return base::ok();
}

base::Result<void> JournalDb::write_job_row(const core::TransferJob& job,
                                            const std::string& job_json,
                                            const std::string& meta_json) {
  // An immediate transaction takes the write lock at its start, so waiting for another writer
  // happens here and not between the statements.
  SqliteTransaction transaction =
      TRY(SqliteTransaction::begin(*connection_, SqliteTransaction::Kind::immediate));
  TRY(run_job_upsert(job, job_json, meta_json));
  return transaction.commit();
}

base::Result<void> JournalDb::run_job_upsert(const core::TransferJob& job,
                                             const std::string& job_json,
                                             const std::string& meta_json) {
  SqliteStatement statement = TRY(connection_->prepare(kUpsertJob));
  TRY(statement.bind_text(1, job.id));
  // Kept beside the JSON so that kLoadUnfinished can filter in SQL. After loading, the status
  // inside the JSON is the one that counts, so both must come from the same job.
  TRY(statement.bind_text(2, core::transfer_text(job.status)));
  TRY(statement.bind_text(3, job_json));
  TRY(statement.bind_text(4, meta_json));
  // The time of this write, not a time from the job: the reload's "newest" therefore means last
  // written.
  TRY(statement.bind_int64(5, as_stored(base::unix_ms())));
  return statement.run();
}

base::Result<void> JournalDb::insert_audit(const core::TransferAuditEntry& entry) {
  std::lock_guard lock(mutex_);
  auto written = write_audit_row(entry);
  if (!written) {
    return base::Error::io("Failed to write transfer audit entry " + entry.id + " to the journal")
        .with_cause(written.error());
  }
  return base::ok();
}

// Works like upsert_job(), but a stale revision skips only the job row and not the whole call, and
// a failure puts the recorded revision back as it was.
base::Result<void> JournalDb::upsert_job_with_audit(const core::TransferJob& job,
                                                    const JobMetaContext& meta,
                                                    std::uint64_t revision,
                                                    const core::TransferAuditEntry& entry) {
  std::string job_json = base::json::to_json(job);
  std::string meta_json = base::json::to_json(meta);
  std::lock_guard lock(mutex_);
  // A snapshot older than one written already leaves the row alone; the entry is written all
  // the same.
  bool job_row = true;
  // Stays empty when the job had no recorded revision, which tells the failure path to erase the
  // new number instead of restoring an old one.
  std::optional<std::uint64_t> previous;
  if (revision != 0) {
    auto [it, added] = written_revision_.try_emplace(job.id, revision);
    if (!added) {
      if (it->second > revision) {
        job_row = false;
      } else {
        previous = it->second;
        it->second = revision;
      }
    }
  }
  // In a lambda, TRY returns from the lambda and not from the method, so each failure reaches the
  // revision clean-up below.
  auto written = [&]() -> base::Result<void> {
    SqliteTransaction transaction =
        TRY(SqliteTransaction::begin(*connection_, SqliteTransaction::Kind::immediate));
    if (job_row) TRY(run_job_upsert(job, job_json, meta_json));
    TRY(run_audit_insert(entry));
    return transaction.commit();
  }();
  if (!written) {
    // Example: 7 was recorded and the write of 9 fails. The map goes back to 7, so a retry of 9 or
    // a snapshot 8 is written and 6 is still dropped. If this call recorded no number, there is
    // nothing to undo.
    if (job_row && revision != 0) {
      if (previous) {
        written_revision_[job.id] = *previous;
      } else {
        written_revision_.erase(job.id);
      }
    }
    return base::Error::io("Failed to write transfer job " + job.id + " with its audit entry " +
                           entry.id + " to the journal")
        .with_cause(written.error());
  }
  return base::ok();
}

base::Result<void> JournalDb::write_audit_row(const core::TransferAuditEntry& entry) {
  SqliteTransaction transaction =
      TRY(SqliteTransaction::begin(*connection_, SqliteTransaction::Kind::immediate));
  TRY(run_audit_insert(entry));
  return transaction.commit();
}

// Parameters count from 1 and follow the column list of kInsertAudit, so each is one above the
// index read_audit_row() uses: the status is bound as 14 and read as 13.
base::Result<void> JournalDb::run_audit_insert(const core::TransferAuditEntry& entry) {
  SqliteStatement statement = TRY(connection_->prepare(kInsertAudit));
  TRY(statement.bind_text(1, entry.id));
  TRY(statement.bind_text(2, entry.job_id));
  TRY(statement.bind_text(3, entry.mode));
  TRY(statement.bind_text(4, entry.label));
  TRY(statement.bind_text(5, entry.actor_sub));
  TRY(statement.bind_text(6, entry.device_name));
  TRY(statement.bind_text(7, entry.source_summary));
  TRY(statement.bind_text(8, entry.dest_summary));
  TRY(statement.bind_int64(9, as_stored(entry.total_files)));
  TRY(statement.bind_int64(10, as_stored(entry.completed_files)));
  TRY(statement.bind_int64(11, as_stored(entry.failed_files)));
  TRY(statement.bind_int64(12, as_stored(entry.total_bytes)));
  TRY(statement.bind_int64(13, entry.verified_blake3 ? 1 : 0));
  TRY(statement.bind_text(14, entry.status));
  TRY(statement.bind_int64(15, as_stored(entry.started_at_ms)));
  TRY(statement.bind_int64(16, as_stored(entry.finished_at_ms)));
  TRY(statement.bind_int64(17, as_stored(entry.duration_ms)));
  return statement.run();
}

base::Result<void> JournalDb::delete_job(std::string_view job_id, std::uint64_t revision) {
  return delete_job_row(job_id, revision, nullptr);
}

base::Result<void> JournalDb::delete_job_with_audit(std::string_view job_id, std::uint64_t revision,
                                                    const core::TransferAuditEntry& entry) {
  return delete_job_row(job_id, revision, &entry);
}

// Shared by both public deletions; a null entry means that no history row is written. An id
// without a row also succeeds, since a DELETE that matches nothing is no error in SQLite.
base::Result<void> JournalDb::delete_job_row(std::string_view job_id, std::uint64_t revision,
                                             const core::TransferAuditEntry* entry) {
  std::lock_guard lock(mutex_);
  auto remove = [&]() -> base::Result<void> {
    SqliteTransaction transaction =
        TRY(SqliteTransaction::begin(*connection_, SqliteTransaction::Kind::immediate));
    SqliteStatement statement =
        TRY(connection_->prepare("DELETE FROM transfer_jobs WHERE id = ?1"));
    TRY(statement.bind_text(1, job_id));
    TRY(statement.run());
    // Comes before the commit, so a history row that cannot be written also keeps the deletion
    // from being committed.
    if (entry != nullptr) TRY(run_audit_insert(*entry));
    return transaction.commit();
  };
  auto removed = remove();
  if (!removed) {
    return base::Error::io("Failed to delete transfer job " + std::string(job_id) +
                           " from the journal")
        .with_cause(removed.error());
  }
  // Recorded only after the commit, so a failed deletion does not block later snapshots. After a
  // deletion at 8, a late snapshot 7 is dropped by the upserts, while 8 or above would create the
  // row again.
  if (revision != 0) written_revision_[std::string(job_id)] = revision;
  return base::ok();
}

base::Result<std::vector<core::TransferAuditEntry>> JournalDb::list_audit(std::uint64_t limit) {
  // A limit of 0 becomes 1 and 5000 becomes 1000. The bound also keeps the value positive once
  // stored as signed, which matters because SQLite takes a negative LIMIT as no limit.
  std::uint64_t rows = std::clamp<std::uint64_t>(limit, 1, kMaxAuditListRows);
  std::lock_guard lock(mutex_);
  SqliteStatement statement = TRY(connection_->prepare(kListAudit));
  TRY(statement.bind_int64(1, as_stored(rows)));
  std::vector<core::TransferAuditEntry> entries;
  while (TRY(statement.step())) {  // a failed step is the list's error, never a shorter list
    // A row passed over has already used up a place in the limit, so the list can be shorter than
    // `limit` although older rows exist.
    if (auto entry = read_audit_row(statement)) entries.push_back(std::move(*entry));
  }
  return entries;
}

base::Result<std::vector<ReloadedJob>> JournalDb::load_unfinished_jobs() {
  std::vector<ReloadedJob> jobs;
  std::lock_guard lock(mutex_);
  SqliteStatement statement = TRY(connection_->prepare(kLoadUnfinished));
  // A failed step is the load's error: a job left unread would be lost to the next start.
  while (TRY(statement.step())) {
    if (!statement.column_is_text(0) || !statement.column_is_text(1)) continue;
    auto job = base::json::read_json<core::TransferJob>(statement.column_text(0));
    if (!job) continue;
    // An unreadable meta context does not cost the job: it is replaced by a default one below.
    auto meta = base::json::read_json<JobMetaContext>(statement.column_text(1));
    using core::TransferJobStatus;
    // Worked out before the job is moved and repaired, since afterwards a crashed job and one
    // paused on purpose would both read as paused. The reason is compared as whole text: rewording
    // kShutdownPauseReason would make jobs paused under the old wording count as not interrupted.
    bool interrupted = job->status == TransferJobStatus::running ||
                       job->status == TransferJobStatus::queued ||
                       (job->status == TransferJobStatus::paused &&
                        job->pause_reason == std::optional<std::string>(kShutdownPauseReason));
    ReloadedJob reloaded{.job = std::move(*job),
                         .meta = meta ? std::move(*meta) : JobMetaContext{},
                         .interrupted = interrupted};
    repair_reloaded(reloaded.job, reloaded.meta);
    jobs.push_back(std::move(reloaded));
  }
  return jobs;
}

}  // namespace varmello::transfer
