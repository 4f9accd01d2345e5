#include "daemon/lan_bridge/lan_bridge_forward.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/file_io.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/local_proxy.h"
#include "daemon/http/active_content.h"
#include "daemon/http/form.h"
#include "daemon/http/response.h"
#include "daemon/http/static_files.h"
#include "daemon/lan_bridge/lan_bridge_gate.h"

namespace varmello::daemon {
namespace {

// The thin client's calls: method and decoded path, "*" standing for one segment.
struct AllowedRoute {
  std::string_view method;
  std::string_view path;
};
constexpr std::array<AllowedRoute, 6> kAllowedRoutes = {{
    {"GET", "/api/talk/channels"},
    {"GET", "/api/talk/channels/*/messages"},
    {"POST", "/api/talk/channels/*/messages"},
    {"GET", "/api/vfs/list"},
    {"GET", "/api/vfs/raw"},
    {"GET", "/api/notes"},
}};
// Chat attachment downloads the message list links to.
constexpr std::string_view kAttachmentPrefix = "/api/talk/attachments/";

bool matches(std::string_view pattern, std::string_view path) {
  while (true) {
    const auto pattern_end = pattern.find('/', 1);
    const auto path_end = path.find('/', 1);
    const std::string_view want = pattern.substr(0, pattern_end);
    const std::string_view have = path.substr(0, path_end);
    if (want == "/*" ? have.size() <= 1 : want != have) return false;
    if (pattern_end == std::string_view::npos || path_end == std::string_view::npos) {
      return pattern_end == path_end;
    }
    pattern.remove_prefix(pattern_end);
    path.remove_prefix(path_end);
  }
}

bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

http::Response error_answer(unsigned status, std::string_view text) {
  return http::json_text_response(nlohmann::json{{"error", text}}.dump(), status);
}

// A static file of the interface folder, for GET outside "/api/" (no session needed).
boost::asio::awaitable<std::optional<http::Response>> static_file(const AppState& state,
                                                                  const http::Request& request) {
  if (!state.static_dir || request.method() != http::Method::get) co_return std::nullopt;
  const std::string_view path = request.path();
  if (path.starts_with("/api/")) co_return std::nullopt;
  std::string relative(path);
  relative.erase(0, relative.find_first_not_of('/'));
  if (relative.find("..") != std::string::npos || relative.empty()) co_return std::nullopt;
  auto read = [file = *state.static_dir / relative]() -> std::optional<std::string> {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    auto bytes = base::read_file(file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  auto bytes = co_await blocking_task(std::move(read));
  if (!bytes || !*bytes) co_return std::nullopt;
  co_return http::bytes_response(http::content_type_for(relative), std::move(**bytes));
}

}  // namespace

BridgeRoute classify_bridge_route(std::string_view method, std::string_view raw_path) {
  const std::string decoded = http::percent_decode(raw_path);
  const std::string folded = base::ascii_lowercase(decoded);
  // The settings in any spelling the service or a later normalisation could take for them:
  // decoded, any case, with or without more after the name.
  if (base::ascii_lowercase(raw_path).starts_with("/api/system/lan-bridge") ||
      folded.starts_with("/api/system/lan-bridge") ||
      folded.find("/system/lan-bridge") != std::string::npos) {
    return BridgeRoute::settings;
  }
  if (!proxy_path_allowed(raw_path) || decoded.find('\0') != std::string::npos) {
    return BridgeRoute::refused;
  }
  if (method == "GET" && decoded.starts_with(kAttachmentPrefix) &&
      decoded.size() > kAttachmentPrefix.size()) {
    return BridgeRoute::forward;
  }
  for (const auto& route : kAllowedRoutes) {
    if (route.method == method && matches(route.path, decoded)) return BridgeRoute::forward;
  }
  return BridgeRoute::refused;
}

http::HandlerResult lan_bridge_proxy_handler(AppState& state, http::Request& request) {
  if (auto file = co_await static_file(state, request)) co_return std::move(*file);
  if (!request_has_session(state, request)) co_return error_answer(401, kSessionRequiredText);
  switch (classify_bridge_route(request.method_name(), request.path())) {
    case BridgeRoute::settings:
      co_return error_answer(403, kSettingsRefusedText);
    case BridgeRoute::refused:
      co_return error_answer(403, kRouteRefusedText);
    case BridgeRoute::forward:
      break;
  }
  if (!state.api_router) co_return error_answer(503, "Local daemon port not ready");

  // The local API's own router answers, in the process: the same token check, routes and
  // extractors as over loopback, without a second HTTP hop, and a streamed answer (a file) stays
  // streamed. Only the token and the request's content type go with it.
  http::Headers headers;
  headers.emplace_back("x-varmello-token", state.api_token ? *state.api_token : std::string());
  if (auto type = request.header("content-type"); type && visible_ascii(*type)) {
    headers.emplace_back("content-type", std::string(*type));
  }
  std::string body;
  if (request.method() != http::Method::get && request.method() != http::Method::head) {
    request.set_body_limit(kBridgeBodyLimit);
    auto read = co_await request.body();
    if (!read) co_return http::text_response(400, read.error().body);
    body = std::string(*read);
  }
  http::Request local(request.method(), std::string(request.target()), std::move(headers),
                      std::move(body));
  local.set_remote_address("127.0.0.1:0");
  http::Response answer = co_await state.api_router->handle(local);
  http::Response response;
  response.status = answer.status >= 100 && answer.status <= 999 ? answer.status : 500;
  for (std::string_view name : {"content-type", "content-disposition"}) {
    if (auto value = answer.header(name); value && visible_ascii(*value)) {
      response.headers.emplace_back(std::string(name), std::string(*value));
    }
  }
  response.headers.emplace_back("x-content-type-options", "nosniff");
  // Only these headers cross the bridge, so the sandbox of a page-like answer is set here: a
  // file of the host opened in the thin client's tab must not run script with its session.
  http::sandbox_active_content(response);
  response.body = std::move(answer.body);
  response.source = std::move(answer.source);
  co_return response;
}

}  // namespace varmello::daemon
