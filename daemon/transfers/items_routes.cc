// A job's items page by page (status filter, search) or its failed items as a CSV file, and the
// transfer audit log as JSON or CSV. Both only read the manager's state.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/transfer_audit.h"
#include "core/transfer_enums.h"
#include "core/transfer_job.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/transfers/transfer_csv.h"
#include "daemon/transfers/transfers_handlers.h"

namespace varmello::daemon {

namespace {

constexpr std::string_view kCsvContentType = "text/csv; charset=utf-8";

struct TransferItemsQuery {
  std::optional<std::string> status;
  std::optional<std::string> q;
  std::uint64_t offset = 0;
  std::uint64_t limit = 50;
  std::optional<std::string> format;
};
VARMELLO_RECORD(TransferItemsQuery, JDEF(status), JDEF(q), JDEF(offset), JDEF(limit), JDEF(format));

struct AuditQuery {
  std::uint64_t limit = 100;
  std::optional<std::string> format;
};
VARMELLO_RECORD(AuditQuery, JDEF(limit), JDEF(format));

struct AuditEntries {
  std::vector<core::TransferAuditEntry> entries;
};
VARMELLO_RECORD(AuditEntries, JREQ(entries));

// Exactly "csv" selects the file; "CSV", " csv" or an empty value do not.
bool wants_csv(const std::optional<std::string>& format) { return format && *format == "csv"; }

http::Response csv_download(std::string csv, std::string_view file_name) {
  http::Response response = http::bytes_response(kCsvContentType, std::move(csv));
  response.set_header("content-disposition",
                      "attachment; filename=\"" + std::string(file_name) + "\"");
  return response;
}

}  // namespace

http::HandlerResult transfer_items_handler(AppState& state, http::Request& request) {
  auto query = http::query<TransferItemsQuery>(request);
  if (!query) co_return std::move(query).error();
  std::string job_id(request.path_param("id"));

  if (wants_csv(query->format)) {
    std::optional<core::TransferJob> job = co_await state.transfers.get_job(job_id);
    if (!job) co_return http::api_err(404, "Transfer job not found");
    co_return csv_download(transfer_errors_csv(*job), kTransferErrorsCsvName);
  }
  auto page =
      co_await state.transfers.list_job_items(std::move(job_id), std::move(query->status),
                                              std::move(query->q), query->offset, query->limit);
  if (!page) co_return http::api_err(404, page.error());
  co_return http::json_response(*page);
}

http::HandlerResult transfers_audit_handler(AppState& state, http::Request& request) {
  auto query = http::query<AuditQuery>(request);
  if (!query) co_return std::move(query).error();
  if (wants_csv(query->format)) {
    std::string csv = co_await state.transfers.export_audit_csv(query->limit);
    co_return csv_download(std::move(csv), kTransferAuditCsvName);
  }
  std::vector<core::TransferAuditEntry> rows =
      co_await state.transfers.list_audit_log(query->limit);
  co_return http::json_response(AuditEntries{.entries = std::move(rows)});
}

}  // namespace varmello::daemon
