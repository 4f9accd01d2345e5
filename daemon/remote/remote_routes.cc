#include "daemon/remote/remote_routes.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "base/encoding.h"
#include "base/json_value.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/route_table.h"
#include "base/clock.h"
#include "daemon/http/api_error.h"
#include "daemon/remote/desktop_clipboard.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/remote/remote_devices.h"
#include "daemon/remote/identity_refresher.h"
#include "daemon/remote/share_table.h"
#include "sync/lan/identity_tags.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/screen/local_screen_host.h"
#include "sync/service/sync_service.h"
#include "vault/remote_hosts/remote_hosts.h"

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

struct JoinShareCodeReq {
  std::string code;
  std::string viewer_name;
};
VARMELLO_RECORD(JoinShareCodeReq, JREQ(code), JDEF(viewer_name));

struct RemoteTargetQuery {
  std::optional<std::string> peer;
  std::optional<std::uint32_t> display;
  std::optional<std::uint32_t> max_width;
  std::optional<std::string> code;
};
VARMELLO_RECORD(RemoteTargetQuery, JDEF(peer), JDEF(display), JDEF(max_width), JDEF(code));

struct RemoteInputReq {
  std::optional<std::string> peer;
  std::optional<std::string> code;
  std::uint32_t display_index = 1;
  std::string action;
  std::int32_t delta_y = 0;
  std::string text;
  std::string key;
  std::vector<std::string> modifiers;
  double x_pct = 0;
  double y_pct = 0;
};
VARMELLO_RECORD(RemoteInputReq, JDEF(peer), JDEF(code), JDEF(display_index), JDEF(action),
                JDEF(delta_y), JDEF(text), JDEF(key), JDEF(modifiers), JDEF(x_pct), JDEF(y_pct));

struct RemoteClipboardPushReq {
  std::optional<std::string> peer;
  std::optional<std::string> code;
  std::string text;
};
VARMELLO_RECORD(RemoteClipboardPushReq, JDEF(peer), JDEF(code), JREQ(text));

struct RequestRemotePermReq {
  std::string kind;
};
VARMELLO_RECORD(RequestRemotePermReq, JREQ(kind));

// The share codes' ten minutes follow the process clock, which tests set.
std::uint64_t now_ms() { return base::unix_ms(); }

template <class T>
json sorted(const T& record) {
  return json::parse(base::json::to_json(record));
}

bool is_self_target(const AppState& state, const std::optional<std::string>& peer) {
  if (!peer) return true;
  const std::string_view target = base::trim_white_space(*peer);
  if (target.empty() || target == "self_host" || target == "local" || target == "self") {
    return true;
  }
  return state.remote_p2p && !state.remote_p2p->node_id().empty() &&
         state.remote_p2p->node_id() == target;
}

// The table in the state holds the records as JSON values.
ShareTable load_table(const std::map<std::string, base::json::Value>& stored) {
  ShareTable table;
  for (const auto& [code, value] : stored) {
    RemoteShareSessionDto session;
    if (!base::json::read_json_into(value.text(), session)) table[code] = std::move(session);
  }
  return table;
}
void store_table(std::map<std::string, base::json::Value>& stored, const ShareTable& table) {
  stored.clear();
  for (const auto& [code, session] : table) {
    stored[code] = base::json::Value::from_canonical_text(sorted(session).dump());
  }
}

std::string share_key(const std::string& code) {
  return sync::normalize_share_code_digits(code).value_or(code);
}

boost::asio::awaitable<std::optional<std::filesystem::path>> sync_folder(AppState& state) {
  if (!state.sync) co_return std::nullopt;
  const auto dashboard = co_await state.sync->dashboard();
  if (dashboard.sync_dir.empty()) co_return std::nullopt;
  co_return std::filesystem::path(dashboard.sync_dir);
}

std::uint32_t local_display_count() {
  auto displays = sync::list_local_displays();
  return displays && !displays->empty() ? static_cast<std::uint32_t>(displays->size()) : 1;
}

boost::asio::awaitable<base::Result<sync::RpcCallResult>> call_target(
    AppState& state, const std::string& peer, sync::RemoteRpcOp op,
    const std::optional<std::string>& code) {
  if (!state.remote_p2p) co_return base::Error::internal(std::string(sync::kNodeNotStartedText));
  sync::CallOptions options;
  options.share_code = code;
  auto called = co_await state.remote_p2p->call_peer(peer, std::move(op), std::move(options));
  co_return called;
}

