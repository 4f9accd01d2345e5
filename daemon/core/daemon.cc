#include "daemon/core/daemon.h"

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <functional>
#include <future>
#include <optional>

#include "auth/service.h"
#include "base/blocking.h"
#include "base/file_io.h"
#include "base/file_lock.h"
#include "base/folder_owner.h"
#include "base/leftover_files.h"
#include "base/log.h"
#include "base/syscall.h"
#include "base/url.h"
#include "daemon/core/app_state.h"
#include "daemon/core/background_loops.h"
#include "daemon/core/network_mode.h"
#include "daemon/core/peer_node_start.h"
#include "daemon/core/route_table.h"
#include "daemon/core/service_folders.h"
#include "daemon/core/static_peer_seeding.h"
#include "daemon/http/auth.h"
#include "daemon/http/connection_contexts.h"
#include "daemon/http/router.h"
#include "net/egress_gate.h"
#include "sync/config/settings_dir.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"
#include "vault/catalog_checkpoint.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

struct DaemonHandle::Running {
  // The connections' own io_contexts, when the caller gave none; declared first, so that they
  // stop only after the server and the state are gone.
  std::optional<http::ConnectionContexts> connection_contexts;
  std::optional<base::FileLock> lock;
  // The router refers to this state; it lives as long as the handle.
  std::unique_ptr<AppState> state;
  std::optional<http::Server> server;
  RunningLoops loops;
  std::atomic<bool> shutdown_fired = false;
  // Raised once the folder-sync engine has stopped after shutdown(): the service is stopped
  // only then, so that no engine thread outlives it.
  StopFlag sync_stopped;
  // Raised once stopped() has finished its work; later waiters return at once.
  StopFlag fully_stopped;
  std::atomic<bool> stopping = false;
  boost::asio::any_io_executor executor;
};

namespace {

constexpr std::uint16_t kSyncServicePort = 47831;

// "auto:47831": 47831, then 47832, then an ephemeral port; the last attempt's error ends it.
boost::asio::awaitable<base::Result<http::Server>> bind_daemon_listener(
    boost::asio::any_io_executor executor, std::string bind, http::ServerOptions options) {
  if (bind != kAutoBind) co_return co_await http::Server::bind(executor, bind, options);
  for (const char* address : {"127.0.0.1:47831", "127.0.0.1:47832"}) {
    auto bound = co_await http::Server::bind(executor, address, options);
    if (bound) co_return bound;
  }
  co_return co_await http::Server::bind(executor, "127.0.0.1:0", options);
}

// Whether `bind` ("host:port") puts the listener beyond loopback, as a bind the user chose may.
bool binds_beyond_loopback(std::string_view bind) {
  if (bind == kAutoBind) return false;
  std::string_view host = bind.substr(0, bind.rfind(':'));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return !base::is_loopback_host(host);
}

// Requests that carry the service's token may use the whole connection limit; others only
// their part of it. A plain function: g++ 12 can lose the captures of a lambda made inside a
// coroutine.
std::function<bool(const http::Request&)> carries_token(std::string token) {
  return [token = std::move(token)](const http::Request& request) {
    return http::token_allows(token, request);
  };
}

// A configuration or settings folder made here is the owner's alone: it holds the service's
// settings, keys and tokens. One that exists already keeps the mode its owner gave it.
base::Result<void> create_owner_only_folder(const fs::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
  if (error) return base::system_error("create directory " + folder.string(), error.value());
  auto made = base::sys::mkdir(folder, 0700);
  if (!made && made.error().kind() != base::ErrorKind::conflict) return made;
  if (!fs::is_directory(folder, error)) {
    return base::Error::invalid(folder.string() + " is not a folder");
  }
  return base::ok();
}

// The dashboard link of a service that listens on the sync port and serves the interface.
void write_dashboard_link(const DaemonConfig& config, std::uint16_t port,
                          const std::string& base_url) {
  if (port != kSyncServicePort || !config.static_dir) return;
  auto info = base::sys::stat(*config.static_dir);
  if (!info || !S_ISDIR(info->st_mode)) return;
  auto path = sync::dashboard_url_file_path();
  if (!path) return;
  // The sync settings folder, when the link is its first file, is made the owner's alone as the
  // sync settings make theirs: it will hold the sync key, the device key and the interface token.
  // Failures are ignored: the link only saves the user a copy and paste.
  if (!create_owner_only_folder(path->parent_path())) return;
  (void)base::write_file_atomic(*path, base_url + "/?token=" + config.api_token,
                                base::FileMode::private_0600);
}

base::Result<base::FileLock> lock_config_dir(const fs::path& config_dir) {
  if (auto created = create_owner_only_folder(config_dir); !created) {
    return base::Error::permission("Cannot create the configuration folder " + config_dir.string())
        .with_cause(created.error());
  }
  // The folder's settings, policies and profiles steer the service.
  TRY(base::check_folder_is_ours(config_dir, "configuration folder"));
  // The holder's id, when it has recorded one, tells the user which copy to stop.
  return base::FileLock::take_naming_holder(
      config_dir / kServiceLockFileName,
      [&](std::optional<pid_t> holder) {
        return "Another Quendrial service already uses the configuration folder " +
               config_dir.string() + (holder ? " (process " + std::to_string(*holder) + ")" : "");
      },
      "Cannot lock the configuration folder " + config_dir.string());
}

// Removes the temporary files that writers killed in an earlier run left in the configuration
// folder (the atomic writer's and the record folders'), down to the account folders' history.
// The folder's lock is ours by now, and a file some writer still holds locked is left alone.
std::function<std::size_t()> leftover_removal(fs::path config_dir) {
  return [config_dir = std::move(config_dir)] {
    std::size_t removed =
        base::remove_unlocked_files_below(config_dir, 4, base::is_atomic_write_temporary_name);
    if (removed > 0) {
      base::log_info("temporary files of an earlier run removed",
                     {{"folder", config_dir}, {"count", removed}});
    }
    return removed;
  };
}

}  // namespace

