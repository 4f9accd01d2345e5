#include "base/blocking.h"

#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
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

void post_to_blocking_pool(std::move_only_function<void()> task) {
  boost::asio::post(blocking_pool(), std::move(task));
}

}  // namespace varmello::base
