#pragma once
// A thread of its own for an engine's endpoint: its sockets, QUIC and the packets' encryption
// run there, while the engine's own thread reads and writes files and frames. A stream of one
// large file keeps both threads busy; on one thread the engine's file work waited on the
// packets' encryption and the other way round.
//
// The endpoint is bound through `bind_here`: its network tasks then run on this thread, and its
// operations may be awaited from the engine's thread (the endpoint is safe to use from any
// thread). `stop` lets the thread end once the endpoint's tasks have (the endpoint closed) and
// waits, without blocking the engine's thread, until the thread tells it has run dry. However
// the last reference goes (a waiter's frame destroyed at the process's exit included), the
// thread is joined or, from the thread itself, detached: never left joinable.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>

#include "base/result.h"
#include "sync/config/sovereign_endpoint.h"

namespace varmello::sync {

class NetworkThread {
 public:
  NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;
  // Without a `stop`: the thread is left to end by itself once its tasks have.
  ~NetworkThread();

  boost::asio::any_io_executor executor() const;
  // `bind` with its endpoint's network tasks on this thread.
  SovereignBindServices::BindFn bind_here(SovereignBindServices::BindFn bind) const;
  // Waits until the thread has run out of work and ended. Once only.
  boost::asio::awaitable<void> stop();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace varmello::sync
