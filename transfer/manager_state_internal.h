#pragma once
// The shared state behind every TransferManager handle, and the run state of one job run.
// Used by the manager's operations, the runner and the item copy; not part of the public API.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/async.h"
#include "base/broadcast.h"
#include "base/result.h"
#include "core/transfer_audit.h"
#include "core/transfer_job.h"
#include "transfer/job_records.h"
#include "transfer/journal.h"
#include "transfer/journal_recovery.h"
#include "transfer/service_folder_wall.h"

namespace varmello::transfer::internal {

inline constexpr std::size_t kEventCapacity = 512;
inline constexpr std::uint64_t kJobEventThrottleMs = 150;
inline constexpr std::uint64_t kSnapshotThrottleMs = 5'000;

// Test seam for the byte writers of the item copy: asked before every write with the final
// destination and the offset; an errno value makes that write fail with it.
using WriteFault = std::function<std::optional<int>(const std::filesystem::path& destination,
                                                    std::uint64_t offset)>;

struct ManagerState {
  base::AsyncRwLock jobs_lock;
  std::map<std::string, core::TransferJob> jobs;

  base::AsyncRwLock controls_lock;
  std::map<std::string, std::shared_ptr<JobControl>> controls;

  base::AsyncMutex plan_lock;
  std::map<std::string, JobPlanDirs> plan_dirs;

  base::AsyncMutex meta_lock;
  std::map<std::string, JobMetaContext> job_meta;

  base::AsyncMutex audit_lock;
  std::deque<core::TransferAuditEntry> audit_log;  // newest first, at most 500
  base::Notify audit_appended;                     // moves on after every append

  std::shared_ptr<JournalDb> journal;               // none: the in-memory manager
  std::optional<JournalRecovery> journal_recovery;  // a damaged journal was replaced at open
  std::string journal_unavailable;                  // why an in-memory manager has no journal

  base::AsyncMutex gates_lock;
  std::map<std::string, std::shared_ptr<base::AsyncSemaphore>> volume_gates;

  base::Broadcast<core::TransferEvent> events{kEventCapacity};

  // Orders the journal copies of jobs: a copy taken later under the job map's write lock gets
  // a larger number, and the journal never lets an older copy overwrite a newer one.
  std::atomic<std::uint64_t> revision{0};

  // The service's own folders, which no job reads or writes; set once before any job starts.
  ServiceFolderWall wall;

  WriteFault write_fault;  // tests only; set before any job runs
  // Verified large copies let the kernel copy the data where it can; tests turn it off to send
  // them through the two-buffer pipeline, and count the copies the kernel made.
  bool copy_in_kernel = true;
  std::atomic<std::uint64_t> kernel_copies{0};

  // Set once by shutdown: no run starts any more, and the runs that stop for it wait for
  // their item tasks, so that every partial file is left at a checkpoint.
  std::atomic<bool> shutting_down{false};
  // Runs started and not yet ended; shutdown waits for it to reach 0.
  std::atomic<std::size_t> live_runs{0};

  std::mutex run_marks_mutex;
  // Jobs a shutdown or a crash of the previous process left running or queued; taken (once)
  // by resume_interrupted.
  std::set<std::string> interrupted;
  // Jobs run before: their runs first look for items an interrupted run already put in place
  // (and for the temporary files it left behind), instead of copying them again.
  std::set<std::string> rerun;
};

// Whether the job's runs must recognise items an earlier run already finished.
bool is_rerun(ManagerState& state, const std::string& job_id);
void mark_rerun(ManagerState& state, const std::string& job_id);

// A copy of a job taken for the journal, with its place in the order of changes.
struct JournalCopy {
  core::TransferJob job;
  std::uint64_t revision = 0;
};
inline JournalCopy journal_copy(ManagerState& state, const core::TransferJob& job) {
  return JournalCopy{job, ++state.revision};
}

// Writes the copy with the job's meta context to the journal (nothing without a journal).
// A failure is logged and returned.
boost::asio::awaitable<base::Result<void>> persist_copy(std::shared_ptr<ManagerState> state,
                                                        JournalCopy copy);

struct PersistedWithAudit {
  base::Result<void> written;
  base::Result<core::TransferAuditEntry> audited;
};
// Writes the copy and the job's audit entry (with `status`, else the job's own status) in one
// journal transaction, then adds the entry to the kept audit log as record_audit_event does.
// A failed write is logged and returned in both fields.
boost::asio::awaitable<PersistedWithAudit> persist_with_audit(std::shared_ptr<ManagerState> state,
                                                              JournalCopy copy,
                                                              std::optional<std::string> status);

// Removes the job's journal row and writes its audit entry (with `status`) in one journal
// transaction, then adds the entry to the kept audit log as record_audit_event does. The
// entry, or the write's failure (logged).
boost::asio::awaitable<base::Result<core::TransferAuditEntry>> delete_with_audit(
    std::shared_ptr<ManagerState> state, core::TransferJob job, std::uint64_t revision,
    std::string status);

// The state one run shares with its item tasks.
struct RunState {
  explicit RunState(std::size_t concurrency, std::uint64_t now_ms)
      : last_snapshot_ms(now_ms), concurrency(concurrency) {}
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> bytes_copied{0};
  std::atomic<std::uint64_t> last_event_ms{0};
  std::atomic<std::uint64_t> last_snapshot_ms;
  base::AsyncSemaphore concurrency;

  // bytes_copied per second since the start (at least 0.05 s), truncated.
  std::uint64_t speed_bps() const;
};

// Sends a job_updated event with the job cut to 200 items; never waits.
void emit_job_updated(ManagerState& state, const core::TransferJob& job);

// Whether a throttle window of `interval_ms` since `stamp` is open now; of several callers
// that find it open only one wins (compare-and-swap) and moves the stamp to now.
bool take_throttle_window(std::atomic<std::uint64_t>& stamp, std::uint64_t interval_ms);

}  // namespace varmello::transfer::internal