// An invitation names the host: one ping under its code, no search. A plain code is searched
// for by the peer node.
boost::asio::awaitable<base::Result<sync::JoinedShare>> join_through_node(AppState& state,
                                                                          std::string code) {
  const std::string trimmed(base::trim_white_space(code));
  const std::size_t separator =
      trimmed.starts_with("qv-rem:") ? trimmed.find(':', 7) : std::string::npos;
  if (separator == std::string::npos) {
    auto folder = co_await sync_folder(state);
    co_return co_await state.remote_p2p->resolve_and_join_share_code(std::move(code),
                                                                     std::move(folder));
  }
  std::string host(base::trim_white_space(trimmed.substr(7, separator - 7)));
  std::optional<std::string> share = share_key(std::string(base::trim_white_space(trimmed.substr(separator + 1))));
  sync::RemoteRpcOp ping = sync::rpc_op::Ping{};
  auto called = co_await call_target(state, host, std::move(ping), share);
  if (!called) co_return std::move(called).error();
  sync::JoinedShare joined;
  joined.node_id = std::move(host);
  joined.response = std::move(called->response);
  co_return joined;
}

http::HandlerResult remote_share_code_create_handler(AppState& state, http::Request& request) {
  // View only unless the body asks for control in so many words.
  bool allow_control = false;
  if (request.header("content-type")) {
    auto body = co_await http::json_body<CreateShareCodeReq>(request);
    if (!body) co_return std::move(body).error();
    allow_control = body->allow_control.value_or(false);
  }
  const std::uint64_t now = now_ms();
  const std::string code = generate_12_digit_code();
  const std::string node_id = state.remote_p2p ? state.remote_p2p->node_id() : std::string();
  auto count_displays = [] { return local_display_count(); };
  auto displays = co_await blocking_task(std::move(count_displays));
  std::string host_name = "Quendrial Zozuz";
  if (state.remote_p2p) {
    co_await state.remote_p2p->register_share_grant(code, allow_control, now + kShareLifetimeMs);
    const auto identity = co_await state.remote_p2p->identity();
    if (!identity.device_name.empty()) host_name = identity.device_name;
    co_await publish_node_marker(state.remote_p2p, co_await sync_folder(state));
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
  ShareTable table = load_table(state.remote_share_sessions->value);
  insert_share_session(table, session, now);
  store_table(state.remote_share_sessions->value, table);
  co_return http::json_response(session);
}

http::HandlerResult remote_share_code_active_handler(AppState& state, http::Request&) {
  std::vector<sync::ActiveShareGrant> grants;
  if (state.remote_p2p) grants = co_await state.remote_p2p->list_share_grants();
  auto guard = co_await state.remote_share_sessions->lock.write();
  ShareTable table = load_table(state.remote_share_sessions->value);
  drop_expired_shares(table, now_ms());
  for (const auto& grant : grants) {
    auto found = table.find(grant.code);
    if (found == table.end()) continue;
    found->second.status = grant.status;
    found->second.allow_control = grant.allow_control;
    if (!grant.viewer_name.empty()) found->second.viewer_name = grant.viewer_name;
  }
  store_table(state.remote_share_sessions->value, table);
  std::vector<RemoteShareSessionDto> sessions;
  for (const auto& [code, session] : table) sessions.push_back(session);
  co_return http::json_response(sessions);
}

http::HandlerResult remote_share_code_approve_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<ApproveShareReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string key = share_key(std::string(request.path_param("code")));
  if (state.remote_p2p) {
    co_await state.remote_p2p->update_share_grant(key, body->approve, body->allow_control);
  }
  auto guard = co_await state.remote_share_sessions->lock.write();
  ShareTable table = load_table(state.remote_share_sessions->value);
  auto found = table.find(key);
  if (found == table.end()) co_return http::api_err(404, "Share code session not found");
  if (body->allow_control) found->second.allow_control = *body->allow_control;
  found->second.status = body->approve ? "active" : "denied";
  const RemoteShareSessionDto session = found->second;
  store_table(state.remote_share_sessions->value, table);
  co_return http::json_response(session);
}

http::HandlerResult remote_share_code_end_handler(AppState& state, http::Request& request) {
  const std::string key = share_key(std::string(request.path_param("code")));
  if (state.remote_p2p) co_await state.remote_p2p->remove_share_grant(key);
  auto guard = co_await state.remote_share_sessions->lock.write();
  const bool removed = state.remote_share_sessions->value.erase(key) > 0;
  co_return http::json_response(http::OkBody{.ok = removed});
}

