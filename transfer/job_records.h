#pragma once
// The per-job records the transfer manager keeps beside each job: the control block of a run
// (JobControl), the folder work of a launch (JobPlanDirs) and who started the job
// (JobMetaContext); and the bookkeeping on a job's counters that every operation shares.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async.h"
#include "base/json.h"
#include "core/transfer_job.h"

namespace varmello::transfer {

// The control block of one run of a job, shared by the control map, the runner and its item
// tasks. Whoever changes a flag wakes every waiter right after the change, so a woken task
// sees the new value.
struct JobControl {
  base::Notify wakeup;
  std::atomic<bool> paused{false};
  std::atomic<bool> cancelled{false};   // cancelled, deleted or restarted: the run ends cancelled
  std::atomic<bool> superseded{false};  // a newer run took over: this one ends without a word

  // JobControl::new: every flag false.
  static std::shared_ptr<JobControl> create() { return std::make_shared<JobControl>(); }

  // Whether work may go on: false once cancelled or superseded; while paused (and neither),
  // waits for a wake-up and tests again.
  boost::asio::awaitable<bool> wait_if_paused();

  bool stopped() const { return cancelled.load() || superseded.load(); }

  // Flag changes, each followed by waking every waiter.
  void pause();
  void resume();
  // Cancel, delete and restart: cancelled set, paused cleared.
  void cancel();
  // Continue: superseded set, paused cleared.
  void supersede();
};

// The folder work of one launched job: the destination folders to create before the run
// (parents first) and the folder sources to tidy after a finished move.
struct JobPlanDirs {
  std::vector<std::filesystem::path> dest_dirs;
  std::vector<std::filesystem::path> source_dirs;
};

// Who started a job, on which machine, and what it copies; stored with every job snapshot.
struct JobMetaContext {
  std::string actor_sub;
  std::string device_name;
  std::string source_summary;
  std::string dest_summary;
  std::uint64_t started_at_ms = 0;

  friend bool operator==(const JobMetaContext&, const JobMetaContext&) = default;
};
VARMELLO_RECORD(JobMetaContext, JREQ(actor_sub), JREQ(device_name), JREQ(source_summary),
                JREQ(dest_summary), JREQ(started_at_ms));

// Recounts the job's counters and error groups from its items and sets its speed and current
// file (replacing what was there).
void recompute_job_aggregates(core::TransferJob& job, std::uint64_t speed_bps,
                              std::optional<std::string> current_file);

// Applies `change` to item `index` and brings the counters and error groups up to date the
// way recompute_job_aggregates would, in constant time unless a failure is involved (then the
// groups are rebuilt). The job's counters must be current before the call.
void update_item(core::TransferJob& job, std::size_t index,
                 const std::function<void(core::TransferItem&)>& change);

}  // namespace varmello::transfer
