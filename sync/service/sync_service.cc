#include "sync/service/sync_service.h"

#include "base/log.h"
#include "base/with_timeout.h"
#include "sync/config/engine_lock.h"
#include "sync/config/settings.h"
#include "sync/config/settings_dir.h"
#include "sync/service/dashboard_assembly.h"
#include "sync/service/sync_service_internal.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;

constexpr std::size_t kCommandSlots = 32;

asio::awaitable<bool> wait_for_thread(EngineThread& thread, std::chrono::milliseconds limit);

void log_service_error(const std::string& message) {
  base::log_error(message, {{"target", "varmello_sync::service"}});
}

asio::awaitable<void> engine_task(Config config, std::shared_ptr<CommandQueue> commands,
                                  StatusWatch status, std::shared_ptr<DashboardHandle> handle,
                                  EngineServices services, std::shared_ptr<EngineTask> task,
                                  std::shared_ptr<std::atomic<int>> running) {
  auto result = co_await run_engine(std::move(config), commands, status, std::move(handle),
                                    std::move(services));
  // Nobody receives commands any more: later ones are refused, so that the operations report
  // them as not taken instead of queueing them for an engine that is gone.
  commands->close();
  if (!result) {
    std::string message = result.error().message();
    log_service_error("Varmello P2P engine exited with error: " + message);
    status.modify([&message](EngineStatus& current) { current.state_label = "Hiba: " + message; });
  }
  running->fetch_sub(1);
  task->ended = true;
  task->done.notify_all();
}

// Sends Shutdown and waits `limit` for the engine's orderly stop (a round under way ends first);
// then aborts it (its endpoint closes, so every transfer under way fails at its next step and the
// round ends) and waits for its thread. The wait has no end: the engine's sessions use the
// process's libraries and what the service owns, so nothing may be freed, nor the program exit,
// while its thread runs. Past `grace` each further `grace` logs that the stop is still waiting.
asio::awaitable<void> stop_engine(runtime::Embedded embedded, std::chrono::milliseconds limit,
                                  std::chrono::milliseconds grace) {
  // Shutdown must reach the engine even when nudges filled the queue: retry while it is full.
  for (int attempt = 0; attempt < 100 && !embedded.handle->commands->closed(); ++attempt) {
    if (embedded.handle->commands->try_send(EngineCommand::shutdown)) break;
    if (embedded.task->ended) break;
    co_await embedded.task->wait_for_end(std::chrono::milliseconds(20));
  }
  if (!co_await embedded.task->wait_for_end(limit)) {
    base::log_warn("The P2P sync engine did not stop in time; its round is cut short");
    embedded.abort->raise();
  }
  while (!co_await wait_for_thread(*embedded.thread, grace)) {
    log_service_error("The P2P sync engine has not stopped yet; the stop waits for it");
    // Raised again in case the engine had not yet watched the flag when it was first raised.
    embedded.abort->raise();
  }
}

asio::awaitable<bool> next_change(base::Notify& notify, std::uint64_t seen) {
  co_await notify.wait(seen);
  co_return true;
}

asio::awaitable<bool> thread_finished(EngineThread& thread) {
  co_await thread.wait_finished();
  co_return true;
}

// Whether the engine's thread ended within `limit` (joined then).
asio::awaitable<bool> wait_for_thread(EngineThread& thread, std::chrono::milliseconds limit) {
  if (thread.finished()) {
    thread.join();
    co_return true;
  }
  // A wait that loses the race is cancelled and ends before with_timeout returns.
  auto finished = co_await base::with_timeout(thread_finished(thread), limit);
  co_return finished.has_value();
}

// The Failed mode for an engine that could not start, logged.
runtime::Failed start_failed(const base::Error& error) {
  std::string message = error.to_string();
  log_service_error("Failed to start embedded P2P sync engine: " + message);
  return runtime::Failed{message};
}

asio::awaitable<SyncRuntime> take_runtime(SyncService::Shared& shared) {
  auto guard = co_await shared.lock.write();
  SyncRuntime taken = std::exchange(shared.runtime, runtime::Disabled{});
  co_return taken;
}

}  // namespace

asio::awaitable<bool> EngineTask::wait_for_end(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto seen = done.epoch();
    if (ended) co_return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return false;
    co_await base::with_timeout(next_change(done, seen), deadline - now);
  }
}