http::HandlerResult remote_share_code_join_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<JoinShareCodeReq>(request);
  if (!body) co_return std::move(body).error();
  if (auto canonical = sync::normalize_share_code_digits(body->code)) {
    auto guard = co_await state.remote_share_sessions->lock.write();
    ShareTable table = load_table(state.remote_share_sessions->value);
    RemoteShareSessionDto joined;
    const LocalJoin outcome =
        join_local_share(table, *canonical, body->viewer_name, now_ms(), &joined);
    if (outcome == LocalJoin::expired) co_return http::api_err(410, "Ez a 12 számjegyű kód lejárt.");
    if (outcome == LocalJoin::joined) {
      store_table(state.remote_share_sessions->value, table);
      auto list = [] { return sync::list_local_displays(); };
      auto displays = co_await blocking_task(std::move(list));
      std::string digits = *canonical;
      std::erase(digits, '-');
      json answer{{"displays", displays && *displays ? sorted(**displays) : json::array()},
                  {"mode", "local"},
                  {"peer_node_id", "self_host"},
                  {"room_id", "remote-code-" + digits},
                  {"session", sorted(joined)}};
      co_return http::json_text_response(answer.dump());
    }
  }
  if (!state.remote_p2p) co_return http::api_err(404, sync::kNodeNotStartedText);
  auto joined = co_await join_through_node(state, body->code);
  if (!joined) co_return http::api_err(404, joined.error());
  const std::uint64_t now = now_ms();
  std::string code = std::string(base::trim_white_space(body->code));
  if (code.starts_with("qv-rem:")) code = code.substr(code.rfind(':') + 1);
  code = share_key(code);
  const auto& response = joined->response;
  RemoteShareSessionDto session{
      .code = code,
      .invite_token = "qv-rem:" + joined->node_id,
      .node_id = joined->node_id,
      .display_count = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(response.displays.size())),
      .host_name = response.device_name,
      .host_os = response.os,
      .owner_account = "Zozuz Partner",
      .viewer_name = body->viewer_name,
      .allow_control = response.allow_control,
      .status = "active",
      .created_at_ms = now,
      .expires_at_ms = now + kShareLifetimeMs};
  json answer{{"displays", sorted(response.displays)},
              {"mode", "quic_p2p"},
              {"peer_node_id", joined->node_id},
              {"room_id", "remote-p2p-" + joined->node_id.substr(0, 12)},
              {"session", sorted(session)}};
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult remote_displays_handler(AppState& state, http::Request& request) {
  auto query = http::query<RemoteTargetQuery>(request);
  if (!query) co_return std::move(query).error();
  if (is_self_target(state, query->peer)) {
    auto list = [] { return sync::list_local_displays(); };
    auto displays = co_await blocking_task(std::move(list));
    json answer{{"displays", displays && *displays ? sorted(**displays) : json::array()},
                {"peer", "self_host"}};
    co_return http::json_text_response(answer.dump());
  }
  sync::RemoteRpcOp op = sync::rpc_op::ListDisplays{};
  auto called = co_await call_target(state, *query->peer, std::move(op), query->code);
  if (!called) co_return http::api_err(502, called.error());
  json answer{{"allow_control", called->response.allow_control},
              {"device_name", called->response.device_name},
              {"displays", sorted(called->response.displays)},
              {"os", called->response.os},
              {"peer", *query->peer}};
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult remote_screen_frame_handler(AppState& state, http::Request& request) {
  auto query = http::query<RemoteTargetQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::uint32_t display = query->display.value_or(0) == 0 ? 1 : *query->display;
  const std::uint32_t width = query->max_width ? std::clamp<std::uint32_t>(*query->max_width, 320, 3840) : 1600;
  std::vector<std::uint8_t> jpeg;
  if (is_self_target(state, query->peer)) {
    auto capture = [display, width] { return sync::capture_display_jpeg(display, width); };
    auto frame = co_await blocking_task(std::move(capture));
    if (!frame) co_return http::api_err(503, frame.error());
    if (!*frame) co_return http::api_err(503, frame->error());
    jpeg = std::move((*frame)->jpeg);
  } else {
    sync::RemoteRpcOp op = sync::rpc_op::CaptureDisplay{.display_index = display, .max_width = width};
    auto called = co_await call_target(state, *query->peer, std::move(op), query->code);
    if (!called) co_return http::api_err(503, called.error());
    jpeg = std::move(called->payload);
  }
  http::Response response = http::bytes_response(
      "image/jpeg", std::string(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
  response.headers.emplace_back("cache-control", "no-store");
  co_return response;
}

http::HandlerResult remote_screen_wall_handler(AppState& state, http::Request& request) {
  auto query = http::query<RemoteTargetQuery>(request);
  if (!query) co_return std::move(query).error();
  const auto start = std::chrono::steady_clock::now();
  const std::uint32_t width = query->max_width ? std::clamp<std::uint32_t>(*query->max_width, 240, 1280) : 560;
  json frames = json::array();
  std::string peer = "self_host";
  if (is_self_target(state, query->peer)) {
    auto capture = [width] { return sync::capture_all_displays_parallel(width); };
    if (auto captures = co_await blocking_task(std::move(capture))) {
      for (const auto& item : *captures) {
        frames.push_back(json::parse(sync::frame_entry_from_capture(item).text()));
      }
    }
  } else {
    sync::RemoteRpcOp op = sync::rpc_op::CaptureAllDisplays{.max_width = width};
    auto called = co_await call_target(state, *query->peer, std::move(op), query->code);
    if (!called) co_return http::api_err(502, called.error());
    for (const auto& entry : sync::frame_entries_from_thumbs(called->response.thumbs, called->payload)) {
      frames.push_back(json::parse(entry.text()));
    }
    peer = *query->peer;
  }
  const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
  json answer{{"frames", std::move(frames)}, {"peer", peer}, {"total_ms", total}};
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult remote_screen_input_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<RemoteInputReq>(request);
  if (!body) co_return std::move(body).error();
  sync::RemoteInputEvent event{.display_index = body->display_index == 0 ? 1 : body->display_index,
                               .action = body->action,
                               .x_pct = body->x_pct,
                               .y_pct = body->y_pct,
                               .delta_y = body->delta_y,
                               .text = body->text,
                               .key = body->key,
                               .modifiers = body->modifiers};
  if (is_self_target(state, body->peer)) {
    auto send = [event] { return sync::send_local_input(event); };
    auto result = co_await blocking_task(std::move(send));
    if (!result) co_return http::api_err(500, result.error());
    co_return http::json_response(*result);
  }
  sync::RemoteRpcOp op = sync::rpc_op::SendInput{.event = event};
  auto called = co_await call_target(state, *body->peer, std::move(op), body->code);
  if (!called) co_return http::api_err(502, called.error());
  if (called->response.input_result) co_return http::json_response(*called->response.input_result);
  json answer{{"detail", "Parancs továbbítva a távoli géphez."},
              {"needs_accessibility", false},
              {"ok", called->response.ok}};
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult remote_clipboard_push_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<RemoteClipboardPushReq>(request);
  if (!body) co_return std::move(body).error();
  if (is_self_target(state, body->peer)) {
    auto written = co_await write_desktop_clipboard(body->text);
    if (!written) co_return http::api_err(500, written.error());
    co_return http::json_text_response(
        json{{"detail", "Helyi vágólap szinkronizálva."}, {"ok", true}}.dump());
  }
  sync::RemoteRpcOp op = sync::rpc_op::ClipboardPush{.text = body->text};
  auto called = co_await call_target(state, *body->peer, std::move(op), body->code);
  if (!called) co_return http::api_err(502, called.error());
  co_return http::json_response(http::OkBody{});
}

http::HandlerResult remote_request_permission_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<RequestRemotePermReq>(request);
  if (!body) co_return std::move(body).error();
  auto check = [] { return sync::host_permissions(); };
  auto status = co_await blocking_task(std::move(check));
  if (!status) co_return http::api_err(500, status.error());
  json answer{{"accessibility", status->accessibility},
              {"ok", true},
              {"opened_settings", true},
              {"screen_recording", status->screen_recording}};
  co_return http::json_text_response(answer.dump());
}

}  // namespace

VARMELLO_START_UP_CODE void mount_remote_routes(RouteTable& table) {
  table.get("remote_devices", "/api/remote/devices", remote_devices_handler)
      .post("remote_share_code_create", "/api/remote/share-code/create",
             remote_share_code_create_handler)
      .get("remote_share_code_active", "/api/remote/share-code/active",
           remote_share_code_active_handler)
      .post("remote_share_code_join", "/api/remote/share-code/join", remote_share_code_join_handler)
      .post("remote_share_code_approve", "/api/remote/share-code/{code}/approve",
            remote_share_code_approve_handler)
      .post("remote_share_code_end", "/api/remote/share-code/{code}/end",
            remote_share_code_end_handler)
      .get("remote_displays", "/api/remote/displays", remote_displays_handler)
      .get("remote_screen_frame", "/api/remote/screen/frame", remote_screen_frame_handler)
      .get("remote_screen_wall", "/api/remote/screen/wall", remote_screen_wall_handler)
      .post("remote_screen_input", "/api/remote/screen/input", remote_screen_input_handler)
      .post("remote_clipboard_push", "/api/remote/clipboard/push", remote_clipboard_push_handler)
      .post("remote_permissions_request", "/api/remote/permissions/request",
            remote_request_permission_handler);
}

}  // namespace varmello::daemon
