#pragma once
// TransferManager: every copy and move job of the local service. It keeps the jobs in memory,
// runs them (bounded concurrency, per-volume gates, BLAKE3-verified copies with resumable
// partial files), announces every change on an event broadcast, and writes job snapshots and
// audit rows to its journal "transfers.db" so that unfinished jobs survive a restart.
//
// The manager is a handle: copies share every map, the journal and the broadcast. All
// operations are coroutines for a (multi-threaded) io_context; file and database work runs
// on the blocking pool. Runs are started as tasks of their own on the caller's executor.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/async.h"
#include "base/broadcast.h"
#include "base/result.h"
#include "core/smart_copy_plan.h"
#include "core/transfer_audit.h"
#include "core/transfer_enums.h"
#include "core/transfer_job.h"
#include "core/transfer_options.h"
#include "core/transfer_request.h"
#include "core/transfer_snapshot.h"
#include "transfer/job_records.h"

namespace varmello::transfer {

namespace internal {
struct ManagerState;
}
struct JournalRecovery;

// The current time in unix milliseconds (0 before 1970), from base::default_clock().
std::uint64_t now_ms();

// What launch_planned_job needs: the items and folder work of an expansion, the job's
// settings and who started it.
struct PlannedJob {
  std::vector<core::TransferItem> items;
  JobPlanDirs plan_dirs;
  core::TransferOptions options;
  core::TransferMode mode = core::TransferMode::copy;
  bool verify_after_copy = false;
  core::ConflictPolicy conflict_policy = core::ConflictPolicy::overwrite_newer;
  std::optional<std::string> label;
  std::string source_summary;
  std::string dest_summary;
  std::optional<std::string> actor;
  std::optional<std::string> device_name;
};

// A (source path, destination path) pair of start_pair_job; the destination is the path the
// source gets, not the folder that receives it.
using TransferPair = std::pair<std::string, std::string>;

class TransferManager {
 public:
  // The manager with its journal in `journal_dir` ("transfers.db"), holding the newest 20
  // unfinished jobs of the journal, paused. A damaged journal is set aside and what of it
  // reads is carried over (journal_recovery() tells). Starts no run and sends no event.
  static base::Result<TransferManager> open(const std::filesystem::path& journal_dir);
  // The in-memory manager: no journal; jobs and audit entries end with the program.
  static TransferManager create_in_memory();
  // The in-memory manager of a service whose journal could not be opened: it remembers why,
  // so that the service can tell the user that jobs will not survive a restart.
  static TransferManager create_in_memory_after(const base::Error& journal_failure);

  // What the open did with a damaged journal; null when it opened as it was.
  const JournalRecovery* journal_recovery() const;
  // Why the journal could not be opened; empty with a journal or for a plain in-memory manager.
  const std::string& journal_unavailable() const;

  bool has_journal() const;

  // ---- Events
  base::Broadcast<core::TransferEvent>::Receiver subscribe();
  // A job_updated event carrying the job cut to 200 items. Never waits, never fails.
  void emit_job_updated(const core::TransferJob& job);

  // ---- Reads
  boost::asio::awaitable<std::optional<core::TransferJob>> get_job(std::string job_id);
  // Whole jobs, newest created_at_ms first.
  boost::asio::awaitable<std::vector<core::TransferJob>> list_jobs();
  // Jobs cut to 200 items, newest first.
  boost::asio::awaitable<std::vector<core::TransferJob>> list_jobs_compact();
  // One page of a job's items, filtered by status word and search text. Error: "Transfer job
  // not found".
  boost::asio::awaitable<base::Result<core::TransferJobItemsPage>> list_job_items(
      std::string job_id, std::optional<std::string> status, std::optional<std::string> search,
      std::uint64_t offset, std::uint64_t limit);

  // ---- Planning (blocking work on the pool; no state of the manager)
  boost::asio::awaitable<base::Result<core::BrindletPlanResponse>> plan_brindlet(
      std::vector<std::filesystem::path> sources, std::filesystem::path dest_dir,
      core::TransferOptions options, bool expand_single_dir);
  boost::asio::awaitable<base::Result<core::TransferPreflightResponse>> preflight(
      std::vector<std::filesystem::path> sources, std::filesystem::path dest_dir,
      std::vector<std::string> exclude_patterns, bool skip_hidden_system);

  // ---- Creation and launch
  // Errors: the location parser's message, "Destination must currently be a local://
  // directory", "Source must currently be a local:// path", the expansion's message, or a
  // journal failure (then nothing was started).
  boost::asio::awaitable<base::Result<core::TransferJob>> start_job_with_context(
      core::CreateTransferRequest request, std::optional<std::string> label,
      std::optional<std::string> actor, std::optional<std::string> device_name);
  // Error: "No transfer pairs supplied", or a journal failure.
  boost::asio::awaitable<base::Result<core::TransferJob>> start_pair_job(
      std::vector<TransferPair> pairs, core::TransferMode mode, bool verify_after_copy,
      core::ConflictPolicy conflict_policy, std::optional<std::string> label,
      std::string source_summary, std::string dest_summary, std::optional<std::string> actor,
      std::optional<std::string> device_name);
  // Registers the job, writes it to the journal, announces it and starts its run. Fails only
  // when the journal cannot record the job; the job is then taken back and not started.
  boost::asio::awaitable<base::Result<core::TransferJob>> launch_planned_job(PlannedJob planned);

