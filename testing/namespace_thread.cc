/*
 * Starts a thread that enters the namespace before it runs io, and holds the constructor until the
 * outcome is in status.
 */
#include "testing/namespace_thread.h"

namespace varmello::testing {

NamespaceThread::NamespaceThread(const NetworkNamespace& space)
    : work_(boost::asio::make_work_guard(io)) {
  std::promise<base::Result<void>> entered;
  auto entered_future = entered.get_future();
  thread_ = std::thread([this, &space, &entered] {
    auto joined = space.enter_on_this_thread();
    // Read before joined is moved into the promise.
    bool inside = joined.has_value();
    entered.set_value(std::move(joined));
    if (inside) io.run();
  });
  status = entered_future.get();
}

NamespaceThread::~NamespaceThread() {
  work_.reset();
  io.stop();
  thread_.join();
}

}  // namespace varmello::testing
