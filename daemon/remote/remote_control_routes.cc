#include "daemon/remote/remote_routes_internal.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/remote/desktop_clipboard.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/screen/local_screen_host.h"

namespace varmello::daemon {
namespace {

using json = nlohmann::json;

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

}  // namespace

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
  if (is_self_remote_target(state, body->peer)) {
    auto send = [event] { return sync::send_local_input(event); };
    auto result = co_await blocking_task(std::move(send));
    if (!result) co_return http::api_err(500, result.error());
    co_return http::json_response(*result);
  }
  sync::RemoteRpcOp op = sync::rpc_op::SendInput{.event = event};
  auto called = co_await call_remote_target(state, *body->peer, std::move(op), body->code);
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
  if (is_self_remote_target(state, body->peer)) {
    auto written = co_await write_desktop_clipboard(body->text);
    if (!written) co_return http::api_err(500, written.error());
    co_return http::json_text_response(
        json{{"detail", "Helyi vágólap szinkronizálva."}, {"ok", true}}.dump());
  }
  sync::RemoteRpcOp op = sync::rpc_op::ClipboardPush{.text = body->text};
  auto called = co_await call_remote_target(state, *body->peer, std::move(op), body->code);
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

}  // namespace varmello::daemon