fs::path daemon_config_dir(const DaemonConfig& config) {
  return updater_base_dir(config.workspaces_dir);
}

DaemonHandle::DaemonHandle(std::shared_ptr<Running> running) : running_(std::move(running)) {}

AppState& DaemonHandle::state() { return *running_->state; }

std::size_t DaemonHandle::open_connections() const {
  return running_->server ? running_->server->open_connections() : 0;
}

namespace {

// Holds its own reference, so that the stop outlives the state it came from.
boost::asio::awaitable<void> stop_sync(std::shared_ptr<sync::SyncService> service,
                                       StopFlag stopped) {
  co_await service->shutdown();
  stopped.raise();
}

}  // namespace

void DaemonHandle::shutdown() {
  if (running_->shutdown_fired.exchange(true)) return;
  // The engine gets its stop command at once, beside the server's stop; stopped() waits for it.
  if (running_->state && running_->state->sync) {
    boost::asio::co_spawn(running_->executor,
                          stop_sync(running_->state->sync, running_->sync_stopped),
                          boost::asio::detached);
  } else {
    running_->sync_stopped.raise();
  }
  running_->server->shutdown();
}

base::Broadcast<std::string>::Receiver DaemonHandle::subscribe_talk_events() const {
  return local_events->subscribe();
}

