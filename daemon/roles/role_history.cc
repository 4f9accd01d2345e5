// GET "/api/roles/history": the whole audit chain as "who did what, where and how", newest
// first, with an optional free-text search. Reads only.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/extract.h"
#include "daemon/roles/roles_handlers.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

struct RoleHistoryQuery {
  std::optional<std::uint64_t> limit;
  std::optional<std::string> q;
};
VARMELLO_RECORD(RoleHistoryQuery, JDEF(limit), JDEF(q));

struct RoleHistoryEntryDto {
  std::int64_t seq = 0;
  std::uint64_t ts_ms = 0;
  std::string who;
  std::string what;
  std::string where_host;
  std::string how;
  std::string target;
  std::string detail_json;
};
VARMELLO_RECORD(RoleHistoryEntryDto, JREQ(seq), JREQ(ts_ms), JREQ(who), JREQ(what),
                JREQ(where_host), JREQ(how), JREQ(target), JREQ(detail_json));

std::uint64_t effective_limit(std::optional<std::uint64_t> limit) {
  if (!limit) return 150;
  return std::clamp<std::uint64_t>(*limit, 1, 500);
}

// The string under `key`, if the details are an object holding a string there.
std::optional<std::string> string_at(const nlohmann::json& details, const char* key) {
  if (!details.is_object()) return std::nullopt;
  auto found = details.find(key);
  if (found == details.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

RoleHistoryEntryDto history_entry(vault::AuditChainEntryDto entry) {
  const auto details = nlohmann::json::parse(entry.detail_json, nullptr, false);
  const auto via = string_at(details, "via");
  return RoleHistoryEntryDto{
      .seq = std::max<std::int64_t>(0, entry.seq),
      .ts_ms = entry.ts_ms,
      .who = std::move(entry.actor),
      .what = std::move(entry.action),
      .where_host = string_at(details, "machine").or_else([&] { return via; }).value_or(""),
      .how = string_at(details, "how").or_else([&] { return via; }).value_or("Daemon API"),
      .target = std::move(entry.target),
      .detail_json = std::move(entry.detail_json),
  };
}

}  // namespace

http::HandlerResult roles_history_handler(AppState& state, http::Request& request) {
  auto query = http::query<RoleHistoryQuery>(request);
  if (!query) co_return std::move(query).error();
  auto task =
      [vault = state.vault.clone(), limit = effective_limit(query->limit),
       text = std::move(query->q)]() mutable -> base::Result<std::vector<RoleHistoryEntryDto>> {
    std::optional<std::string_view> search;
    if (text) search = *text;
    auto entries = TRY(vault::list_audit_chain_filtered(vault, limit, std::nullopt, search));
    std::vector<RoleHistoryEntryDto> history;
    history.reserve(entries.size());
    for (auto& entry : entries) history.push_back(history_entry(std::move(entry)));
    return history;
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
