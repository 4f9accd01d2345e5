// The service's stop and the next start: shutdown halts every run at a checkpoint and leaves
// its job paused in the journal; resume_interrupted starts those jobs (and the ones a crash
// left running) again.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>

#include "base/blocking.h"
#include "base/log.h"
#include "transfer/manager_state_internal.h"
#include "transfer/transfer_manager.h"

namespace varmello::transfer {
namespace {

namespace asio = boost::asio;
using core::TransferItemStatus;
using core::TransferJobStatus;
using internal::JournalCopy;

constexpr std::chrono::milliseconds kShutdownGrace{10'000};
constexpr std::chrono::milliseconds kRunPoll{5};

// Waits until no run is live, at most until `deadline`; whether they all ended.
asio::awaitable<bool> runs_ended(internal::ManagerState& state,
                                 std::chrono::steady_clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (state.live_runs.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    timer.expires_after(kRunPoll);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return true;
}

// Under the job map's write lock: a running or queued job becomes paused for the shutdown.
bool halt_for_shutdown(core::TransferJob& job) {
  if (job.status != TransferJobStatus::running && job.status != TransferJobStatus::queued) {
    return false;
  }
  for (core::TransferItem& item : job.items) {
    if (item.status == TransferItemStatus::running ||
        item.status == TransferItemStatus::verifying) {
      item.status = TransferItemStatus::pending;
    }
  }
  job.status = TransferJobStatus::paused;
  job.resumable = true;
  job.pause_reason = std::string(kShutdownPauseReason);
  recompute_job_aggregates(job, 0, std::nullopt);
  return true;
}

// The journal's checkpoint as a task for the blocking pool. A plain function: g++ 12 can lose
// the captures of a lambda made inside a coroutine.
std::function<base::Result<void>()> journal_checkpoint(std::shared_ptr<JournalDb> journal) {
  return [journal = std::move(journal)] { return journal->checkpoint(); };
}

}  // namespace

asio::awaitable<void> TransferManager::shutdown() {
  internal::ManagerState& state = *state_;
  if (state.shutting_down.exchange(true)) co_return;
  auto deadline = std::chrono::steady_clock::now() + kShutdownGrace;

  std::vector<std::shared_ptr<JobControl>> controls;
  {
    base::RwLockGuard guard = co_await state.controls_lock.write();
    for (auto& [id, control] : state.controls) controls.push_back(control);
    state.controls.clear();
  }
  for (const std::shared_ptr<JobControl>& control : controls) {
    // Paused first, so that a large file's writer records its checkpoint on the way out;
    // superseded, so that the run ends without a final status of its own.
    control->pause();
    control->supersede();
  }
  if (!co_await runs_ended(state, deadline)) {
    base::log_warn("transfer runs still busy at shutdown",
                   {{"runs", std::to_string(state.live_runs.load())}});
  }

  std::vector<JournalCopy> copies;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    for (auto& [id, job] : state.jobs) {
      if (!halt_for_shutdown(job)) continue;
      internal::emit_job_updated(state, job);
      copies.push_back(internal::journal_copy(state, job));
    }
  }
  for (JournalCopy& copy : copies) {
    std::optional<std::string> status = "paused";
    internal::PersistedWithAudit persisted =
        co_await internal::persist_with_audit(state_, std::move(copy), std::move(status));
    base::Result<void> written = std::move(persisted.written);
    base::Result<core::TransferAuditEntry> audited = std::move(persisted.audited);
    (void)written;  // persist_with_audit logs its failure; nothing more can be done while stopping
    (void)audited;
  }
  if (state.journal) {
    auto checkpointed = co_await base::blocking(journal_checkpoint(state.journal));
    if (!checkpointed) {
      base::log_warn("transfer journal log not folded into the database at stop",
                     {{"error", checkpointed.error()}});
    }
  }
}

asio::awaitable<void> TransferManager::resume_interrupted() {
  internal::ManagerState& state = *state_;
  std::set<std::string> interrupted;
  {
    std::lock_guard lock(state.run_marks_mutex);
    interrupted.swap(state.interrupted);
  }
  for (const std::string& job_id : interrupted) {
    if (state.shutting_down.load()) co_return;
    std::optional<core::TransferJob> job = co_await get_job(job_id);
    // Deleted, continued or resumed by someone else since the start: nothing to do.
    if (!job || job->status != TransferJobStatus::paused) continue;
    {
      base::RwLockGuard guard = co_await state.controls_lock.read();
      if (state.controls.contains(job_id)) continue;
    }
    base::Result<void> resumed = co_await resume(job_id);
    if (!resumed) {
      base::log_warn("interrupted transfer job not resumed",
                     {{"job_id", job_id}, {"error", resumed.error().to_string()}});
    }
  }
}

}  // namespace varmello::transfer
