#pragma once
// An io_context and a thread of its own for one engine task.
//
// An engine's sessions move each file in a dozen steps. On a shared multi-threaded io_context
// nearly every step resumes on another thread and wakes it; on one thread of its own the same
// work runs several times faster. The thread runs the context until it runs out of work: the
// task and everything it started (sessions, timers, blocking-pool work it awaits) have ended.
//
// Whoever owns an EngineThread stops the task first (Shutdown, then EngineAbort) and then waits
// for `finished` or joins; the destructor joins, so nothing the task refers to is destroyed
// while it runs.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <memory>
#include <thread>

#include "base/async.h"

namespace boost::asio {
class io_context;
}

namespace varmello::sync {

class EngineThread {
 public:
  // Starts the thread running `task`.
  static std::unique_ptr<EngineThread> start(boost::asio::awaitable<void> task);

  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;
  ~EngineThread();

  boost::asio::any_io_executor executor() const;
  // Whether the context ran out of work (the thread is ending or has ended).
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits (on the caller's executor) until finished; then joins, which takes no time.
  boost::asio::awaitable<void> wait_finished();
  // Blocks the calling thread until the thread has ended. Not from the engine's own thread.
  void join();

 private:
  EngineThread();
  std::unique_ptr<boost::asio::io_context> context_;
  std::atomic<bool> finished_{false};
  base::Notify finished_notify_;
  std::thread thread_;
};

}  // namespace varmello::sync
