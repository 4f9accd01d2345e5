#pragma once
// The CSV file of a job's failed items ("quendrial-transfer-errors.csv"): the header
// "source_path,dest_path,total_bytes,error", then one line per failed item in job order, every
// text field quoted, every line ended by LF.

#include <string>
#include <string_view>

#include "core/transfer_job.h"

namespace varmello::daemon {

inline constexpr std::string_view kTransferErrorsCsvName = "quendrial-transfer-errors.csv";
inline constexpr std::string_view kTransferAuditCsvName = "quendrial-transfer-audit.csv";

// An item without an error text is written with "I/O error".
std::string transfer_errors_csv(const core::TransferJob& job);

}  // namespace varmello::daemon
