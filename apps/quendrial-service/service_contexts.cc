/*
 * Starts the service's threads and the connection contexts, and takes them down in a fixed order,
 * either on request or from the destructor.
 */
#include "apps/quendrial-service/service_contexts.h"

#include <algorithm>

namespace varmello::apps {

namespace asio = boost::asio;

ServiceThreadCounts service_thread_counts() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // One core gives 2 and 1, six give 3 and 3, and 32 give 4 and 8.
  return {std::clamp(cores / 2, 2u, 4u), std::clamp(cores / 2, 1u, 8u)};
}

ServiceContexts::ServiceContexts(ServiceThreadCounts counts)
    : guard_(asio::make_work_guard(service)) {
  for (unsigned i = 0; i < std::max(1u, counts.service); ++i) {
    // The work guard, made before any thread, keeps run() from returning while the queue is empty.
    threads_.emplace_back([this] { service.run(); });
  }
  connections_.emplace(std::max(1u, counts.connections));
}

ServiceContexts::~ServiceContexts() { stop_and_join(); }

std::vector<asio::any_io_executor> ServiceContexts::connection_executors() const {
  return connections_ ? connections_->executors() : std::vector<asio::any_io_executor>();
}

// A second call finds nothing left to stop or join. It must not run on a service thread, which
// cannot join itself.
void ServiceContexts::stop_and_join() {
  guard_.reset();
  service.stop();
  connections_.reset();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace varmello::apps
