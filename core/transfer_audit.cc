/*
 * Turns a transfer job into an audit row, merges rows into a capped list and supplies the header
 * and text quoting for CSV export. A row is a snapshot: counts and label come from the job, the
 * actor and places from the optional launch details. Merging relies on row ids alone to tell rows
 * apart, so each new row gets its own.
 */
#include "core/transfer_audit.h"

#include <algorithm>
#include <map>

#include "base/csv_formula_guard.h"
#include "base/ids.h"

namespace varmello::core {

std::string_view default_audit_label(TransferMode mode) {
  return mode == TransferMode::move ? "\u00c1thelyez\u00e9s" : "M\u00e1sol\u00e1s";
}

TransferAuditEntry make_transfer_audit_entry(const TransferJob& job,
                                             const std::optional<TransferAuditLaunch>& launch,
                                             std::string_view status,
                                             std::uint64_t finished_at_ms) {
  TransferAuditEntry entry{
      .id = base::new_uuid_v4(),
      .job_id = job.id,
      .mode = std::string(transfer_text(job.mode)),
      .label = job.label.value_or(std::string(default_audit_label(job.mode))),
      .total_files = job.total_files,
      .completed_files = job.completed_files,
      .failed_files = job.failed_files,
      .total_bytes = std::max(job.total_bytes, job.bytes_done),
      .verified_blake3 = job.verify_after_copy,
      .status = std::string(status),
      .started_at_ms = job.created_at_ms,
      .finished_at_ms = finished_at_ms,
  };
  if (launch) {
    entry.actor_sub = launch->actor_sub;
    entry.device_name = launch->device_name;
    entry.source_summary = launch->source_summary;
    entry.dest_summary = launch->dest_summary;
    if (launch->started_at_ms != 0) entry.started_at_ms = launch->started_at_ms;
  }
  // The start must be settled before this. The times are unsigned, so a finish before the start
  // would wrap to a huge duration; a start of 1000 and a finish of 500 give 0.
  entry.duration_ms =
      finished_at_ms > entry.started_at_ms ? finished_at_ms - entry.started_at_ms : 0;
  return entry;
}

std::vector<TransferAuditEntry> merge_transfer_audit(std::vector<TransferAuditEntry> stored,
                                                     const std::vector<TransferAuditEntry>& added) {
  std::vector<TransferAuditEntry> merged;
  merged.reserve(stored.size() + added.size());
  std::map<std::string, std::size_t> position_of;
  auto put = [&](TransferAuditEntry row) {
    // The size before the push is the index the new row will get. A repeated id overwrites that
    // position whatever the times say, so indexes stay valid until the sort.
    auto [it, inserted] = position_of.try_emplace(row.id, merged.size());
    if (inserted) {
      merged.push_back(std::move(row));
    } else {
      merged[it->second] = std::move(row);
    }
  };
  for (TransferAuditEntry& row : stored) put(std::move(row));
  for (const TransferAuditEntry& row : added) put(row);
  std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
    return a.finished_at_ms > b.finished_at_ms;
  });
  if (merged.size() > kMaxTransferAuditRows) merged.resize(kMaxTransferAuditRows);
  return merged;
}

std::string transfer_audit_csv_header() {
  std::string header;
  // The names come from the record's own description, so the header follows its field order. The
  // comma is left out only while the header is still empty.
  std::apply(
      [&](const auto&... field) {
        ((header += (header.empty() ? "" : ","), header += field.key), ...);
      },
      describe(base::json::Tag<TransferAuditEntry>{}).fields);
  return header;
}

std::string quoted_csv_text(std::string_view text) {
  std::string quoted = "\"";
  // The guard runs on the bare text, which puts its apostrophe inside the quotes: =1 becomes
  // "'=1".
  for (char c : base::csv_formula_guarded(text)) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace varmello::core
