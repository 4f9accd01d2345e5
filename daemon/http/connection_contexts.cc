#include "daemon/http/connection_contexts.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <optional>

namespace varmello::daemon::http {

namespace asio = boost::asio;

struct ConnectionContexts::Context {
  // Concurrency hint 1: one thread runs it, so Asio leaves out its internal locking.
  asio::io_context context{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{
      asio::make_work_guard(context)};
};

ConnectionContexts::ConnectionContexts(unsigned count) {
  for (unsigned i = 0; i < std::max(1u, count); ++i) {
    auto context = std::make_shared<Context>();
    contexts_.push_back(context);
    // The thread keeps its context alive, for the case where it outlives the holder.
    threads_.emplace_back([context] { context->context.run(); });
  }
}

ConnectionContexts::~ConnectionContexts() {
  for (auto& context : contexts_) {
    context->guard.reset();
    context->context.stop();
  }
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

unsigned ConnectionContexts::default_count() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(cores / 2, 1u, 8u);
}

std::vector<asio::any_io_executor> ConnectionContexts::executors() const {
  std::vector<asio::any_io_executor> executors;
  for (const auto& context : contexts_) executors.push_back(context->context.get_executor());
  return executors;
}

}  // namespace varmello::daemon::http
