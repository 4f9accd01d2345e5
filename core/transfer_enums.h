#pragma once
// The four closed enumerations of copy and move jobs. Their texts are stored in the journal,
// presets and cloud snapshots and must never change; their order is part of the contract
// (reader errors list the texts in it, job statuses are compared by it).

#include <string_view>

#include "base/json.h"

namespace varmello::core {

enum class TransferMode { copy, move };
VARMELLO_ENUM(TransferMode, (copy, "copy"), (move, "move"));

// "Copy" or "Move": the form the transfer audit event's details carry. Never read.
constexpr std::string_view transfer_mode_display_name(TransferMode mode) {
  return mode == TransferMode::move ? "Move" : "Copy";
}

enum class ConflictPolicy { overwrite_newer, overwrite, skip, rename };
VARMELLO_ENUM(ConflictPolicy, (overwrite_newer, "overwrite_newer"), (overwrite, "overwrite"),
              (skip, "skip"), (rename, "rename"));

enum class TransferItemStatus { pending, running, verifying, done, skipped, failed };
VARMELLO_ENUM(TransferItemStatus, (pending, "pending"), (running, "running"),
              (verifying, "verifying"), (done, "done"), (skipped, "skipped"), (failed, "failed"));

// There is no job status "failed": a job with failed items ends completed_with_errors.
enum class TransferJobStatus {
  queued,
  running,
  paused,
  completed,
  completed_with_errors,
  cancelled
};
VARMELLO_ENUM(TransferJobStatus, (queued, "queued"), (running, "running"), (paused, "paused"),
              (completed, "completed"), (completed_with_errors, "completed_with_errors"),
              (cancelled, "cancelled"));

// The JSON text of any of the enumerations above, for the journal's status column and audit
// rows that store it as plain text.
template <class E>
requires base::json::DescribedEnum<E>
constexpr std::string_view transfer_text(E value) { return base::json::enum_text(value); }

// Queued and running jobs are active; the cloud-backup watcher acts on changes into the rest.
constexpr bool is_active_job_status(TransferJobStatus status) {
  return status <= TransferJobStatus::running;
}

}  // namespace varmello::core
