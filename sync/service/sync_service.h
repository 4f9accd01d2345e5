#pragma once
// SyncService: the local service's one handle on folder synchronisation. Its running mode is
// switched off, the folder-sync engine inside this process, a bridge to a separately running
// sync service on the loopback interface, or a failed engine start. Clones share the mode.
//
// Reloads and the shutdown are serialised: a reload stops the old engine before it starts the
// new one, so two engines never work on one folder, and nothing starts after the shutdown. An
// engine runs only under the lock of its settings directory, which the service keeps across its
// own restarts and gives back at the shutdown: a second program on the same directory (another
// configuration folder of the same home) runs none and says which process does.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/file_lock.h"
#include "base/result.h"
#include "sync/config/environment.h"
#include "sync/config/sovereignty.h"
#include "sync/engine/engine.h"
#include "sync/engine/engine_status.h"
#include "sync/engine/engine_thread.h"
#include "sync/service/bridge_client.h"
#include "sync/service/dashboard_records.h"

namespace varmello::sync {

// The end of one engine task, which the running mode keeps in place of a join handle.
struct EngineTask {
  std::atomic<bool> ended{false};
  base::Notify done;
  // Whether the task ended within `limit`.
  boost::asio::awaitable<bool> wait_for_end(std::chrono::milliseconds limit);
};

namespace runtime {
struct Disabled {};
struct Bridged {
  BridgedState state;
};
struct Embedded {
  std::shared_ptr<DashboardHandle> handle;
  std::shared_ptr<EngineTask> task;
  // The engine's own io_context and thread, and its abort flag.
  std::shared_ptr<EngineThread> thread;
  std::shared_ptr<EngineAbort> abort;
};
struct Failed {
  std::string message;
};
}  // namespace runtime
using SyncRuntime =
    std::variant<runtime::Disabled, runtime::Bridged, runtime::Embedded, runtime::Failed>;

// "disabled", "bridged_v056", "embedded" or "failed".
std::string mode_word(const SyncRuntime& runtime);

// What an operation acts on: the running engine's handle, or the bridge.
using DashOrBridge = std::variant<std::shared_ptr<DashboardHandle>, BridgeTarget>;

struct SyncServiceOptions {
  Environment env = Environment::process();
  BridgeOptions bridge;
  // The engine's seams for a settings directory; the platform's by default.
  std::function<EngineServices(const std::filesystem::path& settings_dir)> engine_services;
  // The network profile the engine binds in, read at each engine start (the local service gives
  // the program's one profile, sync/config/program_network.h); absent: the mode of the sync
  // settings. A change of mode reaches the engine through reload().
  std::function<NetworkSovereigntyProfile()> network_profile;
  // The folders of the service's own files besides the sync settings directory (configuration,
  // data): no sync folder may be, lie in or hold one of them or the settings directory.
  std::vector<std::filesystem::path> own_folders;
  // How long a reload and the shutdown wait for the engine's orderly stop (its round under way
  // ends first) before they abort it.
  std::chrono::milliseconds reload_stop_wait{5000};
  std::chrono::milliseconds shutdown_stop_wait{3000};
  // How often they log that an aborted engine's thread has not ended yet; they wait for it
  // however long it takes, since nothing the engine uses may go while it runs.
  std::chrono::milliseconds reload_stop_grace{10000};
};

struct SetKeyResult {
  std::string key;
  bool changed = false;
};

class SyncService {
 public:
  // Sync switched off: every operation fails with the switched-off message, reload does nothing.
  static SyncService disabled();
  // The enabled service for the local service bound to `daemon_port`. Each engine runs on an
  // io_context and a thread of its own; commands reach it through its queue and its status and
  // dashboard copies are read under their own locks, so callers on any executor may use them.
  // The shutdown (and a reload, for the engine it replaces) stops the engine and waits for its
  // thread; the destruction of the last clone joins any engine thread still running.
  static boost::asio::awaitable<SyncService> start(std::uint16_t daemon_port,
                                                   SyncServiceOptions options);
  // The enabled service with nothing started yet (its mode reads "disabled"): the first
  // reload() starts it. The local service holds sync back like this until the terms are
  // accepted, so no engine binds or creates a sync key before the user has chosen.
  static SyncService prepared(std::uint16_t daemon_port, SyncServiceOptions options);

