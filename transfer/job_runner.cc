// The job runner: one run of a job from its start to its final status, with an item task per
// scheduled item under the concurrency and volume gates.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <set>
#include <system_error>
#include <vector>

#include "base/blocking.h"
#include "base/log.h"
#include "core/dest_volume.h"
#include "transfer/fatal_dest.h"
#include "transfer/item_copy.h"
#include "transfer/item_executor_internal.h"
#include "transfer/manager_state_internal.h"
#include "transfer/small_batches_internal.h"
#include "transfer/transfer_manager.h"

namespace varmello::transfer {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::TransferItemStatus;
using core::TransferJobStatus;
using internal::batch_size_for;
using internal::ItemDone;
using internal::ItemInputs;
using internal::ItemOutcome;
using internal::JournalCopy;
using internal::ManagerState;
using internal::small_batch_length;

// Under the job map's write lock: the job stops on `reason` (paused, resumable) and its run's
// scheduling waits; the caller announces it.
void stop_job_on(core::TransferJob& job, JobControl& control, std::string reason) {
  control.pause();
  job.status = TransferJobStatus::paused;
  job.resumable = true;
  job.pause_reason = std::move(reason);
}

// A journal write of a running job failed: the job pauses with the failure as its reason, so
// that it does not go on with progress that a crash would lose.
asio::awaitable<void> pause_on_journal_failure(std::shared_ptr<ManagerState> state,
                                               std::string job_id, JobControl* control,
                                               base::Error failure) {
  base::RwLockGuard guard = co_await state->jobs_lock.write();
  auto found = state->jobs.find(job_id);
  if (found == state->jobs.end()) co_return;
  core::TransferJob& job = found->second;
  if (control != nullptr) control->pause();
  if (job.status != TransferJobStatus::cancelled) {
    job.status = TransferJobStatus::paused;
    job.resumable = true;
  }
  job.pause_reason = journal_failure_pause_reason(failure);
  internal::emit_job_updated(*state, job);
}

struct ItemTaskInputs {
  ItemInputs item;
  base::SemaphorePermit permit;
  std::shared_ptr<base::AsyncSemaphore> gate;
};

// Small files handed to one task and copied one after another in one blocking call, so that
// thousands of small files do not cost two thread wake-ups each. Still at most one file of the
// batch is copied at a time, so the concurrency bound holds per file.
struct BatchTaskInputs {
  std::vector<ItemInputs> items;
  base::SemaphorePermit permit;
};

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

struct Attempted {
  std::optional<base::Result<ItemOutcome>> result;  // none: not attempted (stopped first)
  std::optional<std::string> fatal;                 // the pause reason of a fatal failure
};

// Attempts `first` to the last allowed one, with the pauses between them; `previous` is the
// outcome of the attempts made before `first`.
asio::awaitable<Attempted> attempt_item(const ItemInputs& in, std::uint32_t first,
                                        Attempted previous) {
  JobControl& control = *in.control;
  std::uint32_t attempts = core::attempts_per_file(in.options);
  Attempted attempted = std::move(previous);
  // A retry looks first for what the failed attempt put in place, as a run after a killed one
  // does: a move whose copy arrived but whose source could not be removed (a read-only disk) is
  // finished or failed again there, never skipped as a destination that is not older.
  internal::ItemInputs retry = in;
  retry.rerun = true;
  retry.retry = true;
  for (std::uint32_t k = first; k < attempts; ++k) {
    if (k > 0) {
      if (control.stopped() || control.paused.load()) break;
      co_await sleep_for(std::chrono::milliseconds(core::retry_delay_ms(k)));
    }
    if (control.stopped()) break;
    attempted.result = co_await internal::execute_single_item(k > 0 ? retry : in);
    if (*attempted.result) break;
    const base::Error& failure = attempted.result->error();
    attempted.fatal = co_await base::blocking(
        [&failure, &in] { return detect_fatal_dest_error(failure, fs::path(in.dest_path)); });
    if (attempted.fatal) break;
  }
  co_return attempted;
}

// Under the job map's write lock: the item's outcome; whether the job was stopped by it.
bool record_outcome(core::TransferJob& job, const ItemInputs& in, const Attempted& attempted) {
  JobControl& control = *in.control;
  bool failed = !attempted.result || !*attempted.result;
  if (failed && control.stopped()) {
    update_item(job, in.index,
                [](core::TransferItem& item) { item.status = TransferItemStatus::pending; });
    return false;
  }
  if (failed && attempted.fatal) {
    update_item(job, in.index, [&](core::TransferItem& item) {
      item.status = TransferItemStatus::failed;
      item.error = *attempted.fatal;
    });
    stop_job_on(job, control, *attempted.fatal);
    return true;
  }
  if (failed) {
    std::string text = failure_text(attempted.result->error());
    update_item(job, in.index, [&](core::TransferItem& item) {
      item.status = TransferItemStatus::failed;
      item.error = text;
    });
    if (!in.options.stop_on_error) return false;
    stop_job_on(job, control,
                std::string(core::kStopOnErrorPausePrefix) + core::normalize_error_group_key(text));
    return true;
  }
  if (std::holds_alternative<internal::ItemSkipped>(**attempted.result)) {
    update_item(job, in.index, [](core::TransferItem& item) {
      item.status = TransferItemStatus::skipped;
      item.bytes_done = item.total_bytes;
      item.error.reset();
    });
  } else {
    const ItemDone& done = std::get<ItemDone>(**attempted.result);
    update_item(job, in.index, [&](core::TransferItem& item) {
      item.status = TransferItemStatus::done;
      item.bytes_done = done.bytes;
      item.source_blake3 = done.source_hash;
      item.dest_blake3 = done.dest_hash;
      item.error.reset();
    });
  }
  return false;
}

// Records the outcomes of one or more items under one hold of the job map, announces the job
// (at once when an outcome stopped it, else throttled) and writes it to the journal when it
// stopped or the snapshot window is open.
asio::awaitable<void> record_outcomes(
    const ItemInputs& first, std::vector<std::pair<const ItemInputs*, Attempted>> outcomes) {
  ManagerState& state = *first.manager;
  std::uint64_t speed = first.run->speed_bps();
  std::optional<JournalCopy> copy;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    auto found = state.jobs.find(first.job_id);
    if (found == state.jobs.end()) co_return;
    core::TransferJob& job = found->second;
    bool stopped_job = false;
    for (const auto& [in, attempted] : outcomes) {
      if (in->index >= job.items.size()) continue;
      stopped_job |= record_outcome(job, *in, attempted);
    }
    job.speed_bps = speed;
    job.current_file.reset();
    if (stopped_job) {
      internal::emit_job_updated(state, job);
      copy = internal::journal_copy(state, job);
    } else {
      if (internal::take_throttle_window(first.run->last_event_ms, internal::kJobEventThrottleMs)) {
        internal::emit_job_updated(state, job);
      }
      if (internal::take_throttle_window(first.run->last_snapshot_ms,
                                         internal::kSnapshotThrottleMs)) {
        copy = internal::journal_copy(state, job);
      }
    }
  }
  if (copy) {
    base::Result<void> written = co_await internal::persist_copy(first.manager, std::move(*copy));
    if (!written) {
      co_await pause_on_journal_failure(first.manager, first.job_id, first.control.get(),
                                        written.error());
    }
  }
}

