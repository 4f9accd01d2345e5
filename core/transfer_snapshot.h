#pragma once
// TransferJobCloudSnapshot: the compact form of a job that outlives it (in the profile's
// `transfer_states` list and its cloud copy), from which the job can be made again, paused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/transfer_enums.h"
#include "core/transfer_item.h"
#include "core/transfer_job.h"
#include "core/transfer_options.h"

namespace varmello::core {

struct TransferJobCloudSnapshot {
  std::string id;
  TransferMode mode = TransferMode::copy;
  std::optional<std::string> label;
  TransferJobStatus status = TransferJobStatus::queued;
  std::string source_summary;
  std::string dest_dir;
  std::uint64_t total_files = 0;
  std::uint64_t completed_files = 0;
  std::uint64_t failed_files = 0;
  std::uint64_t pending_files = 0;  // before skipped_files, unlike the job record
  std::uint64_t skipped_files = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t bytes_done = 0;
  bool verify_after_copy = false;
  ConflictPolicy conflict_policy = ConflictPolicy::overwrite_newer;
  std::optional<std::string> pause_reason;
  std::vector<TransferErrorGroup> error_groups;
  TransferOptions options;
  std::uint64_t updated_at_ms = 0;
  std::vector<TransferItem> remaining_items;  // open items, at most 1000
  bool remaining_truncated = false;

  friend bool operator==(const TransferJobCloudSnapshot&,
                         const TransferJobCloudSnapshot&) = default;
};
// The array form may stop after `updated_at_ms`, the 19th value.
VARMELLO_RECORD(TransferJobCloudSnapshot, JREQ(id), JREQ(mode), JDEF(label), JREQ(status),
                JDEF(source_summary), JDEF(dest_dir), JREQ(total_files), JREQ(completed_files),
                JREQ(failed_files), JREQ(pending_files), JREQ(skipped_files), JREQ(total_bytes),
                JREQ(bytes_done), JREQ(verify_after_copy), JREQ(conflict_policy),
                JDEF(pause_reason), JDEF(error_groups), JDEF(options), JREQ(updated_at_ms),
                JDEF(remaining_items), JDEF(remaining_truncated));

inline constexpr std::size_t kMaxSnapshotRemainingItems = 1000;
inline constexpr std::size_t kMaxTransferStates = 50;
inline constexpr std::string_view kRestoredPauseReason =
    "Felh\u0151 ment\u00e9sb\u0151l vissza\u00e1ll\u00edtva \u2014 Folytat\u00e1s gombbal "
    "ind\u00edthat\u00f3";

// The snapshot of a job made at `now_ms`: its settings, counters and groups, and its first
// 1000 open items (pending, running, verifying, failed) in job order.
TransferJobCloudSnapshot make_cloud_snapshot(const TransferJob& job, std::uint64_t now_ms);

// A new paused, resumable job from a snapshot: running and verifying items back to pending,
// counters and groups recounted from the items. (A manager that still holds a job with the
// snapshot's id returns that job instead; that check is the caller's.)
TransferJob job_from_cloud_snapshot(const TransferJobCloudSnapshot& snapshot);

// `transfer_states` merged with `incoming` by id: an incoming snapshot replaces the stored one
// unless the stored one is strictly newer; newest `updated_at_ms` first, at most 50.
std::vector<TransferJobCloudSnapshot> merge_transfer_states(
    std::vector<TransferJobCloudSnapshot> stored,
    const std::vector<TransferJobCloudSnapshot>& incoming);

}  // namespace varmello::core
