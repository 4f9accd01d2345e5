#pragma once
// One session's bound on its frame operations: each read or write of a frame must end within
// the frame time-out, and the first that does not ends the session's connection, which makes
// that operation (and every later one) fail at once.
//
// A session moves each file in half a dozen frames. Racing every one of them against a timer of
// its own (a strand, a spawned race and a timer armed and cancelled each time) cost more than
// moving a small file; the watchdog keeps one timer for the whole session, and a frame operation
// only notes when it begins and ends.
//
// The operations a watchdog bounds run one at a time (a session reads and writes its stream from
// one coroutine).

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace varmello::sync {

class FrameWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts watching on `executor`; `expire` runs once, on that executor, when an operation
  // outlives `limit` (it closes the connection the operations use).
  static std::shared_ptr<FrameWatchdog> start(const boost::asio::any_io_executor& executor,
                                              Clock::duration limit, std::function<void()> expire);

  FrameWatchdog(const FrameWatchdog&) = delete;
  FrameWatchdog& operator=(const FrameWatchdog&) = delete;
  ~FrameWatchdog() { stop(); }

  void begin_operation();
  void end_operation();
  // Whether an operation outlived the limit (and the connection was ended for it).
  bool expired() const;
  // Ends the watching; `expire` is not called afterwards. Idempotent.
  void stop();

  struct State;  // frame_watchdog.cc

 private:
  explicit FrameWatchdog(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Stops a watchdog when the session that started it ends, on every way out.
class FrameWatchdogStop {
 public:
  explicit FrameWatchdogStop(std::shared_ptr<FrameWatchdog> watchdog)
      : watchdog_(std::move(watchdog)) {}
  FrameWatchdogStop(const FrameWatchdogStop&) = delete;
  FrameWatchdogStop& operator=(const FrameWatchdogStop&) = delete;
  ~FrameWatchdogStop() {
    if (watchdog_) watchdog_->stop();
  }

 private:
  std::shared_ptr<FrameWatchdog> watchdog_;
};

}  // namespace varmello::sync
