// The audit chain: verified as a whole, then the newest entries, optionally filtered, answered
// as JSON with the verification or as a CSV export of the entries.

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/csv_escape.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/vault/vault_handlers.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {

namespace {

constexpr std::uint64_t kDefaultAuditLimit = 100;
constexpr std::uint64_t kMaxAuditLimit = 2000;
constexpr std::string_view kCsvHeader =
    "seq,ts_ms,actor,action,target,detail_json,prev_hash,entry_hash\n";

struct AuditChainQuery {
  std::optional<std::uint64_t> limit;
  std::optional<std::string> action;
  std::optional<std::string> q;
  std::optional<std::string> format;
};
VARMELLO_RECORD(AuditChainQuery, JDEF(limit), JDEF(action), JDEF(q), JDEF(format));

struct AuditChainAnswer {
  vault::AuditChainVerifyDto verify;
  std::vector<vault::AuditChainEntryDto> entries;
};
VARMELLO_RECORD(AuditChainAnswer, JREQ(verify), JREQ(entries));

std::uint64_t effective_limit(std::optional<std::uint64_t> limit) {
  if (!limit) return kDefaultAuditLimit;
  if (*limit == 0) return 1;
  return std::min(*limit, kMaxAuditLimit);
}

bool wants_csv(const std::optional<std::string>& format) {
  return base::ascii_lowercase(base::trim_white_space(format.value_or("json"))) == "csv";
}

std::string audit_csv(const std::vector<vault::AuditChainEntryDto>& entries) {
  std::string csv(kCsvHeader);
  for (const auto& entry : entries) {
    csv += std::to_string(entry.seq);
    csv += ',';
    csv += std::to_string(entry.ts_ms);
    for (const std::string* field : {&entry.actor, &entry.action, &entry.target, &entry.detail_json,
                                     &entry.prev_hash, &entry.entry_hash}) {
      csv += ',';
      csv += csv_escape(*field);
    }
    csv += '\n';
  }
  return csv;
}

}  // namespace

http::HandlerResult vault_audit_chain_handler(AppState& state, http::Request& request) {
  auto query = http::query<AuditChainQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::uint64_t limit = effective_limit(query->limit);
  const bool csv = wants_csv(query->format);
  auto work = [vault = state.vault.clone(), limit, action = std::move(query->action),
               text = std::move(query->q)]() mutable -> base::Result<AuditChainAnswer> {
    AuditChainAnswer answer;
    answer.verify = TRY(vault::verify_audit_chain(vault));
    std::optional<std::string_view> action_filter;
    std::optional<std::string_view> text_filter;
    if (action) action_filter = *action;
    if (text) text_filter = *text;
    answer.entries =
        TRY(vault::list_audit_chain_filtered(vault, limit, action_filter, text_filter));
    return answer;
  };
  auto outcome = co_await blocking_value(std::move(work), 500);
  if (!outcome) co_return std::move(outcome).error();
  if (csv) {
    co_return http::bytes_response("text/csv; charset=utf-8", audit_csv(outcome->entries));
  }
  co_return http::json_response(*outcome);
}

}  // namespace varmello::daemon
