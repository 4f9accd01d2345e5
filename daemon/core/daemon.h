#pragma once
// Bringing the local service up in the running process and stopping it.
//
//   auto handle = co_await start_daemon(std::move(config), options);
//   ... handle->base_url, handle->api_token ...
//   handle->shutdown();              // from any thread; does not wait
//   co_await handle->stopped();      // requests answered, loops returned, jobs paused
//
// Start-up holds an exclusive lock on "service.lock" in the configuration folder for the
// handle's life, so a second service on the same configuration is refused at once.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/broadcast.h"
#include "base/result.h"
#include "daemon/core/background_loops.h"
#include "daemon/core/config.h"
#include "daemon/core/route_table.h"
#include "daemon/http/server.h"

namespace varmello::daemon {

struct AppState;

inline constexpr std::string_view kServiceLockFileName = "service.lock";

struct DaemonOptions {
  // Where connections run (see ServerOptions); empty: single-threaded io_contexts that the
  // service starts for them (http::ConnectionContexts::default_count(), half the cores).
  std::vector<boost::asio::any_io_executor> connection_executors;
  // Replace the service's route table or loop table (tests that need a route or a loop of
  // their own); absent: service_route_table() and service_background_loops() (daemon/service).
  std::optional<RouteTable> routes;
  std::optional<std::vector<BackgroundLoop>> loops;
};

// What the service runs above its core: the route table, the loops, and the calls between
// modules that the state carries (run once on the state start-up builds). daemon/service
// assembles them from every module.
struct ServiceModules {
  RouteTable routes;
  std::vector<BackgroundLoop> loops;
  std::function<void(AppState&)> attach;
  // Whether the terms are accepted, settling an acceptance only the profile document carries
  // (the profile module's rule); absent: not accepted, so nothing outside starts.
  std::function<boost::asio::awaitable<bool>(AppState&)> terms_accepted;
  // Installs the modules' handlers into the peer node once it and the state exist, before the
  // background loops start; absent: none.
  std::function<boost::asio::awaitable<void>(AppState&)> install_peer_handlers;
};

class DaemonHandle {
 public:
  std::string base_url;  // "http://127.0.0.1:<port>"
  std::string api_token;
  std::string sync_mode;  // "disabled", "bridged_v056", "embedded" or "failed"
  std::filesystem::path vault_dir;
  std::string node_id;  // empty for the inert peer node
  http::BoundAddress local_addr;
  std::shared_ptr<base::Broadcast<std::string>> local_events;

  // Fires the server's graceful stop and the loops' stop flag; later calls do nothing.
  void shutdown();
  // A receiver of the local event channel that sees every message sent after this call.
  base::Broadcast<std::string>::Receiver subscribe_talk_events() const;

  // Completes once requests in progress are answered, every loop has returned, the transfer
  // jobs are paused with their checkpoints saved and (after shutdown()) the folder-sync engine
  // has stopped.
  boost::asio::awaitable<void> stopped();
  // The same for threads outside the service's io_context: waits at most `timeout`.
  bool wait_stopped(std::chrono::milliseconds timeout);

  // The shared state (tests and the desktop shell's in-process calls).
  AppState& state();
  // Connections the server holds open, WebSocket sessions included.
  std::size_t open_connections() const;

  struct Running;
  explicit DaemonHandle(std::shared_ptr<Running> running);

 private:
  std::shared_ptr<Running> running_;
};

// Binds the listener ("auto:47831": 47831, then 47832, then an ephemeral port; any other text
// as given), builds the state and the router, starts the loops and the server. Fails with the
// bind's error, "API token must not be empty", the lock's refusal or "Failed to open Varmello
// Vault database: ...". Must run on the service's (multi-threaded) io_context. The router and
// the loops are those of `modules` (the service's own: start_daemon(config, options) in
// daemon/service, which also honours `options.routes` and `options.loops`).
boost::asio::awaitable<base::Result<DaemonHandle>> start_daemon(DaemonConfig config,
                                                                DaemonOptions options,
                                                                ServiceModules modules);

// The configuration folder the state's workspaces folder implies (where the lock lives).
std::filesystem::path daemon_config_dir(const DaemonConfig& config);

}  // namespace varmello::daemon