  // ---- The runner
  // One run of a job under `control`, which must be the job's registered control.
  boost::asio::awaitable<void> run_job(std::string job_id, std::shared_ptr<JobControl> control);
  // The shared gate (2 permits) of a destination volume key.
  boost::asio::awaitable<std::shared_ptr<base::AsyncSemaphore>> volume_semaphore(
      std::string volume_key);

  // ---- Job control. A failure after the change was made means the journal could not
  // record it; the change stands in memory.
  boost::asio::awaitable<base::Result<void>> pause(std::string job_id);
  boost::asio::awaitable<base::Result<void>> cancel(std::string job_id);
  // The audit entry of the deletion. Error: "Transfer job not found".
  boost::asio::awaitable<base::Result<core::TransferAuditEntry>> delete_job(std::string job_id);
  // Errors: the location parser's message, "Az új cél útvonalnak helyi mappának kell lennie",
  // "Transfer job not found", "A művelet jelenleg is fut", "Nincs folytatható vagy
  // újrapróbálható fájl ebben a feladatban".
  boost::asio::awaitable<base::Result<core::TransferJob>> continue_job(
      std::string job_id, core::ContinueTransferRequest request);
  boost::asio::awaitable<base::Result<void>> resume(std::string job_id);
  boost::asio::awaitable<base::Result<core::TransferJob>> restart_job(std::string job_id);

  // ---- Service start and stop
  // The service's stop: refuses new work from now on (launch, continue, resume and restart
  // fail with "Transfer service is shutting down"), stops every run at its next safe point
  // (partial files at a checkpoint, temporary copies removed), waits for the runs to end (at
  // most 10 s), then leaves each running or queued job paused, resumable and written to the
  // journal with the shutdown's pause reason. Calling it again does nothing more.
  boost::asio::awaitable<void> shutdown();
  // Called once after open at the service's start: resumes the jobs that the previous
  // process's shutdown or crash left running or queued. Jobs the user paused, and jobs paused
  // on a full or missing destination, stay paused. Later calls do nothing.
  boost::asio::awaitable<void> resume_interrupted();

  // ---- Journal, audit and cloud export
  // Writes the job with its meta context; without a journal it does nothing.
  boost::asio::awaitable<base::Result<void>> persist_job_snapshot(core::TransferJob job);
  // Builds the audit entry (status: the text given, else the job's status word), appends it
  // to the journal and to the in-memory list (newest first, at most 500). A journal failure is
  // returned; the in-memory list is updated all the same.
  boost::asio::awaitable<base::Result<core::TransferAuditEntry>> record_audit_event(
      core::TransferJob job, std::optional<std::string> status);
  // Newest first; the journal's rows (1..1000), else the in-memory list (1..500). An
  // unreadable journal gives an empty list.
  boost::asio::awaitable<std::vector<core::TransferAuditEntry>> list_audit_log(std::uint64_t limit);
  boost::asio::awaitable<std::string> export_audit_csv(std::uint64_t limit);
  // Appends to the audit log, for a reader that saw a change announced and waits for its row
  // (a change is announced before its row is written): the epoch now, and a wait until an
  // append moves it past `seen` (cancellable).
  std::uint64_t audit_epoch() const;
  boost::asio::awaitable<void> audit_appended(std::uint64_t seen);
  // Error: "Transfer job not found".
  boost::asio::awaitable<base::Result<core::TransferJobCloudSnapshot>> export_cloud_snapshot(
      std::string job_id);
  // The existing job when one has the snapshot's id; else a new paused job from it. A journal
  // failure is returned; the restored job stays in memory.
  boost::asio::awaitable<base::Result<core::TransferJob>> restore_cloud_snapshot(
      core::TransferJobCloudSnapshot snapshot);

  // For tests in this directory.
  internal::ManagerState& state() { return *state_; }

 private:
  explicit TransferManager(std::shared_ptr<internal::ManagerState> state);

  // Starts run_job with `control` as a task of its own on a new strand of the calling
  // coroutine's executor; nobody awaits it.
  boost::asio::awaitable<void> start_run(std::string job_id, std::shared_ptr<JobControl> control);

  std::shared_ptr<internal::ManagerState> state_;
};

// The failure of an operation that would start work after shutdown.
inline constexpr std::string_view kShuttingDown = "Transfer service is shutting down";

// The pause reason of a job whose state the journal could not record.
std::string journal_failure_pause_reason(const base::Error& failure);

}  // namespace varmello::transfer