  boost::asio::awaitable<void> reload();
  boost::asio::awaitable<void> shutdown();
  boost::asio::awaitable<std::string> mode_label() const;
  boost::asio::awaitable<base::Result<DashOrBridge>> embedded_or_bridge() const;
  boost::asio::awaitable<std::optional<std::filesystem::path>> sync_dir() const;
  boost::asio::awaitable<SyncDashboardDto> dashboard() const;

  // Operations. sync_now and toggle_pause fail when the engine did not take the command (it has
  // ended, or its queue is full).
  boost::asio::awaitable<base::Result<void>> sync_now() const;
  boost::asio::awaitable<base::Result<void>> toggle_pause() const;
  boost::asio::awaitable<base::Result<SetKeyResult>> set_key(std::optional<std::string> key,
                                                             bool generate);
  boost::asio::awaitable<base::Result<SyncDashboardDto>> update_settings(
      std::optional<std::string> device_name, std::optional<std::string> sync_dir,
      std::optional<std::uint64_t> sync_interval_secs);
  boost::asio::awaitable<base::Result<void>> set_folder_permission(
      std::string folder, std::string mode, std::vector<std::string> allowed_peers,
      std::vector<std::string> read_only_peers) const;
  boost::asio::awaitable<base::Result<void>> create_folder(
      std::string name, std::string mode, std::vector<std::string> allowed_peers) const;
  boost::asio::awaitable<base::Result<void>> rename_folder(std::string old_name,
                                                           std::string new_name) const;
  boost::asio::awaitable<base::Result<void>> restore_trash(std::string stamp,
                                                           std::string rel_path) const;
  boost::asio::awaitable<std::optional<std::string>> share_mode_for_local_path(
      std::filesystem::path path) const;

  std::uint16_t daemon_port() const;
  // Engine tasks that have not ended yet (at most one, unless one refused to stop).
  int running_engines() const;
  bool enabled() const;
  const Environment& environment() const;

  struct Shared;  // sync_service_internal.h

 private:
  explicit SyncService(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  // reload() that runs `between` once the old engine has ended and before the new mode starts.
  boost::asio::awaitable<void> reload_between(std::function<void()> between);
  std::shared_ptr<Shared> shared_;
};

// The running mode for a start or a reload; a failure becomes the Failed mode. An embedded
// engine starts only under the lock of the sync settings directory (sync/config/engine_lock.h):
// `engine_lock` is taken when empty and kept while an engine runs, so that a restart keeps it
// throughout; it is given back when the mode becomes a bridge or the start fails. Another
// program that holds it leaves this service in the Failed mode with its refusal.
boost::asio::awaitable<SyncRuntime> init_runtime(std::uint16_t daemon_port,
                                                 const SyncServiceOptions& options,
                                                 std::shared_ptr<std::atomic<int>> running,
                                                 std::optional<base::FileLock>& engine_lock);

// Loads (or first creates) the settings and starts the engine task on a thread of its own; the
// caller holds the lock of the settings directory.
base::Result<runtime::Embedded> start_embedded_engine(const SyncServiceOptions& options,
                                                      std::shared_ptr<std::atomic<int>> running);

// The visibility rule a mode word names: "selected_peers" keeps both lists, "local_only" is
// local only, every other word shares with all.
FolderVisibility build_visibility(std::string_view mode, std::vector<std::string> allowed_peers,
                                  std::vector<std::string> read_only_peers);

// Moves a folder inside the sync folder and its rules (and those below it) to the new name.
base::Result<void> rename_folder_sync(const std::filesystem::path& sync_dir,
                                      FolderPermissions& rules, std::string_view old_name,
                                      std::string_view new_name);

}  // namespace varmello::sync