namespace {

// The last step of a clean stop, as a task for the blocking pool. A plain function: g++ 12 can
// lose the captures of a lambda made inside a coroutine.
std::function<base::Result<void>()> catalog_checkpoint(const vault::VaultManager& vault) {
  return [vault = vault.clone()]() mutable { return vault::checkpoint_catalog(vault); };
}

// A free coroutine over the shared running state, so that it outlives the handle it came from.
boost::asio::awaitable<void> wait_until_stopped(std::shared_ptr<DaemonHandle::Running> running) {
  if (running->stopping.exchange(true)) {
    co_await running->fully_stopped.wait();
    co_return;
  }
  co_await running->server->stopped();
  co_await running->loops.stopped();
  // A sign-in still waiting for the browser ends as cancelled and its loopback listener closes:
  // left alone, it would wait out its ten minutes after the service has gone.
  if (running->state->auth) co_await running->state->auth->close();
  // No page is left to hear the local events: closing the channel ends a subscriber still
  // waiting on it (a socket session the stop caught between two reads), whose coroutine holds a
  // copy of the state, which holds the channel; left waiting, the two would keep each other.
  if (running->state->local_events) running->state->local_events->close();
  // Running jobs stop at a checkpoint and stay paused in the journal; the next start resumes
  // them.
  co_await running->state->transfers.shutdown();
  // The engine's thread has ended: nothing below, nor the exit, may run under it.
  if (running->shutdown_fired.load()) co_await running->sync_stopped.wait();
  // The peer node stops answering and its endpoint closes with the service.
  if (auto node = running->state->remote_p2p; node && node->enabled()) {
    node->stop();
    net::Endpoint endpoint = *node->endpoint();
    co_await endpoint.close();
  }
  // The handlers installed on the node hold copies of the service's state, which holds the
  // node: dropped here, so that the state ends with the service.
  if (auto node = running->state->remote_p2p) co_await node->clear_handlers();
  // Every writer has stopped: the log goes into "catalog.db", so that the file alone, the way a
  // user copies it, holds the last changes.
  auto checkpointed = co_await base::blocking(catalog_checkpoint(running->state->vault));
  if (!checkpointed) {
    base::log_warn("catalog log not folded into the database at stop",
                   {{"error", checkpointed.error()}});
  }
  running->fully_stopped.raise();
}

}  // namespace

boost::asio::awaitable<void> DaemonHandle::stopped() { return wait_until_stopped(running_); }

bool DaemonHandle::wait_stopped(std::chrono::milliseconds timeout) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  boost::asio::co_spawn(running_->executor, wait_until_stopped(running_),
                        [done](std::exception_ptr) { done->set_value(); });
  return finished.wait_for(timeout) == std::future_status::ready;
}

