#include "daemon/lan_bridge/lan_bridge_forward.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/text.h"
#include "base/url.h"
#include "core/listing.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/local_proxy.h"
#include "daemon/core/service_folders.h"
#include "daemon/drives/offered_volumes.h"
#include "daemon/http/active_content.h"
#include "daemon/http/form.h"
#include "daemon/http/response.h"
#include "daemon/http/static_files.h"
#include "daemon/lan_bridge/lan_bridge_file_reads.h"
#include "daemon/lan_bridge/lan_bridge_file_wall.h"
#include "daemon/lan_bridge/lan_bridge_gate.h"
#include "daemon/lan_bridge/lan_bridge_interface_files.h"
#include "daemon/lan_bridge/lan_bridge_runtime.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

// The thin client's calls: method and decoded path, "*" standing for one segment, and whether
// the route takes a file location (in its query's "uri"), which the file wall judges first. A
// route that takes a location anywhere else (in its body) must not join the list without a wall
// of its own.
struct AllowedRoute {
  std::string_view method;
  std::string_view path;
  BridgeFileRoute file = BridgeFileRoute::none;
};
constexpr std::array<AllowedRoute, 7> kAllowedRoutes = {{
    {"GET", "/api/talk/channels"},
    {"GET", "/api/talk/channels/*/messages"},
    {"POST", "/api/talk/channels/*/messages"},
    {"GET", "/api/vfs/list", BridgeFileRoute::listing},
    {"GET", "/api/vfs/raw", BridgeFileRoute::reading},
    {"GET", "/api/notes"},
    // The page asks it on every load: the host's acceptance answers it, so a browser of the LAN
    // is not sent to the terms gate again and again. Accepting stays with the host.
    {"GET", "/api/terms/status"},
}};
// The query key of the file routes' location.
constexpr std::string_view kLocationKey = "uri";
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
  auto read = [folder = *state.static_dir, relative, &state]() {
    return read_interface_file(folder, relative, service_folder_wall(state));
  };
  auto bytes = co_await blocking_task(std::move(read));
  if (!bytes || !*bytes) co_return std::nullopt;
  co_return http::bytes_response(http::content_type_for(relative), std::move(**bytes));
}

// What the file wall makes of a file route's request: the target to forward (its location
// replaced by the canonical one that was judged), or the answer to give at once.
struct WalledRequest {
  std::string target;
  std::optional<http::Response> answer;
  // A listing of a location's own folder (or of a file directly in it), whose way up the bridge
  // points to its list of locations.
  bool lists_location_root = false;
};

// The system root of the host answers as the list of the bridge's locations, so the thin client
// starts from the places it may open.
http::Response locations_listing(const std::vector<BridgeLocation>& locations) {
  core::ListDirResponse listing{.uri = core::VfsUri::local("/").canonical()};
  for (const BridgeLocation& location : locations) {
    listing.entries.push_back(
        core::FileEntry{.name = location.label,
                        .uri = core::VfsUri::local(location.folder).canonical(),
                        .path = base::path_to_text(location.folder),
                        .is_dir = true});
  }
  return http::json_response(listing);
}

// The file wall: the one built for a recent request, else built afresh.
boost::asio::awaitable<std::shared_ptr<const BridgeFileWall>> current_file_wall(AppState& state) {
  const auto now = LanBridgeRuntime::Clock::now();
  if (auto kept = state.lan_bridge->fresh_file_wall(now)) co_return kept;
  std::vector<core::VolumeInfo> volumes = co_await offered_volumes(state);
  auto build = [&state, volumes = std::move(volumes)] {
    return std::make_shared<const BridgeFileWall>(build_bridge_file_wall(state, volumes));
  };
  auto wall = co_await blocking_task(std::move(build));
  // Without a wall nothing passes it.
  if (!wall) co_return std::make_shared<const BridgeFileWall>();
  state.lan_bridge->keep_file_wall(*wall, now);
  co_return std::move(*wall);
}