// The start mark: the item is running and the job's current file.
asio::awaitable<void> mark_running(const ItemInputs& in) {
  ManagerState& state = *in.manager;
  base::RwLockGuard guard = co_await state.jobs_lock.write();
  auto found = state.jobs.find(in.job_id);
  if (found == state.jobs.end() || in.index >= found->second.items.size()) co_return;
  core::TransferJob& job = found->second;
  update_item(job, in.index,
              [](core::TransferItem& item) { item.status = TransferItemStatus::running; });
  job.current_file = in.source_path;
  if (internal::take_throttle_window(in.run->last_event_ms, internal::kJobEventThrottleMs)) {
    internal::emit_job_updated(state, job);
  }
}

asio::awaitable<void> item_task(ItemTaskInputs task) {
  ItemInputs& in = task.item;
  base::SemaphorePermit gate_permit;
  if (task.gate) gate_permit = co_await task.gate->acquire();
  co_await mark_running(in);
  Attempted nothing_yet;  // named: see the note on temporaries in persist_copy
  Attempted attempted = co_await attempt_item(in, 0, std::move(nothing_yet));
  std::vector<std::pair<const ItemInputs*, Attempted>> outcomes;
  outcomes.emplace_back(&in, std::move(attempted));
  co_await record_outcomes(in, std::move(outcomes));
}