boost::asio::awaitable<base::Result<DaemonHandle>> start_daemon(DaemonConfig config,
                                                                DaemonOptions options,
                                                                ServiceModules modules) {
  // An empty token would switch the token check off for every route.
  if (config.api_token.empty()) co_return base::Error::invalid("API token must not be empty");
  auto lock = lock_config_dir(daemon_config_dir(config));
  if (!lock) co_return lock.error();
  (void)co_await base::blocking(leftover_removal(daemon_config_dir(config)));

  boost::asio::any_io_executor executor = co_await boost::asio::this_coro::executor;
  auto running = std::make_shared<DaemonHandle::Running>();
  http::ServerOptions server_options;
  server_options.connection_executors = options.connection_executors;
  server_options.trusted = carries_token(config.api_token);
  // Beyond loopback the listener keeps the walls of the network mode: in the local-only mode,
  // and before the terms are accepted, a sender outside the private networks gets no answer.
  // (On loopback every sender is this machine, and the gate is not asked at every request.)
  if (binds_beyond_loopback(config.bind)) {
    server_options.admits = [](std::string_view ip) { return net::may_answer_sender(ip); };
  }
  // Connections run on single-threaded io_contexts of their own, one per core, unless the
  // caller brought its own.
  if (server_options.connection_executors.empty()) {
    running->connection_contexts.emplace(http::ConnectionContexts::default_count());
    server_options.connection_executors = running->connection_contexts->executors();
  }
  auto server = co_await bind_daemon_listener(executor, config.bind, server_options);
  if (!server) co_return server.error();
  const std::uint16_t port = server->local_address().port;
  // The address the service names is always 127.0.0.1; a listener beyond it is said once, so
  // that a bind the user chose does not expose the API to other machines unnoticed.
  if (const http::BoundAddress bound = server->local_address(); !base::is_loopback_host(bound.ip)) {
    base::log_warn("the service listens beyond loopback: other machines may reach it",
                   {{"address", bound.text()}});
  }
  const std::string base_url = "http://127.0.0.1:" + std::to_string(port);

  // The state first: it installs the egress guard, which every outside call of the endpoints
  // below (pkarr publishing and lookups, DNS questions) passes.
  auto built = build_app_state(config, nullptr, nullptr);
  if (!built) co_return built.error();
  running->lock.emplace(std::move(*lock));
  running->state = std::make_unique<AppState>(std::move(*built));
  running->executor = executor;
  AppState& state = *running->state;
  state.port->store(port);
  if (modules.attach) modules.attach(state);

  // Both the sync engine and the peer node bind in the service's one network profile, the one
  // the sovereignty routes write; until the terms are accepted that is local-only, and the
  // engine does not start at all (the acceptance starts it).
  const fs::path config_dir = daemon_config_dir(config);
  auto network_profile = endpoint_network_profile_reader(config_dir);
  bool terms_accepted = false;
  if (modules.terms_accepted) terms_accepted = co_await modules.terms_accepted(state);

  // The sync service: disabled with the switch off; otherwise the bridge to a service already
  // on the sync port, or the embedded engine.
  std::shared_ptr<sync::SyncService> sync_service;
  if (config.enable_sync) {
    sync::SyncServiceOptions sync_options;
    sync_options.network_profile = network_profile;
    sync_options.own_folders = service_own_folders(state);
    if (terms_accepted) {
      auto started = co_await sync::SyncService::start(port, std::move(sync_options));
      sync_service = std::make_shared<sync::SyncService>(std::move(started));
    } else {
      sync_service = std::make_shared<sync::SyncService>(
          sync::SyncService::prepared(port, std::move(sync_options)));
    }
  } else {
    sync_service = std::make_shared<sync::SyncService>(sync::SyncService::disabled());
  }
  std::string sync_mode = co_await sync_service->mode_label();
  state.sync = sync_service;

  // The peer node: started in the service's network mode with the sync switch on, else inert.
  // An isolated service sends no beacon on the LAN.
  PeerNodeSettings node_settings{.enable_sync = config.enable_sync,
                                 .vault_dir = config.vault_dir,
                                 .profile_fallback = config_dir,
                                 .network_profile = network_profile,
                                 .lan_discovery = !config.isolated};
  std::shared_ptr<sync::RemoteP2pNode> peer_node =
      co_await start_peer_node(executor, std::move(node_settings), sync::Environment::process());
  state.remote_p2p = peer_node;

  auto router =
      build_router(modules.routes, state,
                   RouterSettings{.api_token = config.api_token, .static_dir = state.static_dir});
  if (!router) co_return router.error();
  auto api_router = std::make_shared<const http::Router>(std::move(*router));
  state.api_router = api_router;

  // Jobs a previous stop or crash interrupted go on, once per start.
  co_await state.transfers.resume_interrupted();
  if (peer_node->enabled())
    co_await seed_peer_identity(peer_node, state.vault, sync::Environment::process());
  if (modules.install_peer_handlers) co_await modules.install_peer_handlers(state);
  spawn_static_peer_seeding(executor, state);
  write_dashboard_link(config, port, base_url);

  running->loops = RunningLoops::start(executor, modules.loops, state,
                                       config.isolated ? IsolatedMode::on : IsolatedMode::off);
  running->server.emplace(std::move(*server));
  StopFlag loop_stop = running->loops.stop_flag();
  running->server->add_shutdown_hook([loop_stop]() mutable { loop_stop.raise(); });
  running->server->start(std::move(api_router));

  DaemonHandle handle(running);
  handle.base_url = base_url;
  handle.api_token = config.api_token;
  handle.sync_mode = sync_mode;
  handle.vault_dir = config.vault_dir;
  handle.node_id = peer_node->node_id();  // empty for the inert node
  handle.local_addr = running->server->local_address();
  handle.local_events = state.local_events;
  co_return handle;
}

}  // namespace varmello::daemon