std::string mode_word(const SyncRuntime& runtime) {
  struct Words {
    std::string operator()(const runtime::Disabled&) const { return "disabled"; }
    std::string operator()(const runtime::Bridged&) const { return "bridged_v056"; }
    std::string operator()(const runtime::Embedded&) const { return "embedded"; }
    std::string operator()(const runtime::Failed&) const { return "failed"; }
  };
  return std::visit(Words{}, runtime);
}

base::Result<runtime::Embedded> start_embedded_engine(const SyncServiceOptions& options,
                                                      std::shared_ptr<std::atomic<int>> running) {
  auto settings_dir = config_dir(options.env);
  if (!settings_dir) return std::move(settings_dir.error());
  auto init = ensure_or_auto_init(options.env);
  if (!init) return std::move(init.error());
  auto commands = std::make_shared<CommandQueue>(kCommandSlots);
  StatusWatch status;
  auto handle = DashboardHandle::create(init->config, status, commands, *settings_dir);
  EngineServices services;
  if (options.engine_services) {
    services = options.engine_services(*settings_dir);
  } else {
    services.settings_dir = *settings_dir;
    services.env = options.env;
    services.network_thread = true;
  }
  if (!services.abort) services.abort = std::make_shared<EngineAbort>();
  services.own_folders.insert(services.own_folders.end(), options.own_folders.begin(),
                              options.own_folders.end());
  if (options.network_profile) {
    // The engine binds in the program's mode, and its settings say so to the dashboard.
    NetworkSovereigntyProfile profile = options.network_profile();
    init->config.network_mode = profile.mode;
    init->config.custom_relay_url = profile.relay_url;
    if (!services.bind.profile) services.bind.profile = options.network_profile;
  }
  runtime::Embedded embedded{handle, std::make_shared<EngineTask>(), nullptr, services.abort};
  running->fetch_add(1);
  embedded.thread = EngineThread::start(engine_task(init->config, commands, status, handle,
                                                    std::move(services), embedded.task, running));
  return embedded;
}

asio::awaitable<SyncRuntime> init_runtime(std::uint16_t daemon_port,
                                          const SyncServiceOptions& options,
                                          std::shared_ptr<std::atomic<int>> running,
                                          std::optional<base::FileLock>& engine_lock) {
  if (daemon_port != options.bridge.port) {
    auto bridged = co_await probe_v056_bridge(daemon_port, options.bridge, options.env);
    if (bridged) {
      // The bridged service runs the engine.
      engine_lock.reset();
      co_return runtime::Bridged{std::move(*bridged)};
    }
  }
  // The lock comes before anything in the directory is read or made, and an engine of this
  // service that a reload replaces has left it held.
  if (!engine_lock) {
    auto settings_dir = config_dir(options.env);
    if (!settings_dir) co_return start_failed(settings_dir.error());
    auto locked = lock_engine_settings_dir(*settings_dir);
    if (!locked) co_return start_failed(locked.error());
    engine_lock.emplace(std::move(*locked));
  }
  auto started = start_embedded_engine(options, std::move(running));
  if (!started) {
    engine_lock.reset();
    co_return start_failed(started.error());
  }
  co_return std::move(*started);
}

SyncService::Shared::~Shared() {
  // No shutdown came (or it is still under way in a coroutine that was dropped): the engine is
  // told to stop and aborted at once, and its thread joined.
  if (auto* embedded = std::get_if<runtime::Embedded>(&runtime)) {
    (void)embedded->handle->commands->try_send(EngineCommand::shutdown);
    embedded->abort->raise();
    embedded->thread->join();
  }
}

SyncService SyncService::disabled() {
  auto shared = std::make_shared<Shared>();
  shared->runtime = runtime::Disabled{};
  return SyncService(std::move(shared));
}

asio::awaitable<SyncService> SyncService::start(std::uint16_t daemon_port,
                                                SyncServiceOptions options) {
  auto shared = std::make_shared<Shared>();
  shared->daemon_port = daemon_port;
  shared->enabled = true;
  shared->options = std::move(options);
  shared->runtime = co_await init_runtime(daemon_port, shared->options, shared->running_engines,
                                          shared->engine_lock);
  co_return SyncService(std::move(shared));
}

