#include "daemon/remote/remote_routes_internal.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/screen/local_screen_host.h"

namespace varmello::daemon {
namespace {

using json = nlohmann::json;

struct RemoteTargetQuery {
  std::optional<std::string> peer;
  std::optional<std::uint32_t> display;
  std::optional<std::uint32_t> max_width;
  std::optional<std::string> code;
};
VARMELLO_RECORD(RemoteTargetQuery, JDEF(peer), JDEF(display), JDEF(max_width), JDEF(code));

}  // namespace

http::HandlerResult remote_displays_handler(AppState& state, http::Request& request) {
  auto query = http::query<RemoteTargetQuery>(request);
  if (!query) co_return std::move(query).error();
  if (is_self_remote_target(state, query->peer)) {
    auto list = [] { return sync::list_local_displays(); };
    auto displays = co_await blocking_task(std::move(list));
    json answer{
        {"displays", displays && *displays ? base::json::record_tree(**displays) : json::array()},
        {"peer", "self_host"}};
    co_return http::json_text_response(answer.dump());
  }
  sync::RemoteRpcOp op = sync::rpc_op::ListDisplays{};
  auto called = co_await call_remote_target(state, *query->peer, std::move(op), query->code);
  if (!called) co_return http::api_err(502, called.error());
  json answer{{"allow_control", called->response.allow_control},
              {"device_name", called->response.device_name},
              {"displays", base::json::record_tree(called->response.displays)},
              {"os", called->response.os},
              {"peer", *query->peer}};
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult remote_screen_frame_handler(AppState& state, http::Request& request) {
  auto query = http::query<RemoteTargetQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::uint32_t display = query->display.value_or(0) == 0 ? 1 : *query->display;
  const std::uint32_t width =
      query->max_width ? std::clamp<std::uint32_t>(*query->max_width, 320, 3840) : 1600;
  std::vector<std::uint8_t> jpeg;
  if (is_self_remote_target(state, query->peer)) {
    auto capture = [display, width] { return sync::capture_display_jpeg(display, width); };
    auto frame = co_await blocking_task(std::move(capture));
    if (!frame) co_return http::api_err(503, frame.error());
    if (!*frame) co_return http::api_err(503, frame->error());
    jpeg = std::move((*frame)->jpeg);
  } else {
    sync::RemoteRpcOp op =
        sync::rpc_op::CaptureDisplay{.display_index = display, .max_width = width};
    auto called = co_await call_remote_target(state, *query->peer, std::move(op), query->code);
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
  const std::uint32_t width =
      query->max_width ? std::clamp<std::uint32_t>(*query->max_width, 240, 1280) : 560;
  json frames = json::array();
  std::string peer = "self_host";
  if (is_self_remote_target(state, query->peer)) {
    auto capture = [width] { return sync::capture_all_displays_parallel(width); };
    if (auto captures = co_await blocking_task(std::move(capture))) {
      for (const auto& item : *captures) {
        frames.push_back(json::parse(sync::frame_entry_from_capture(item).text()));
      }
    }
  } else {
    sync::RemoteRpcOp op = sync::rpc_op::CaptureAllDisplays{.max_width = width};
    auto called = co_await call_remote_target(state, *query->peer, std::move(op), query->code);
    if (!called) co_return http::api_err(502, called.error());
    for (const auto& entry :
         sync::frame_entries_from_thumbs(called->response.thumbs, called->payload)) {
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

}  // namespace varmello::daemon