asio::awaitable<void> batch_task(BatchTaskInputs task) {
  std::vector<ItemInputs>& items = task.items;
  JobControl& control = *items.front().control;
  std::size_t next = 0;
  while (next < items.size()) {
    // After a stop of the job (fatal failure, stop_on_error, the user's pause) the rest of the
    // batch waits like the items not yet scheduled.
    if (!co_await control.wait_if_paused()) co_return;  // the rest stays pending
    co_await mark_running(items[next]);
    struct Done {
      std::size_t index;
      std::optional<base::Result<ItemOutcome>> result;  // none: grown large, copy it alone
      std::optional<std::string> fatal;
    };
    std::size_t from = next;
    std::vector<Done> done = co_await base::blocking([&items, from, &control] {
      std::vector<Done> done;
      // The batch's files mostly share a destination folder: it is opened once for them.
      internal::SmallCopyFolder folder;
      for (std::size_t i = from; i < items.size(); ++i) {
        if (control.stopped() || control.paused.load()) break;
        Done one{i, execute_small_item_blocking(items[i], folder), std::nullopt};
        if (one.result && !*one.result) {
          one.fatal = detect_fatal_dest_error(one.result->error(), fs::path(items[i].dest_path));
        }
        bool stops = one.result && !*one.result && (one.fatal || items[i].options.stop_on_error);
        done.push_back(std::move(one));
        if (stops) break;
      }
      return done;
    });
    if (done.empty()) continue;  // paused before the first file: wait, then go on
    next = done.back().index + 1;
    std::vector<std::pair<const ItemInputs*, Attempted>> outcomes;
    for (Done& one : done) {
      const ItemInputs& in = items[one.index];
      Attempted attempted{std::move(one.result), std::move(one.fatal)};
      bool failed_ordinarily = attempted.result && !*attempted.result && !attempted.fatal;
      if (!attempted.result) {
        Attempted nothing_yet;
        attempted = co_await attempt_item(in, 0, std::move(nothing_yet));
      } else if (failed_ordinarily && core::attempts_per_file(in.options) > 1) {
        attempted = co_await attempt_item(in, 1, std::move(attempted));
      }
      outcomes.emplace_back(&in, std::move(attempted));
    }
    co_await record_outcomes(items[from], std::move(outcomes));
  }
}

}  // namespace

