#include "daemon/lan_bridge/lan_bridge_listener.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "base/log.h"
#include "base/start_up_code.h"
#include "daemon/core/app_state.h"
#include "daemon/core/background_loops.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/http/server.h"
#include "daemon/lan_bridge/lan_bridge_config.h"
#include "daemon/lan_bridge/lan_bridge_forward.h"
#include "daemon/lan_bridge/lan_bridge_gate.h"
#include "daemon/lan_bridge/lan_bridge_runtime.h"
#include "daemon/lan_bridge/lan_bridge_senders.h"

namespace varmello::daemon {
namespace {

struct UpdateLanBridgeReq {
  std::optional<bool> enabled;
  std::optional<std::uint16_t> port;
  std::optional<bool> rotate_pin;
};
VARMELLO_RECORD(UpdateLanBridgeReq, JDEF(enabled), JDEF(port), JDEF(rotate_pin));

constexpr std::string_view kAuthPath = "/api/lan-bridge/auth";

http::Response method_not_allowed(std::string_view allowed) {
  http::Response response = http::api_err(405, "Method Not Allowed");
  response.headers.emplace_back("allow", std::string(allowed));
  return response;
}

// The Host names a LAN browser may use: the bridge's own addresses at its port (the server keeps
// refusing any other, against DNS rebinding).
std::vector<std::string> bridge_hosts(std::uint16_t port) {
  std::vector<std::string> hosts;
  for (const std::string& url : collect_lan_urls(port)) hosts.push_back(url.substr(7));
  return hosts;
}

}  // namespace

LanBridgeStatusDto current_bridge_status(AppState& state) {
  LanBridgeSettingsRead settings = read_config(state.vault_dir);
  const LanBridgeConfig& config = settings.config;
  const LanBridgeStatus runtime = state.lan_bridge ? state.lan_bridge->status() : LanBridgeStatus{};
  const std::uint16_t port = runtime.port != 0 ? runtime.port : config.port;
  return LanBridgeStatusDto{.enabled = config.enabled,
                            .running = runtime.running,
                            .port = port,
                            .pin = runtime.pin.empty() ? config.pin : runtime.pin,
                            .urls = collect_lan_urls(port),
                            .note = std::string(kLanBridgeNote),
                            .damaged_file_notice = std::move(settings.damaged_file_notice)};
}

boost::asio::awaitable<http::Response> serve_bridge_request(AppState& state,
                                                            http::Request& request) {
  const std::string_view path = request.path();
  if (path == "/") {
    if (request.method() != http::Method::get && request.method() != http::Method::head) {
      co_return method_not_allowed("GET, HEAD");
    }
    co_return co_await lan_bridge_root_handler(state, request);
  }
  if (path == kAuthPath) {
    if (request.method() != http::Method::post) co_return method_not_allowed("POST");
    co_return co_await lan_bridge_auth_handler(state, request);
  }
  co_return co_await lan_bridge_proxy_handler(state, request);
}

boost::asio::awaitable<base::Result<std::uint16_t>> spawn_lan_bridge_listener(AppState& state,
                                                                              std::uint16_t port) {
  auto executor = co_await boost::asio::this_coro::executor;
  http::ServerOptions options;
  options.allowed_hosts = bridge_hosts(port);
  // Every interface, a public one too: only the local network's browsers get an answer.
  options.admits = [](std::string_view ip) { return lan_bridge_admits(ip); };
  std::string address = "0.0.0.0:" + std::to_string(port);
  auto bound = co_await http::Server::bind(executor, std::move(address), std::move(options));
  if (!bound) co_return bound.error();
  auto server = std::make_shared<http::Server>(std::move(*bound));
  const std::uint16_t actual = server->local_address().port;
  // The handler holds its own copy of the state: the bridge lives as long as its listener.
  server->start([state = state](http::Request& request) mutable {
    return serve_bridge_request(state, request);
  });
  state.lan_bridge->set_running(server, actual);
  co_return actual;
}

http::HandlerResult lan_bridge_get_handler(AppState& state, http::Request&) {
  co_return http::json_response(current_bridge_status(state));
}

http::HandlerResult lan_bridge_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UpdateLanBridgeReq>(request);
  if (!body) co_return std::move(body).error();
  if (!state.lan_bridge)
    co_return http::api_err(503, "LAN Web-Híd nem érhető el ebben a szolgáltatásban");
  // Changes take turns from the read to the last write: one that waits for the old listener
  // below, then fails to start and writes the bridge off, must not write back settings that
  // another change replaced meanwhile (a new PIN coming back after a restart).
  auto changing = co_await state.lan_bridge->settings_changes().acquire();
  LanBridgeConfig config = load_config(state.vault_dir);
  if (body->port && *body->port >= 1024) config.port = *body->port;
  const bool rotate = body->rotate_pin.value_or(false);
  if (rotate) config.pin = generate_six_digit_pin();
  if (body->enabled) config.enabled = *body->enabled;
  // Stored before it is put in force: a change the file cannot keep (a full disk) is refused,
  // never answered as made and then gone at the next start.
  if (auto saved = save_config(state.vault_dir, config); !saved) {
    co_return http::api_err(
        500,
        base::Error(saved.error().kind(),
                    "LAN Web-Híd beállításainak mentése sikertelen (LAN bridge settings not saved)")
            .with_cause(std::move(saved).error()));
  }
  // A new PIN or a bridge turned off ends every session; other changes keep them.
  auto previous = state.lan_bridge->reconfigure(config.pin, config.port, rotate || !config.enabled);
  // The old listener closes its socket on its own strand: a bridge started again on the same
  // port waits for that, or its bind would find the port still taken.
  if (previous) co_await previous->stopped();
  if (!config.enabled) co_return http::json_response(current_bridge_status(state));
  auto started = co_await spawn_lan_bridge_listener(state, config.port);
  if (!started) {
    config.enabled = false;
    if (auto saved = save_config(state.vault_dir, config); !saved) {
      base::log_warn("LAN bridge settings not saved", {{"error", saved.error().to_string()}});
    }
    co_return http::json_text_response(
        nlohmann::json{{"error", "LAN Web-Híd indítása sikertelen: " + started.error().to_string()}}
            .dump(),
        400);
  }
  co_return http::json_response(current_bridge_status(state));
}

namespace {

boost::asio::awaitable<void> close_bridge_at_stop(AppState state, StopFlag stop) {
  co_await stop.wait();
  if (!state.lan_bridge) co_return;
  // Waited for, so that the service's stop ends after the bridge's requests.
  if (auto stopped = state.lan_bridge->close()) co_await stopped->stopped();
}

}  // namespace

BackgroundLoop lan_bridge_closing_loop() {
  return BackgroundLoop{
      .name = "lan_bridge_close", .gate = LoopGate::always, .run = close_bridge_at_stop};
}

VARMELLO_START_UP_CODE void mount_lan_bridge_routes(RouteTable& table) {
  table.get("lan_bridge_get", "/api/system/lan-bridge", lan_bridge_get_handler)
      .put("lan_bridge_put", "/api/system/lan-bridge", lan_bridge_put_handler);
}

}  // namespace varmello::daemon
