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
#include "daemon/remote/share_table.h"
#include "sync/lan/identity_tags.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/screen/local_screen_host.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {
namespace {

using json = nlohmann::json;

struct JoinShareCodeReq {
  std::string code;
  std::string viewer_name;
};
VARMELLO_RECORD(JoinShareCodeReq, JREQ(code), JDEF(viewer_name));

// The share codes' ten minutes follow the process clock, which tests set.
std::uint64_t join_now_ms() { return base::unix_ms(); }

// An invitation "qv-rem:<node id>:<code>", split at the first ":" after the prefix; the code
// part in its canonical form when it has one. Nothing for a text without that second ":".
struct Invitation {
  std::string host;
  std::string code;
};
std::optional<Invitation> parse_invitation(std::string_view typed) {
  const std::string_view trimmed = base::trim_white_space(typed);
  if (!trimmed.starts_with("qv-rem:")) return std::nullopt;
  const std::size_t separator = trimmed.find(':', 7);
  if (separator == std::string_view::npos) return std::nullopt;
  return Invitation{
      .host = std::string(base::trim_white_space(trimmed.substr(7, separator - 7))),
      .code = share_code_key(std::string(base::trim_white_space(trimmed.substr(separator + 1))))};
}

// An invitation names the host: one ping under its code, no search. A plain code is searched
// for by the peer node.
boost::asio::awaitable<base::Result<sync::JoinedShare>> join_through_node(
    AppState& state, std::string code, const std::optional<Invitation>& invitation) {
  if (!invitation) {
    auto folder = co_await remote_sync_folder(state);
    co_return co_await state.remote_p2p->resolve_and_join_share_code(std::move(code),
                                                                     std::move(folder));
  }
  const std::optional<std::string> share = invitation->code;
  sync::RemoteRpcOp ping = sync::rpc_op::Ping{};
  auto called = co_await call_remote_target(state, invitation->host, std::move(ping), share);
  if (!called) co_return std::move(called).error();
  sync::JoinedShare joined;
  joined.node_id = invitation->host;
  joined.response = std::move(called->response);
  co_return joined;
}

}  // namespace

http::HandlerResult remote_share_code_join_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<JoinShareCodeReq>(request);
  if (!body) co_return std::move(body).error();
  if (auto canonical = sync::normalize_share_code_digits(body->code)) {
    auto guard = co_await state.remote_share_sessions->lock.write();
    ShareTable table = load_share_table(state.remote_share_sessions->value);
    RemoteShareSessionDto joined;
    const LocalJoin outcome =
        join_local_share(table, *canonical, body->viewer_name, join_now_ms(), &joined);
    if (outcome == LocalJoin::expired)
      co_return http::api_err(410, "Ez a 12 számjegyű kód lejárt.");
    if (outcome == LocalJoin::joined) {
      store_share_table(state.remote_share_sessions->value, table);
      auto list = [] { return sync::list_local_displays(); };
      auto displays = co_await blocking_task(std::move(list));
      std::string digits = *canonical;
      std::erase(digits, '-');
      json answer{
          {"displays", displays && *displays ? base::json::record_tree(**displays) : json::array()},
          {"mode", "local"},
          {"peer_node_id", "self_host"},
          {"room_id", "remote-code-" + digits},
          {"session", base::json::record_tree(joined)}};
      co_return http::json_text_response(answer.dump());
    }
  }
  if (!state.remote_p2p) co_return http::api_err(404, sync::kNodeNotStartedText);
  // The session names the code as the host was asked for it: the later screen, input and
  // clipboard calls present it.
  const std::optional<Invitation> invitation = parse_invitation(body->code);
  auto joined = co_await join_through_node(state, body->code, invitation);
  if (!joined) co_return http::api_err(404, joined.error());
  const std::uint64_t now = join_now_ms();
  const std::string code = invitation
                               ? invitation->code
                               : share_code_key(std::string(base::trim_white_space(body->code)));
  const auto& response = joined->response;
  RemoteShareSessionDto session{.code = code,
                                .invite_token = "qv-rem:" + joined->node_id,
                                .node_id = joined->node_id,
                                .display_count = std::max<std::uint32_t>(
                                    1, static_cast<std::uint32_t>(response.displays.size())),
                                .host_name = response.device_name,
                                .host_os = response.os,
                                .owner_account = "Zozuz Partner",
                                .viewer_name = body->viewer_name,
                                .allow_control = response.allow_control,
                                .status = "active",
                                .created_at_ms = now,
                                .expires_at_ms = now + kShareLifetimeMs};
  json answer{{"displays", base::json::record_tree(response.displays)},
              {"mode", "quic_p2p"},
              {"peer_node_id", joined->node_id},
              {"room_id", "remote-p2p-" + joined->node_id.substr(0, 12)},
              {"session", base::json::record_tree(session)}};
  co_return http::json_text_response(answer.dump());
}

}  // namespace varmello::daemon
