/*
 * Builds the whole CSV in memory in one pass over the job's items, so a job without failed items
 * yields just the header line. Byte counts go in bare; the text fields pass through
 * quoted_csv_text.
 */
#include "daemon/transfers/transfer_csv.h"

#include "core/transfer_audit.h"
#include "core/transfer_enums.h"

namespace varmello::daemon {

std::string transfer_errors_csv(const core::TransferJob& job) {
  std::string csv = "source_path,dest_path,total_bytes,error\n";
  for (const core::TransferItem& item : job.items) {
    if (item.status != core::TransferItemStatus::failed) continue;
    csv += core::quoted_csv_text(item.source_path) + "," + core::quoted_csv_text(item.dest_path) +
           "," + std::to_string(item.total_bytes) + "," +
           core::quoted_csv_text(item.error.value_or("I/O error")) + "\n";
  }
  return csv;
}

}  // namespace varmello::daemon
