#include "daemon/http/connection_contexts.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

namespace varmello::daemon::http {

namespace asio = boost::asio;

namespace {

// The contexts of every ConnectionContexts alive, each run by exactly one thread.
struct SingleThreaded {
  std::mutex mutex;
  std::set<const asio::execution_context*> contexts;
};

SingleThreaded& single_threaded() {
  static SingleThreaded registry;
  return registry;
}

}  // namespace

struct ConnectionContexts::Context {
  Context() {
    auto& registry = single_threaded();
    std::lock_guard lock(registry.mutex);
    registry.contexts.insert(&context);
  }
  ~Context() {
    auto& registry = single_threaded();
    std::lock_guard lock(registry.mutex);
    registry.contexts.erase(&context);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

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

bool ConnectionContexts::runs_on_one_thread(const asio::any_io_executor& executor) {
  // A strand over one of ours is another executor type: it is not counted, and keeps its
  // strand.
  if (executor.target<asio::io_context::executor_type>() == nullptr) return false;
  const asio::execution_context* context = &asio::query(executor, asio::execution::context);
  auto& registry = single_threaded();
  std::lock_guard lock(registry.mutex);
  return registry.contexts.contains(context);
}

}  // namespace varmello::daemon::http
