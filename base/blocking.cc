#include "base/blocking.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <forward_list>
#include <mutex>
#include <thread>

namespace varmello::base {
namespace {

std::mutex pool_mutex;
std::atomic<std::size_t> configured_threads{0};
std::atomic<boost::asio::thread_pool*> pool_instance{nullptr};

}  // namespace

std::size_t default_blocking_pool_threads() {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

bool set_blocking_pool_threads(std::size_t threads) {
  std::lock_guard lock(pool_mutex);
  if (pool_instance.load() != nullptr || threads == 0) return false;
  configured_threads = threads;
  return true;
}

boost::asio::thread_pool& blocking_pool() {
  if (auto* pool = pool_instance.load(std::memory_order_acquire)) return *pool;
  std::lock_guard lock(pool_mutex);
  if (auto* pool = pool_instance.load()) return *pool;
  std::size_t threads = configured_threads.load();
  if (threads == 0) threads = default_blocking_pool_threads();
  // A function-local static: its threads finish the queued tasks and are joined at exit.
  static boost::asio::thread_pool pool(threads);
  pool_instance.store(&pool, std::memory_order_release);
  return pool;
}

namespace detail {

boost::asio::io_context* io_context_of(const boost::asio::any_io_executor& executor) {
  // The executors coroutines run on: an io_context's own, or a strand over it (the server's
  // connections on a shared context hold a strand over an any_io_executor). Without the
  // io_context the completion would be handed over on the pool thread, which then drops its
  // work-counting copy of the executor after the coroutine may have ended and its io_context
  // been destroyed.
  using Plain = boost::asio::io_context::executor_type;
  if (const auto* plain = executor.target<Plain>()) return &plain->context();
  if (const auto* strand = executor.target<boost::asio::strand<Plain>>()) {
    return &strand->get_inner_executor().context();
  }
  if (const auto* strand = executor.target<boost::asio::strand<boost::asio::any_io_executor>>()) {
    return io_context_of(strand->get_inner_executor());
  }
  return nullptr;
}

void post_to_io_context(boost::asio::io_context& io, std::move_only_function<void()> task) {
  boost::asio::post(io.get_executor(), std::move(task));
}

class IoGate {
 public:
  std::mutex mutex;
  bool open = true;
};

namespace {

// The tasks a shut gate kept for the rest of the process's life, never run or destroyed (see
// the header). They are held in this list, itself never destroyed, rather than dropped, so that
// they stay reachable: LeakSanitizer reported each dropped one, with the coroutine frames it
// holds, as memory lost by mistake.
std::mutex kept_tasks_mutex;
std::forward_list<std::move_only_function<void()>>& kept_tasks() {
  static auto* tasks = new std::forward_list<std::move_only_function<void()>>();
  return *tasks;
}

// One gate per io_context, kept as a service of it: the io_context calls `shutdown` when it is
// destroyed (or shut down), before it destroys what is still queued.
class IoGateService final : public boost::asio::execution_context::service {
 public:
  using key_type = IoGateService;
  static inline boost::asio::execution_context::id id;

  explicit IoGateService(boost::asio::execution_context& owner)
      : boost::asio::execution_context::service(owner), gate_(std::make_shared<IoGate>()) {}

  std::shared_ptr<IoGate> gate() const { return gate_; }

 private:
  void shutdown() override {
    std::lock_guard lock(gate_->mutex);
    gate_->open = false;
  }

  std::shared_ptr<IoGate> gate_;
};

}  // namespace

std::shared_ptr<IoGate> io_gate_of(boost::asio::io_context& io) {
  return boost::asio::use_service<IoGateService>(io).gate();
}

void post_through_gate(IoGate& gate, boost::asio::io_context& io,
                       std::move_only_function<void()> task) {
  std::lock_guard lock(gate.mutex);
  if (gate.open) {
    boost::asio::post(io.get_executor(), std::move(task));
    return;
  }
  std::lock_guard kept_lock(kept_tasks_mutex);
  kept_tasks().push_front(std::move(task));
}

}  // namespace detail

void post_to_blocking_pool(std::move_only_function<void()> task) {
  boost::asio::post(blocking_pool(), std::move(task));
}

}  // namespace varmello::base
