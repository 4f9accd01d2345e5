#pragma once
// TransferAuditEntry: one row of the transfer audit trail (a job run ended, or the user paused,
// resumed, restarted, cancelled or deleted a job). Separate from the vault's hash chain.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/transfer_job.h"

namespace varmello::core {

// Seventeen keys, all required, no defaults; the array form holds exactly seventeen values.
struct TransferAuditEntry {
  std::string id;  // hyphenated lower-case UUID v4, one per row
  std::string job_id;
  std::string mode;   // "copy" or "move"
  std::string label;  // "Másolás" / "Áthelyezés" for a job without a label
  std::string actor_sub;
  std::string device_name;
  std::string source_summary;
  std::string dest_summary;
  std::uint64_t total_files = 0;
  std::uint64_t completed_files = 0;
  std::uint64_t failed_files = 0;
  std::uint64_t total_bytes = 0;  // the larger of the job's total_bytes and bytes_done
  bool verified_blake3 = false;   // the job's verify_after_copy switch
  std::string status;  // the job's status text, or "paused", "resumed", "restarted", "deleted"
  std::uint64_t started_at_ms = 0;
  std::uint64_t finished_at_ms = 0;
  std::uint64_t duration_ms = 0;

  friend bool operator==(const TransferAuditEntry&, const TransferAuditEntry&) = default;
};
VARMELLO_RECORD(TransferAuditEntry, JREQ(id), JREQ(job_id), JREQ(mode), JREQ(label),
                JREQ(actor_sub), JREQ(device_name), JREQ(source_summary), JREQ(dest_summary),
                JREQ(total_files), JREQ(completed_files), JREQ(failed_files), JREQ(total_bytes),
                JREQ(verified_blake3), JREQ(status), JREQ(started_at_ms), JREQ(finished_at_ms),
                JREQ(duration_ms));

inline constexpr std::size_t kMaxTransferAuditRows = 500;

// Who launched a job, where, and what it copies, as the transfer manager keeps it per job.
struct TransferAuditLaunch {
  std::string actor_sub;
  std::string device_name;
  std::string source_summary;
  std::string dest_summary;
  std::uint64_t started_at_ms = 0;  // 0: take the job's created_at_ms
};

// The row for `job` made at `finished_at_ms` with `status` (the job's status text, or the
// action's word). Without launch details the four texts are empty and the start is the job's
// created_at_ms. `id` is a fresh UUID v4.
TransferAuditEntry make_transfer_audit_entry(const TransferJob& job,
                                             const std::optional<TransferAuditLaunch>& launch,
                                             std::string_view status, std::uint64_t finished_at_ms);

// The label a row carries for a job without one.
std::string_view default_audit_label(TransferMode mode);

// `stored` merged with `added` by id (an added row replaces the stored one), newest
// `finished_at_ms` first, at most 500 rows.
std::vector<TransferAuditEntry> merge_transfer_audit(std::vector<TransferAuditEntry> stored,
                                                     const std::vector<TransferAuditEntry>& added);

// The CSV export's header: the seventeen keys joined by commas.
std::string transfer_audit_csv_header();

// A text field of the transfer CSV exports: always enclosed in double quotes, inner double
// quotes doubled; commas and line breaks stay inside the quotes as they are. A text that a
// spreadsheet would run as a formula is written behind an apostrophe (base::csv_formula_guarded).
std::string quoted_csv_text(std::string_view text);

}  // namespace varmello::core
