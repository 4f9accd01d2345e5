#pragma once
// The service program's threads: one io_context that runs start-up, the loops and the peer
// node on a few threads, and the single-threaded contexts the HTTP server spreads its
// connections over.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <thread>
#include <vector>

#include "daemon/http/connection_contexts.h"

namespace varmello::apps {

// Threads of the service's context, and the number of connection contexts.
struct ServiceThreadCounts {
  unsigned service;
  unsigned connections;
};

// Half the cores for each: the service's context on 2 to 4 threads, 1 to 8 connection contexts.
ServiceThreadCounts service_thread_counts();

struct ServiceContexts {
  explicit ServiceContexts(ServiceThreadCounts counts);
  ~ServiceContexts();
  ServiceContexts(const ServiceContexts&) = delete;
  ServiceContexts& operator=(const ServiceContexts&) = delete;

  // The connections' executors (ServerOptions::connection_executors).
  std::vector<boost::asio::any_io_executor> connection_executors() const;
  // Stops every context and joins their threads; the destructor does it when not done before.
  void stop_and_join();

  boost::asio::io_context service;

 private:
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::vector<std::thread> threads_;
  // Contexts the server knows to be run by one thread each: a connection there is served
  // without a strand, whose every completion is one more trip through the context's queue.
  std::optional<daemon::http::ConnectionContexts> connections_;
};

}  // namespace varmello::apps
