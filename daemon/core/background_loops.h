#pragma once
// The background loops of the local service and the flag that stops them. Each loop is one
// entry of a table (its start order, its name, whether it runs in isolated mode); start-up
// spawns every entry with its own copy of the state and of the stop flag, and shutdown raises
// the flag and waits until every loop has returned.
//
// A loop owned by a later subsystem plugs in by adding its entry to `service_background_loops`
// (daemon/service).
// The planned order is: automation scheduler, knowledge-base crawler, peer identity refresher,
// chat mesh sync, cloud remote-command poller (always), then the Telegram poller, transfer
// cloud-backup watcher and auto-update loop (not when isolated).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/async.h"

namespace varmello::daemon {

struct AppState;

// Goes from false to true once. Loops poll `raised()` or await `wait()` (racing it against
// their own timer on a strand of theirs).
class StopFlag {
 public:
  StopFlag();
  void raise();
  bool raised() const;
  // Returns once the flag is raised (at once when it already is).
  boost::asio::awaitable<void> wait() const;

 private:
  struct State {
    std::atomic<bool> raised = false;
    base::Notify notify;
  };
  std::shared_ptr<State> state_;
};

enum class LoopGate { always, not_isolated };

struct BackgroundLoop {
  std::string name;
  LoopGate gate = LoopGate::always;
  std::function<boost::asio::awaitable<void>(AppState, StopFlag)> run;
};

enum class IsolatedMode { off, on };

// The running loops of one start of the service.
class RunningLoops {
 public:
  // Spawns each loop of `loops` that its gate allows on `executor`.
  static RunningLoops start(boost::asio::any_io_executor executor,
                            const std::vector<BackgroundLoop>& loops, const AppState& state,
                            IsolatedMode isolated);

  const StopFlag& stop_flag() const { return stop_; }
  std::vector<std::string> started() const { return started_; }
  std::size_t running() const;
  // Raises the stop flag.
  void stop();
  // Returns once every loop has returned.
  boost::asio::awaitable<void> stopped() const;

 private:
  struct Counter {
    std::atomic<std::size_t> running = 0;
    base::Notify notify;
  };
  StopFlag stop_;
  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
  std::vector<std::string> started_;
};

}  // namespace varmello::daemon
