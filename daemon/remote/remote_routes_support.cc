#include "daemon/remote/remote_routes_internal.h"

#include "base/json_value.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "sync/lan/identity_tags.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {

bool is_self_remote_target(const AppState& state, const std::optional<std::string>& peer) {
  if (!peer) return true;
  const std::string_view target = base::trim_white_space(*peer);
  if (target.empty() || target == "self_host" || target == "local" || target == "self") {
    return true;
  }
  return state.remote_p2p && !state.remote_p2p->node_id().empty() &&
         state.remote_p2p->node_id() == target;
}

boost::asio::awaitable<std::optional<std::filesystem::path>> remote_sync_folder(AppState& state) {
  if (!state.sync) co_return std::nullopt;
  const auto dashboard = co_await state.sync->dashboard();
  if (dashboard.sync_dir.empty()) co_return std::nullopt;
  co_return std::filesystem::path(dashboard.sync_dir);
}

boost::asio::awaitable<base::Result<sync::RpcCallResult>> call_remote_target(
    AppState& state, const std::string& peer, sync::RemoteRpcOp op,
    const std::optional<std::string>& code) {
  if (!state.remote_p2p) co_return base::Error::internal(std::string(sync::kNodeNotStartedText));
  sync::CallOptions options;
  options.share_code = code;
  auto called = co_await state.remote_p2p->call_peer(peer, std::move(op), std::move(options));
  co_return called;
}

// The table in the state holds the records as JSON values.
ShareTable load_share_table(const std::map<std::string, base::json::Value>& stored) {
  ShareTable table;
  for (const auto& [code, value] : stored) {
    RemoteShareSessionDto session;
    if (!base::json::read_json_into(value.text(), session)) table[code] = std::move(session);
  }
  return table;
}
void store_share_table(std::map<std::string, base::json::Value>& stored, const ShareTable& table) {
  stored.clear();
  for (const auto& [code, session] : table) {
    stored[code] = base::json::Value::from_canonical_text(base::json::record_tree(session).dump());
  }
}

std::string share_code_key(const std::string& code) {
  return sync::normalize_share_code_digits(code).value_or(code);
}

}  // namespace varmello::daemon