boost::asio::awaitable<WalledRequest> wall_file_request(const http::Request& request,
                                                        const BridgeFileWall& wall,
                                                        BridgeFileRoute route) {
  std::vector<http::FormPair> pairs = http::parse_form_urlencoded(request.query().value_or(""));
  struct Judged {
    std::vector<base::Result<VettedLocation>> verdicts;
    bool lists_location_root = false;
  };
  auto judge = [&wall, pairs, route]() {
    Judged judged;
    for (const http::FormPair& pair : pairs) {
      if (pair.key != kLocationKey) continue;
      auto verdict = vet_bridge_location(wall, pair.value);
      if (verdict && route == BridgeFileRoute::listing) {
        // The listing route lists a folder, or the folder of a file.
        auto uri = core::VfsUri::parse(verdict->uri);
        std::optional<fs::path> path = uri ? uri->as_local_path() : std::nullopt;
        std::error_code error;
        if (path && !fs::is_directory(*path, error)) path = path->parent_path();
        judged.lists_location_root = path && location_rooted_at(wall.locations, *path);
      }
      judged.verdicts.push_back(std::move(verdict));
    }
    return judged;
  };
  auto outcome = co_await blocking_task(std::move(judge));
  WalledRequest walled;
  if (!outcome) {
    walled.answer = error_answer(500, outcome.error());
    co_return walled;
  }
  walled.lists_location_root = outcome->lists_location_root;
  std::vector<std::pair<std::string, std::string>> forwarded;
  std::size_t next = 0;
  for (http::FormPair& pair : pairs) {
    if (pair.key != kLocationKey) {
      forwarded.emplace_back(std::move(pair.key), std::move(pair.value));
      continue;
    }
    base::Result<VettedLocation>& verdict = outcome->verdicts[next++];
    if (!verdict) {
      const bool invalid = verdict.error().kind() == base::ErrorKind::invalid_input;
      walled.answer = error_answer(invalid ? 400 : 403, verdict.error().message());
      co_return walled;
    }
    if (verdict->is_system_root) {
      walled.answer = route == BridgeFileRoute::listing ? locations_listing(wall.locations)
                                                        : error_answer(403, kOutsideLocationsText);
      co_return walled;
    }
    forwarded.emplace_back(std::move(pair.key), std::move(verdict->uri));
  }
  walled.target = std::string(request.path());
  if (!forwarded.empty()) walled.target += "?" + base::form_urlencode(forwarded);
  co_return walled;
}

// The local path of a listing's location key, if it has one.
std::optional<fs::path> listed_path(const nlohmann::json& listing, const char* key) {
  if (!listing.contains(key) || !listing[key].is_string()) return std::nullopt;
  auto uri = core::VfsUri::parse(listing[key].get<std::string>());
  return uri ? uri->as_local_path() : std::nullopt;
}

// A listing of a location's own folder goes up to the list of locations when its parent on the
// host lies outside every location (where the thin client could not open it).
void point_location_roots_up(http::Response& answer, const std::vector<BridgeLocation>& locations) {
  if (answer.status != 200 || answer.source) return;
  auto listing = nlohmann::json::parse(answer.body, nullptr, false);
  if (!listing.is_object()) return;
  auto folder = listed_path(listing, "uri");
  if (!folder || !location_rooted_at(locations, *folder)) return;
  if (auto parent = listed_path(listing, "parent_uri")) {
    for (const BridgeLocation& location : locations) {
      if (path_is_within(*parent, location.folder)) return;
    }
  }
  listing["parent_uri"] = core::VfsUri::local("/").canonical();
  answer.body = listing.dump();
}

}  // namespace

BridgeFileRoute bridge_file_route(std::string_view method, std::string_view raw_path) {
  if (classify_bridge_route(method, raw_path) != BridgeRoute::forward) return BridgeFileRoute::none;
  const std::string decoded = http::percent_decode(raw_path);
  for (const auto& route : kAllowedRoutes) {
    if (route.method == method && matches(route.path, decoded)) return route.file;
  }
  return BridgeFileRoute::none;
}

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

  // A file route reaches only the locations the commander offers, never the service's own
  // files: the wall judges every location of the request and the route gets the canonical form
  // of what was judged.
  const BridgeFileRoute file_route = bridge_file_route(request.method_name(), request.path());
  std::string target(request.target());
  std::shared_ptr<const BridgeFileWall> wall;
  bool lists_location_root = false;
  if (file_route != BridgeFileRoute::none) {
    wall = co_await current_file_wall(state);
    WalledRequest walled = co_await wall_file_request(request, *wall, file_route);
    if (walled.answer) co_return std::move(*walled.answer);
    target = std::move(walled.target);
    lists_location_root = walled.lists_location_root;
  }

  http::Response answer;
  if (file_route == BridgeFileRoute::reading) {
    // A file is read here, from the one descriptor the guarded open judged: the local route
    // would open the judged path by its name a second time, and a link swapped in meanwhile
    // would be followed.
    answer = co_await answer_bridge_read(wall, std::move(target));
  } else {
    // The local API's own router answers, in the process: the same token check, routes and
    // extractors as over loopback, without a second HTTP hop. Only the token and the request's
    // content type go with it.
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
    http::Request local(request.method(), std::move(target), std::move(headers), std::move(body));
    local.set_remote_address("127.0.0.1:0");
    answer = co_await state.api_router->handle(local);
  }
  if (lists_location_root) point_location_roots_up(answer, wall->locations);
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
