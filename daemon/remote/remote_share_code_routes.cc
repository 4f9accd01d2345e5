#include "daemon/remote/remote_routes_internal.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json_value.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/remote/identity_refresher.h"
#include "daemon/remote/share_table.h"
#include "sync/lan/identity_tags.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/screen/local_screen_host.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {
namespace {

using json = nlohmann::json;

struct CreateShareCodeReq {
  std::optional<bool> allow_control;
};
VARMELLO_RECORD(CreateShareCodeReq, JDEF(allow_control));

struct ApproveShareReq {
  bool approve = false;
  std::optional<bool> allow_control;
};
VARMELLO_RECORD(ApproveShareReq, JREQ(approve), JDEF(allow_control));

// The share codes' ten minutes follow the process clock, which tests set.
std::uint64_t share_now_ms() { return base::unix_ms(); }

std::uint32_t local_display_count() {
  auto displays = sync::list_local_displays();
  return displays && !displays->empty() ? static_cast<std::uint32_t>(displays->size()) : 1;
}

}  // namespace

http::HandlerResult remote_share_code_create_handler(AppState& state, http::Request& request) {
  // View only unless the body asks for control in so many words.
  bool allow_control = false;
  if (request.header("content-type")) {
    auto body = co_await http::json_body<CreateShareCodeReq>(request);
    if (!body) co_return std::move(body).error();
    allow_control = body->allow_control.value_or(false);
  }
  const std::uint64_t now = share_now_ms();
  const std::string code = generate_12_digit_code();
  const std::string node_id = state.remote_p2p ? state.remote_p2p->node_id() : std::string();
  auto count_displays = [] { return local_display_count(); };
  auto displays = co_await blocking_task(std::move(count_displays));
  std::string host_name = "Quendrial Zozuz";
  if (state.remote_p2p) {
    co_await state.remote_p2p->register_share_grant(code, allow_control, now + kShareLifetimeMs);
    const auto identity = co_await state.remote_p2p->identity();
    if (!identity.device_name.empty()) host_name = identity.device_name;
    co_await publish_node_marker(state.remote_p2p, co_await remote_sync_folder(state), state.sync);
  }
  RemoteShareSessionDto session{.code = code,
                                .invite_token = remote_invite_token(node_id, code),
                                .node_id = node_id,
                                .display_count = displays ? *displays : 1,
                                .host_name = host_name,
                                .host_os = std::string(sync::kRemoteOsText),
                                .owner_account = "Helyi Zozuz Operátor",
                                .allow_control = allow_control,
                                .status = "waiting",
                                .created_at_ms = now,
                                .expires_at_ms = now + kShareLifetimeMs};
  auto guard = co_await state.remote_share_sessions->lock.write();
  ShareTable table = load_share_table(state.remote_share_sessions->value);
  insert_share_session(table, session, now);
  store_share_table(state.remote_share_sessions->value, table);
  co_return http::json_response(session);
}

http::HandlerResult remote_share_code_active_handler(AppState& state, http::Request&) {
  std::vector<sync::ActiveShareGrant> grants;
  if (state.remote_p2p) grants = co_await state.remote_p2p->list_share_grants();
  auto guard = co_await state.remote_share_sessions->lock.write();
  ShareTable table = load_share_table(state.remote_share_sessions->value);
  drop_expired_shares(table, share_now_ms());
  for (const auto& grant : grants) {
    auto found = table.find(grant.code);
    if (found == table.end()) continue;
    found->second.status = grant.status;
    found->second.allow_control = grant.allow_control;
    if (!grant.viewer_name.empty()) found->second.viewer_name = grant.viewer_name;
  }
  store_share_table(state.remote_share_sessions->value, table);
  std::vector<RemoteShareSessionDto> sessions;
  for (const auto& [code, session] : table) sessions.push_back(session);
  co_return http::json_response(sessions);
}

http::HandlerResult remote_share_code_approve_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<ApproveShareReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string key = share_code_key(std::string(request.path_param("code")));
  if (state.remote_p2p) {
    co_await state.remote_p2p->update_share_grant(key, body->approve, body->allow_control);
  }
  auto guard = co_await state.remote_share_sessions->lock.write();
  ShareTable table = load_share_table(state.remote_share_sessions->value);
  auto found = table.find(key);
  if (found == table.end()) co_return http::api_err(404, "Share code session not found");
  if (body->allow_control) found->second.allow_control = *body->allow_control;
  found->second.status = body->approve ? "active" : "denied";
  const RemoteShareSessionDto session = found->second;
  store_share_table(state.remote_share_sessions->value, table);
  co_return http::json_response(session);
}

http::HandlerResult remote_share_code_end_handler(AppState& state, http::Request& request) {
  const std::string key = share_code_key(std::string(request.path_param("code")));
  if (state.remote_p2p) co_await state.remote_p2p->remove_share_grant(key);
  auto guard = co_await state.remote_share_sessions->lock.write();
  const bool removed = state.remote_share_sessions->value.erase(key) > 0;
  co_return http::json_response(http::OkBody{.ok = removed});
}

}  // namespace varmello::daemon
