#pragma once
// TransferJob: the whole state of one copy or move job; TransferEvent: the job event of the
// "/ws" socket and in-process listeners; TransferJobItemsPage: one page of a job's items.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "core/transfer_enums.h"
#include "core/transfer_item.h"
#include "core/transfer_options.h"

namespace varmello::core {

struct TransferJob {
  std::string id;  // hyphenated lower-case UUID v4
  TransferMode mode = TransferMode::copy;
  bool verify_after_copy = false;
  ConflictPolicy conflict_policy = ConflictPolicy::overwrite_newer;
  TransferJobStatus status = TransferJobStatus::queued;
  std::uint64_t total_files = 0;
  std::uint64_t completed_files = 0;
  std::uint64_t failed_files = 0;
  std::uint64_t skipped_files = 0;
  std::uint64_t pending_files = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t speed_bps = 0;
  std::optional<std::string> current_file;
  std::uint64_t created_at_ms = 0;
  bool resumable = false;
  std::optional<std::string> label;
  std::optional<std::string> pause_reason;
  std::optional<std::string> dest_dir;
  std::optional<std::string> source_summary;
  std::vector<TransferErrorGroup> error_groups;
  TransferOptions options;
  bool items_truncated = false;
  std::vector<TransferItem> items;

  friend bool operator==(const TransferJob&, const TransferJob&) = default;
};
// Fourteen keys are required; the others let older stored job texts load. The array form must
// be complete because its last value, `items`, is required.
VARMELLO_RECORD(TransferJob, JREQ(id), JREQ(mode), JREQ(verify_after_copy), JREQ(conflict_policy),
                JREQ(status), JREQ(total_files), JREQ(completed_files), JREQ(failed_files),
                JREQ(skipped_files), JDEF(pending_files), JREQ(total_bytes), JREQ(bytes_done),
                JREQ(speed_bps), JDEF(current_file), JREQ(created_at_ms), JDEF(resumable),
                JDEF(label), JDEF(pause_reason), JDEF(dest_dir), JDEF(source_summary),
                JDEF(error_groups), JDEF(options), JDEF(items_truncated), JREQ(items));

// The pause reason's prefix when the job's stop_on_error option paused it; the failing item's
// group message follows.
inline constexpr std::string_view kStopOnErrorPausePrefix = "Meg\u00e1ll\u00edtva hiba miatt: ";

// Recounts the job's counters from its items (done: completed; failed; skipped; pending,
// running and verifying: pending), sums `bytes_done` saturating, and rebuilds `error_groups`.
// `total_files` and `total_bytes` are planning figures and stay.
void recompute_job_aggregates(TransferJob& job);

inline constexpr std::size_t kWireItemLimit = 200;

// The copy of a job that is handed out: at most `limit` items chosen by status (running,
// verifying, failed, pending, done, skipped; job order within one status) and
// `items_truncated` set when items were left out. Counters and groups stay whole-job.
TransferJob compact_job_for_wire(const TransferJob& job, std::size_t limit = kWireItemLimit);

struct JobUpdated {
  TransferJob job;  // the compact copy
};
VARMELLO_RECORD(JobUpdated, JREQ(job));

struct JobDeleted {
  std::string job_id;
};
VARMELLO_RECORD(JobDeleted, JREQ(job_id));

// {"type":"job_updated","job":{...}} or {"type":"job_deleted","job_id":"..."}.
using TransferEvent = std::variant<JobUpdated, JobDeleted>;
VARMELLO_TAGGED(TransferEvent, "TransferEvent", "type", "job_updated", "job_deleted");

struct TransferJobItemsPage {
  std::string job_id;
  std::uint64_t total = 0;   // items passing the filters
  std::uint64_t offset = 0;  // as requested
  std::uint64_t limit = 0;   // as applied: 1..500
  std::vector<TransferItem> items;
  std::vector<TransferErrorGroup> error_groups;  // the job's, whole

  friend bool operator==(const TransferJobItemsPage&, const TransferJobItemsPage&) = default;
};
VARMELLO_RECORD(TransferJobItemsPage, JREQ(job_id), JREQ(total), JREQ(offset), JREQ(limit),
                JREQ(items), JREQ(error_groups));

inline constexpr std::uint64_t kMaxItemsPageLimit = 500;

// One page of the job's items. `status_filter` ("done", "failed", "pending", "skipped",
// "running" = running or verifying; anything else passes all) and `search` (a substring of the
// source path, the destination path or the error) are trimmed and ASCII-lower-cased; the
// search compares ASCII-lower-cased texts. `limit` 0 counts as 1 and is capped at 500.
TransferJobItemsPage make_items_page(const TransferJob& job, std::string_view status_filter,
                                     std::string_view search, std::uint64_t offset,
                                     std::uint64_t limit);

}  // namespace varmello::core
