/*
 * Waits out pauses for the tasks of a run and keeps a job's counters in step with its items. The
 * flag changes and the wait meet in the wakeup notifier: a change stores its flags first and
 * notifies last, and the waiter rereads the flags after waking. The item update adjusts the
 * counters by one item's difference, so it builds on counters that a full recount has set.
 */
#include "transfer/job_records.h"

#include <limits>

#include "base/saturating.h"

namespace varmello::transfer {
namespace {

using core::TransferItemStatus;

// The unfinished states share one counter, so going from pending to running takes one off
// pending_files and puts it back.
std::uint64_t& counter_for(core::TransferJob& job, TransferItemStatus status) {
  switch (status) {
    case TransferItemStatus::done:
      return job.completed_files;
    case TransferItemStatus::failed:
      return job.failed_files;
    case TransferItemStatus::skipped:
      return job.skipped_files;
    case TransferItemStatus::pending:
    case TransferItemStatus::running:
    case TransferItemStatus::verifying:
      break;
  }
  return job.pending_files;
}

}  // namespace

boost::asio::awaitable<bool> JobControl::wait_if_paused() {
  for (;;) {
    // The epoch is taken before the flags are read, so a wake-up in between is not lost.
    std::uint64_t seen = wakeup.epoch();
    // Tested before paused, so a stopped run gets false even while paused is still set.
    if (stopped()) co_return false;
    if (!paused.load()) co_return true;
    co_await wakeup.wait(seen);
  }
}

void JobControl::pause() {
  paused = true;
  wakeup.notify_all();
}

void JobControl::resume() {
  paused = false;
  wakeup.notify_all();
}

void JobControl::cancel() {
  cancelled = true;
  paused = false;
  wakeup.notify_all();
}

void JobControl::supersede() {
  superseded = true;
  paused = false;
  wakeup.notify_all();
}

void recompute_job_aggregates(core::TransferJob& job, std::uint64_t speed_bps,
                              std::optional<std::string> current_file) {
  core::recompute_job_aggregates(job);
  job.speed_bps = speed_bps;
  job.current_file = std::move(current_file);
}

void update_item(core::TransferJob& job, std::size_t index,
                 const std::function<void(core::TransferItem&)>& change) {
  core::TransferItem& item = job.items.at(index);
  TransferItemStatus old_status = item.status;
  std::uint64_t old_bytes = item.bytes_done;
  std::optional<std::string> old_error =
      old_status == TransferItemStatus::failed ? item.error : std::nullopt;
  change(item);
  std::uint64_t& old_counter = counter_for(job, old_status);
  // Stopping at zero keeps the unsigned counter from wrapping.
  if (old_counter > 0) --old_counter;
  ++counter_for(job, item.status);
  if (job.bytes_done == std::numeric_limits<std::uint64_t>::max() || job.bytes_done < old_bytes) {
    // A saturated (or inconsistent) sum cannot be corrected by a difference: count again.
    job.bytes_done = 0;
    for (const core::TransferItem& each : job.items) {
      base::saturating_accumulate(job.bytes_done, each.bytes_done);
    }
  } else {
    // The test above rules out an underflow here: with a sum of 500, an item going from 100 to 40
    // gives 500 - 100 + 40 = 440.
    job.bytes_done = base::saturating_add(job.bytes_done - old_bytes, item.bytes_done);
  }
  bool was_failed = old_status == TransferItemStatus::failed;
  bool is_failed = item.status == TransferItemStatus::failed;
  if (was_failed || is_failed) {
    // An item that fails again with the same error leaves the groups alone; becoming failed,
    // ceasing to be failed or a changed error rebuilds them.
    if (!(was_failed && is_failed && old_error == item.error)) {
      job.error_groups = core::build_error_groups(job.items);
    }
  }
}

}  // namespace varmello::transfer
