#pragma once
// The folder-sync engine: one long-running task per embedded sync service. It binds the engine's
// peer-to-peer endpoint in the network mode, accepts sessions, watches the sync folder, and runs
// one dialing round for each command, burst of folder changes or timer tick, until told to stop.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "sync/config/environment.h"
#include "sync/config/settings.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/engine/engine_status.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/session.h"

namespace varmello::sync {

// Raised by the owner of an engine that will not wait for the round under way to end: the round
// (or the wait, or the settling) is cancelled and the engine stops as on Shutdown. Shutdown
// itself waits for the round, as the command queue is served between rounds.
class EngineAbort {
 public:
  void raise();
  bool raised() const { return raised_.load(std::memory_order_acquire); }
  // Wakes the waiters without raising (the engine's own stop ends its watch of the flag).
  void wake_waiters() { notify_.notify_all(); }
  std::uint64_t epoch() const { return notify_.epoch(); }
  boost::asio::awaitable<void> wait(std::uint64_t seen) { return notify_.wait(seen); }

 private:
  std::atomic<bool> raised_{false};
  base::Notify notify_;
};

// The main loop's steps, as an observer sees them (tests follow the loop's order through them).
enum class EngineEvent { settle_started, settle_cut_short, round_started };

// What the engine reaches outside itself; tests put in the in-memory network and short times.
struct EngineServices {
  std::filesystem::path settings_dir;  // the sync settings directory ("state.json", ...)
  // The other folders of the service's own files (configuration, databases); the engine does
  // not start on a sync folder that is, lies in or holds one of them or the settings directory.
  std::vector<std::filesystem::path> own_folders;
  Environment env = Environment::process();
  SovereignBindServices bind = SovereignBindServices::platform();
  SessionOptions session;
  std::chrono::milliseconds settle{800};  // after a change signal, before the round
  std::chrono::seconds wake_threshold{15};
  // The start-up wait for the endpoint to be online (it never ends without a relay otherwise).
  std::chrono::milliseconds online_wait{5000};
  std::shared_ptr<EngineAbort> abort = std::make_shared<EngineAbort>();
  // The endpoint on a thread of its own (network_thread.h), as the sync service runs engines;
  // off, it shares the engine's executor.
  bool network_thread = false;
  // Called on the engine's executor at each step of the main loop; empty by default.
  std::function<void(EngineEvent)> observe;
  // Given to every scan of the folder (tests); the engine adds the abort to it, so that an
  // aborted engine does not wait for a scan to hash the rest of a large folder.
  ScanHooks scan;
};

// Runs until Shutdown (or a closed command queue). Start-up failures end it with their error;
// once the main loop runs it ends successfully.
boost::asio::awaitable<base::Result<void>> run_engine(Config config,
                                                      std::shared_ptr<CommandQueue> commands,
                                                      StatusWatch status,
                                                      std::shared_ptr<DashboardHandle> dashboard,
                                                      EngineServices services);

// Whether the wall clock moved more than `threshold` beyond the monotonic one since the last
// reading (the machine slept); a wall clock set backwards never counts.
bool woke_from_sleep(std::chrono::system_clock::duration wall_elapsed,
                     std::chrono::steady_clock::duration monotonic_elapsed,
                     std::chrono::seconds threshold);

}  // namespace varmello::sync