asio::awaitable<void> TransferManager::run_job(std::string job_id,
                                               std::shared_ptr<JobControl> control) {
  ManagerState& state = *state_;
  std::vector<core::TransferItem> items;
  core::TransferOptions options;
  core::TransferMode mode;
  bool verify_after_copy;
  core::ConflictPolicy conflict_policy;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    auto found = state.jobs.find(job_id);
    if (found == state.jobs.end()) co_return;
    core::TransferJob& job = found->second;
    job.status = TransferJobStatus::running;
    job.pause_reason.reset();
    // The item tasks keep the counters up to date change by change, from these.
    core::recompute_job_aggregates(job);
    internal::emit_job_updated(state, job);
    items = job.items;
    options = job.options;
    mode = job.mode;
    verify_after_copy = job.verify_after_copy;
    conflict_policy = job.conflict_policy;
  }

  std::vector<fs::path> dest_dirs;
  {
    base::SemaphorePermit guard = co_await state.plan_lock.lock();
    auto found = state.plan_dirs.find(job_id);
    if (found != state.plan_dirs.end()) dest_dirs = found->second.dest_dirs;
  }
  if (!dest_dirs.empty()) {
    try {
      co_await base::blocking([&dest_dirs, &wall = state.wall] {
        for (const fs::path& folder : dest_dirs) {
          // Checked again here: a link swapped in since the plan may lead into them.
          if (wall.walls(folder)) continue;
          std::error_code ignored;
          fs::create_directories(folder, ignored);
        }
      });
    } catch (const std::exception&) {
      // Folder creation is best effort: an item whose folder is missing fails on its own.
    }
  }

  bool rerun = internal::is_rerun(state, job_id);
  if (rerun) {
    // A killed run leaves its temporary copies behind; they are of no use to anyone.
    std::set<fs::path> folders;
    for (const core::TransferItem& item : items) {
      if (item.status == TransferItemStatus::pending) {
        folders.insert(fs::path(item.dest_path).parent_path());
      }
    }
    co_await base::blocking([&folders] {
      for (const fs::path& folder : folders) remove_orphaned_copy_files(folder);
    });
  }

  // Planned destinations that more than one item of the job shares.
  std::set<std::string_view> shared_destinations;
  if (mode == core::TransferMode::move) {
    std::set<std::string_view> seen;
    for (const core::TransferItem& item : items) {
      if (!seen.insert(item.dest_path).second) shared_destinations.insert(item.dest_path);
    }
  }

  std::size_t concurrency = core::effective_concurrency(options);
  auto run = std::make_shared<internal::RunState>(concurrency, now_ms());
  std::size_t small_pending = 0;
  for (const core::TransferItem& item : items) {
    if (item.status == TransferItemStatus::pending && item.total_bytes <= kLargeFileThreshold) {
      ++small_pending;
    }
  }
  std::size_t scheduled_small = 0;
  bool scheduling_stopped = false;
  {
    base::TaskGroup tasks(co_await asio::this_coro::executor);
    for (std::size_t index = 0; index < items.size(); ++index) {
      const core::TransferItem& item = items[index];
      if (item.status != TransferItemStatus::pending) continue;
      if (!co_await control->wait_if_paused()) {
        scheduling_stopped = true;
        break;
      }
      base::SemaphorePermit permit = co_await run->concurrency.acquire();
      if (!co_await control->wait_if_paused()) {
        scheduling_stopped = true;
        break;
      }
      auto inputs_of = [&](std::size_t at) {
        return ItemInputs{
            .manager = state_,
            .job_id = job_id,
            .index = at,
            .source_path = items[at].source_path,
            .dest_path = items[at].dest_path,
            .options = options,
            .mode = mode,
            .verify_after_copy = verify_after_copy,
            .conflict_policy = conflict_policy,
            .control = control,
            .run = run,
            .total_bytes = items[at].total_bytes,
            .rerun = rerun,
            .shared_destination = shared_destinations.contains(items[at].dest_path),
        };
      };
      if (item.total_bytes > kLargeFileThreshold) {
        std::string volume_key = core::volume_bucket(fs::path(item.dest_path));
        std::shared_ptr<base::AsyncSemaphore> gate =
            co_await volume_semaphore(std::move(volume_key));
        ItemTaskInputs task{
            .item = inputs_of(index), .permit = std::move(permit), .gate = std::move(gate)};
        tasks.spawn(item_task(std::move(task)));
        continue;
      }
      // The following pending small files join this one, as long as enough batches remain
      // to keep every permit busy.
      BatchTaskInputs batch{.permit = std::move(permit)};
      std::size_t limit =
          batch_size_for(small_pending - std::min(small_pending, scheduled_small), concurrency);
      const std::size_t end = index + small_batch_length(items, index, limit);
      for (; index < end; ++index) batch.items.push_back(inputs_of(index));
      --index;  // the last one taken; the loop steps past it
      scheduled_small += batch.items.size();
      tasks.spawn(batch_task(std::move(batch)));
    }
    bool handed_over = false;
    if (scheduling_stopped && !state.shutting_down.load()) {
      // A continue or a restart put another run in charge of the job (this control superseded,
      // or no longer the job's): the tasks still in flight are aborted and make no further
      // change.
      base::RwLockGuard guard = co_await state.controls_lock.read();
      auto found = state.controls.find(job_id);
      handed_over =
          control->superseded.load() || found == state.controls.end() || found->second != control;
    }
    if (handed_over) {
      tasks.abort();
    } else {
      // The tasks in flight stop by themselves at their next safe point (a checkpoint of the
      // partial file, a removed temporary copy) and record what they did: the files they
      // finished as done (a move's source is gone then), the rest back as pending. A cancel
      // and the shutdown wait for them.
      co_await tasks.wait_all();
    }
  }
  if (control->superseded.load()) co_return;

  if (!scheduling_stopped && mode == core::TransferMode::move && !control->cancelled.load()) {
    bool finished = true;
    {
      base::RwLockGuard guard = co_await state.jobs_lock.read();
      auto found = state.jobs.find(job_id);
      if (found != state.jobs.end()) {
        finished = found->second.failed_files == 0 && found->second.pending_files == 0;
      }
    }
    if (finished) {
      std::optional<JobPlanDirs> plan;
      {
        base::SemaphorePermit guard = co_await state.plan_lock.lock();
        auto found = state.plan_dirs.find(job_id);
        if (found != state.plan_dirs.end()) {
          plan = std::move(found->second);
          state.plan_dirs.erase(found);
        }
      }
      if (plan && !plan->source_dirs.empty()) {
        try {
          co_await base::blocking([&plan, &wall = state.wall] {
            // The folders the job wrote into stay, empty ones too: a folder moved to where it
            // already is (or into a folder holding a link to it) is its own destination, and
            // its files stayed in it as they were.
            const FolderIdentities destinations = folder_identities(plan->dest_dirs);
            for (const fs::path& folder : plan->source_dirs) {
              remove_empty_dirs_bottom_up(folder, &wall, &destinations);
            }
          });
        } catch (const std::exception&) {
        }
      }
    }
  }

  {
    base::RwLockGuard guard = co_await state.controls_lock.read();
    auto found = state.controls.find(job_id);
    if (found == state.controls.end() || found->second != control) co_return;
  }

  JournalCopy copy;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    auto found = state.jobs.find(job_id);
    if (found == state.jobs.end()) co_return;
    core::TransferJob& job = found->second;
    if (control->cancelled.load()) {
      job.status = TransferJobStatus::cancelled;
      job.resumable = false;
    } else if (job.failed_files > 0) {
      job.status = TransferJobStatus::completed_with_errors;
      job.resumable = true;
    } else if (job.pending_files > 0) {
      job.status = TransferJobStatus::paused;
      job.resumable = true;
    } else {
      job.status = TransferJobStatus::completed;
      job.resumable = false;
    }
    recompute_job_aggregates(job, job.speed_bps, std::nullopt);
    internal::emit_job_updated(state, job);
    copy = internal::journal_copy(state, job);
  }

  {
    base::RwLockGuard guard = co_await state.controls_lock.write();
    auto found = state.controls.find(job_id);
    if (found != state.controls.end() && found->second == control) state.controls.erase(found);
  }

  // The final state and its history row in one transaction: a kill between two writes would
  // leave a finished job without its row.
  internal::PersistedWithAudit persisted =
      co_await internal::persist_with_audit(state_, std::move(copy), std::nullopt);
  base::Result<void> written = std::move(persisted.written);
  base::Result<core::TransferAuditEntry> audited = std::move(persisted.audited);
  if (!written || !audited) {
    base::Error failure = !written ? written.error() : audited.error();
    co_await pause_on_journal_failure(state_, job_id, nullptr, failure);
    if (std::optional<core::TransferJob> paused = co_await get_job(job_id)) {
      (void)co_await persist_job_snapshot(std::move(*paused));
    }
  }
}

}  // namespace varmello::transfer