SyncService SyncService::prepared(std::uint16_t daemon_port, SyncServiceOptions options) {
  auto shared = std::make_shared<Shared>();
  shared->daemon_port = daemon_port;
  shared->enabled = true;
  shared->options = std::move(options);
  shared->runtime = runtime::Disabled{};
  return SyncService(std::move(shared));
}

asio::awaitable<void> SyncService::reload() { co_await reload_between({}); }

asio::awaitable<void> SyncService::reload_between(std::function<void()> between) {
  if (!shared_->enabled) co_return;
  auto transition = co_await shared_->transitions.lock();
  if (shared_->shut_down) co_return;
  SyncRuntime old = co_await take_runtime(*shared_);
  if (auto* embedded = std::get_if<runtime::Embedded>(&old)) {
    co_await stop_engine(*embedded, shared_->options.reload_stop_wait,
                         shared_->options.reload_stop_grace);
  }
  if (between) between();
  SyncRuntime fresh = co_await init_runtime(shared_->daemon_port, shared_->options,
                                            shared_->running_engines, shared_->engine_lock);
  auto guard = co_await shared_->lock.write();
  shared_->runtime = std::move(fresh);
}

asio::awaitable<void> SyncService::shutdown() {
  auto transition = co_await shared_->transitions.lock();
  shared_->shut_down = true;
  SyncRuntime old = co_await take_runtime(*shared_);
  if (auto* embedded = std::get_if<runtime::Embedded>(&old)) {
    co_await stop_engine(*embedded, shared_->options.shutdown_stop_wait,
                         shared_->options.reload_stop_grace);
  }
  // The engine's thread has ended: another program may run sync on the directory now.
  shared_->engine_lock.reset();
}

asio::awaitable<std::string> SyncService::mode_label() const {
  auto guard = co_await shared_->lock.read();
  co_return mode_word(shared_->runtime);
}

asio::awaitable<base::Result<DashOrBridge>> SyncService::embedded_or_bridge() const {
  auto guard = co_await shared_->lock.read();
  const SyncRuntime& current = shared_->runtime;
  if (const auto* bridged = std::get_if<runtime::Bridged>(&current)) {
    co_return DashOrBridge{bridged->state.target};
  }
  if (const auto* embedded = std::get_if<runtime::Embedded>(&current)) {
    co_return DashOrBridge{embedded->handle};
  }
  if (const auto* failed = std::get_if<runtime::Failed>(&current)) {
    co_return base::Error::conflict(std::string(kEngineFailedPrefix) + failed->message);
  }
  co_return base::Error::conflict(std::string(kSyncSwitchedOff));
}

asio::awaitable<std::optional<std::filesystem::path>> SyncService::sync_dir() const {
  auto guard = co_await shared_->lock.read();
  const SyncRuntime& current = shared_->runtime;
  if (const auto* bridged = std::get_if<runtime::Bridged>(&current)) {
    co_return std::filesystem::path(bridged->state.sync_dir);
  }
  if (const auto* embedded = std::get_if<runtime::Embedded>(&current)) {
    co_return embedded->handle->config.sync_dir;
  }
  co_return std::nullopt;
}

asio::awaitable<SyncDashboardDto> SyncService::dashboard() const {
  SyncRuntime current;
  {
    auto guard = co_await shared_->lock.read();
    current = shared_->runtime;
  }
  if (const auto* failed = std::get_if<runtime::Failed>(&current)) {
    co_return empty_dashboard("failed", std::nullopt, failed->message);
  }
  if (const auto* bridged = std::get_if<runtime::Bridged>(&current)) {
    BridgeTarget target = bridged->state.target;
    auto fetched = co_await fetch_bridged_dashboard(target);
    if (!fetched) {
      co_return empty_dashboard("bridged_disconnected", target.url,
                                "Bridge error: " + fetched.error().to_string());
    }
    co_return bridged_dashboard(std::move(*fetched), target.url);
  }
  if (const auto* embedded = std::get_if<runtime::Embedded>(&current)) {
    auto handle = embedded->handle;
    co_return co_await build_embedded_dashboard(std::move(handle));
  }
  co_return empty_dashboard("disabled", std::nullopt, std::nullopt);
}

std::uint16_t SyncService::daemon_port() const { return shared_->daemon_port; }
int SyncService::running_engines() const { return shared_->running_engines->load(); }
bool SyncService::enabled() const { return shared_->enabled; }
const Environment& SyncService::environment() const { return shared_->options.env; }

}  // namespace varmello::sync
