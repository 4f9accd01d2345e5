#pragma once
// An io_context run by one thread that entered a network namespace first, so that every socket
// its coroutines open, and every thread it starts, belongs to that namespace.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <thread>

#include "base/result.h"
#include "testing/network_namespace.h"

namespace varmello::testing {

class NamespaceThread {
 public:
  // `status` says whether the thread got in; when it did not, `io` never runs.
  explicit NamespaceThread(const NetworkNamespace& space);
  ~NamespaceThread();
  NamespaceThread(const NamespaceThread&) = delete;
  NamespaceThread& operator=(const NamespaceThread&) = delete;

  // Runs `body` on the namespace's thread and returns what it returns.
  template <class F>
  auto on_thread(F body) {
    std::promise<decltype(body())> done;
    boost::asio::post(io, [&] { done.set_value(body()); });
    return done.get_future().get();
  }

  boost::asio::io_context io;
  base::Result<void> status = base::ok();

 private:
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace varmello::testing
