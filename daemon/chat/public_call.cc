#include "daemon/chat/public_call.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/page_language.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "chat/call_page.h"
#include "daemon/chat/signal_socket.h"
#include "daemon/core/app_state.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {
namespace {

constexpr std::size_t kLabelLimit = 64;
constexpr std::string_view kDesktopScheme = "quendrial";

struct CallQuery {
  std::optional<std::string> room;
  std::optional<std::string> peer;
};
VARMELLO_RECORD(CallQuery, JDEF(room), JDEF(peer));

http::HandlerResult public_call_page_handler(AppState&, http::Request& request) {
  std::string label = sanitize_room_label(request.path_param("room"));
  if (label.empty()) label = "talk-room";
  std::string page =
      chat::guest_call_page(base::page_language(request.header("accept-language").value_or("")));
  const std::string_view marker = "__ROOM_JSON__";
  if (auto at = page.find(marker); at != std::string::npos) {
    page.replace(at, marker.size(), nlohmann::json(label).dump());
  }
  http::Response response = http::html_response(std::move(page));
  response.set_header("x-content-type-options", "nosniff");
  response.set_header("x-frame-options", "DENY");
  response.set_header("content-security-policy", std::string(kCallPageContentSecurityPolicy));
  co_return response;
}

http::HandlerResult public_ws_call_handler(AppState& state, http::Request& request) {
  std::optional<std::string> origin;
  if (auto header = request.header("origin")) origin = std::string(*header);
  const std::uint16_t port = state.port ? state.port->load() : 0;
  if (!call_socket_origin_allowed(origin ? &*origin : nullptr, port)) {
    co_return http::api_err(403, "A /ws/call csak a szolgáltatás saját oldaláról nyitható meg.");
  }
  auto query = http::query<CallQuery>(request);
  if (!query) co_return std::move(query).error();
  std::string room(base::trim_white_space(query->room.value_or("default")));
  if (room.size() >= 5 && room.starts_with("talk:")) {
    co_return http::api_err(403, "Public /ws/call cannot access Murrowen channels.");
  }
  if (room.starts_with("call:")) room.erase(0, 5);
  const std::string label = sanitize_room_label(room);
  if (label.empty()) co_return http::api_err(400, "Invalid public call room.");
  co_return run_signal_socket(state, request, "call:" + label, query->peer.value_or("guest"), true);
}

}  // namespace

std::string sanitize_room_label(std::string_view text) {
  std::string label;
  for (char c : text) {
    if (label.size() >= kLabelLimit) break;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    if (kept) label.push_back(c);
  }
  return label;
}

bool call_socket_origin_allowed(const std::string* origin, std::uint16_t port) {
  if (!origin) return true;
  std::string text = base::ascii_lowercase(base::trim_white_space(*origin));
  while (!text.empty() && text.back() == '/') text.pop_back();
  const std::string scheme(kDesktopScheme);
  if (text == scheme + "://localhost" || text == "http://" + scheme + ".localhost" ||
      text == "https://" + scheme + ".localhost") {
    return true;
  }
  if (port == 0) return false;
  const std::string own_port = ":" + std::to_string(port);
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (text == std::string(host) + own_port) return true;
  }
  return false;
}

VARMELLO_START_UP_CODE void mount_public_call_routes(RouteTable& table) {
  table.get("public_call_page", "/call/{room}", public_call_page_handler)
      .open_route("/call/{room}")
      .get("public_ws_call", "/ws/call", public_ws_call_handler)
      .open_route("/ws/call");
}

}  // namespace varmello::daemon
