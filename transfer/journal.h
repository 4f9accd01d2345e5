#pragma once
// JournalDb: the transfer journal "transfers.db". One row per job snapshot (the whole job as
// compact JSON with its meta context) and one row per audit entry, so that unfinished jobs
// survive a restart of the program. Every statement runs under the journal's own mutex on its
// single connection; callers run them on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/transfer_audit.h"
#include "core/transfer_job.h"
#include "transfer/job_records.h"

namespace varmello::transfer {

namespace internal {
class SqliteConnection;
}

inline constexpr std::string_view kJournalFileName = "transfers.db";
inline constexpr std::size_t kReloadedJobLimit = 20;
inline constexpr std::uint64_t kMaxAuditListRows = 1000;

// The pause reason of a job that the service's shutdown stopped; the next start resumes it.
inline constexpr std::string_view kShutdownPauseReason =
    "A szolg\u00e1ltat\u00e1s le\u00e1llt; a feladat a k\u00f6vetkez\u0151 "
    "ind\u00edt\u00e1skor folytat\u00f3dik.";

struct ReloadedJob {
  core::TransferJob job;
  JobMetaContext meta;
  // The row was left running or queued (a crash), or paused by a shutdown.
  bool interrupted = false;
};

class JournalDb {
 public:
  // Creates `folder` (with its parents) and "transfers.db" in it with both tables and the
  // index. Errors: "Failed to create transfer journal dir {}", "Failed to open transfer journal
  // {}" (each over the cause), or the failure of the schema batch itself.
  static base::Result<std::shared_ptr<JournalDb>> open(const std::filesystem::path& folder);
  ~JournalDb();
  JournalDb(const JournalDb&) = delete;
  JournalDb& operator=(const JournalDb&) = delete;

  // Writes the job's row. `revision` orders snapshots of one job: a snapshot older than one
  // already written is dropped (0 always writes), so a late writer cannot roll a job back.
  base::Result<void> upsert_job(const core::TransferJob& job, const JobMetaContext& meta,
                                std::uint64_t revision = 0);
  base::Result<void> insert_audit(const core::TransferAuditEntry& entry);
  // The job's row and its audit entry in one transaction: a job the journal shows finished
  // always has its row in the history, also when the process is killed just after.
  base::Result<void> upsert_job_with_audit(const core::TransferJob& job, const JobMetaContext& meta,
                                           std::uint64_t revision,
                                           const core::TransferAuditEntry& entry);
  // Removes the job's row; its audit rows stay. Snapshots of the job older than `revision`
  // are dropped afterwards, so that a late writer cannot bring the row back.
  base::Result<void> delete_job(std::string_view job_id, std::uint64_t revision = 0);
  // The removal of the job's row and the audit entry of the deletion in one transaction: the
  // journal never holds a deleted job without its history row, nor that row beside the job.
  base::Result<void> delete_job_with_audit(std::string_view job_id, std::uint64_t revision,
                                           const core::TransferAuditEntry& entry);
  // The latest rows by finished_at_ms, at most `limit` bounded to 1..1000. Rows that do not
  // read are passed over.
  base::Result<std::vector<core::TransferAuditEntry>> list_audit(std::uint64_t limit);
  // The newest 20 unfinished jobs (queued, running, paused, completed_with_errors), repaired
  // for a new start: paused (completed_with_errors stays), resumable, no current file,
  // running and verifying items back to pending, counters recounted; `interrupted` tells the
  // jobs a crash or a shutdown stopped. A row that does not read as a job is left out; a step
  // that fails (a damaged page, a lock) is the error, never a shorter list.
  base::Result<std::vector<ReloadedJob>> load_unfinished_jobs();

  // Folds the write-ahead log into "transfers.db" and empties it (the clean stop's last step),
  // so that the file alone holds every job.
  base::Result<void> checkpoint();

  const std::filesystem::path& path() const { return path_; }

 private:
  JournalDb(std::filesystem::path path, std::unique_ptr<internal::SqliteConnection> connection);
  // One row each in a write transaction of its own; called with mutex_ held.
  base::Result<void> write_job_row(const core::TransferJob& job, const std::string& job_json,
                                   const std::string& meta_json);
  base::Result<void> write_audit_row(const core::TransferAuditEntry& entry);
  // The statements alone, inside the caller's transaction.
  base::Result<void> run_job_upsert(const core::TransferJob& job, const std::string& job_json,
                                    const std::string& meta_json);
  base::Result<void> run_audit_insert(const core::TransferAuditEntry& entry);
  // delete_job, with the entry written in the same transaction when there is one.
  base::Result<void> delete_job_row(std::string_view job_id, std::uint64_t revision,
                                    const core::TransferAuditEntry* entry);

  std::filesystem::path path_;
  std::mutex mutex_;
  std::unique_ptr<internal::SqliteConnection> connection_;
  std::map<std::string, std::uint64_t> written_revision_;
};

}  // namespace varmello::transfer
