#include "core/transfer_snapshot.h"

#include <algorithm>
#include <map>

namespace varmello::core {
namespace {

bool is_open(TransferItemStatus status) {
  return status != TransferItemStatus::done && status != TransferItemStatus::skipped;
}

std::optional<std::string> none_if_empty(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

TransferJobCloudSnapshot make_cloud_snapshot(const TransferJob& job, std::uint64_t now_ms) {
  TransferJobCloudSnapshot snapshot{
      .id = job.id,
      .mode = job.mode,
      .label = job.label,
      .status = job.status,
      .source_summary = job.source_summary.value_or(""),
      .dest_dir = job.dest_dir.value_or(""),
      .total_files = job.total_files,
      .completed_files = job.completed_files,
      .failed_files = job.failed_files,
      .pending_files = job.pending_files,
      .skipped_files = job.skipped_files,
      .total_bytes = job.total_bytes,
      .bytes_done = job.bytes_done,
      .verify_after_copy = job.verify_after_copy,
      .conflict_policy = job.conflict_policy,
      .pause_reason = job.pause_reason,
      .error_groups = job.error_groups,
      .options = job.options,
      .updated_at_ms = now_ms,
  };
  for (const TransferItem& item : job.items) {
    if (!is_open(item.status)) continue;
    if (snapshot.remaining_items.size() == kMaxSnapshotRemainingItems) {
      snapshot.remaining_truncated = true;
      break;
    }
    snapshot.remaining_items.push_back(item);
  }
  return snapshot;
}

TransferJob job_from_cloud_snapshot(const TransferJobCloudSnapshot& snapshot) {
  TransferJob job{
      .id = snapshot.id,
      .mode = snapshot.mode,
      .verify_after_copy = snapshot.verify_after_copy,
      .conflict_policy = snapshot.conflict_policy,
      .status = TransferJobStatus::paused,
      .total_files = std::max<std::uint64_t>(snapshot.total_files, snapshot.remaining_items.size()),
      .total_bytes = snapshot.total_bytes,
      .speed_bps = 0,
      .created_at_ms = snapshot.updated_at_ms,
      .resumable = true,
      .label = snapshot.label,
      .pause_reason = snapshot.pause_reason.value_or(std::string(kRestoredPauseReason)),
      .dest_dir = none_if_empty(snapshot.dest_dir),
      .source_summary = none_if_empty(snapshot.source_summary),
      .options = snapshot.options,
      .items_truncated = false,
      .items = snapshot.remaining_items,
  };
  for (TransferItem& item : job.items) {
    if (item.status == TransferItemStatus::running ||
        item.status == TransferItemStatus::verifying) {
      item.status = TransferItemStatus::pending;
    }
  }
  recompute_job_aggregates(job);
  return job;
}

std::vector<TransferJobCloudSnapshot> merge_transfer_states(
    std::vector<TransferJobCloudSnapshot> stored,
    const std::vector<TransferJobCloudSnapshot>& incoming) {
  // By id; of two stored snapshots with one id the later in the list wins.
  std::map<std::string, TransferJobCloudSnapshot> by_id;
  for (TransferJobCloudSnapshot& snapshot : stored) by_id[snapshot.id] = std::move(snapshot);
  for (const TransferJobCloudSnapshot& snapshot : incoming) {
    auto [it, added] = by_id.try_emplace(snapshot.id, snapshot);
    if (!added && it->second.updated_at_ms <= snapshot.updated_at_ms) it->second = snapshot;
  }
  std::vector<TransferJobCloudSnapshot> merged;
  merged.reserve(by_id.size());
  for (auto& [id, snapshot] : by_id) merged.push_back(std::move(snapshot));
  std::stable_sort(merged.begin(), merged.end(),
                   [](const auto& a, const auto& b) { return a.updated_at_ms > b.updated_at_ms; });
  if (merged.size() > kMaxTransferStates) merged.resize(kMaxTransferStates);
  return merged;
}

}  // namespace varmello::core
