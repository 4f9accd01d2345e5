#include "daemon/esign/store_memory_release.h"

#include <malloc.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>

#include "base/blocking.h"
#include "daemon/core/app_state.h"
#include "sign/store/tessorin_store.h"

namespace varmello::daemon {
namespace {

using namespace std::chrono_literals;

constexpr auto kStoreLookInterval = 1s;
// How long the copy may lie unused before it is forgotten: longer than the gap between an
// action and the reload that follows it, short enough that the memory is back within seconds.
constexpr auto kUnusedStoreKept = 2s;

// Forgets an unused copy and returns the freed pages at once: the memory return loop, which
// judges by growth, would not see memory that was already resident before the copy was dropped.
// A plain function: g++ 12 can lose the captures of a lambda made inside a coroutine.
std::function<void()> forget_unused_store_task() {
  return [] {
    if (sign::store::forget_unused_tessorin_store(std::chrono::steady_clock::now(),
                                                  kUnusedStoreKept)) {
      malloc_trim(0);
    }
  };
}

// Waits `delay` unless the flag is raised first; true when it was.
boost::asio::awaitable<bool> store_release_stopped_within(
    const StopFlag& stop, std::chrono::steady_clock::duration delay) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  auto first = co_await (stop.wait() || timer.async_wait(boost::asio::use_awaitable));
  co_return first.index() == 0;
}

boost::asio::awaitable<void> run_tessorin_store_release(AppState, StopFlag stop) {
  // Made once, before the loop: with the task made inside the awaited statement, g++ 12 built a
  // loop that read its stop flag from the wrong place and crashed at its first turn.
  const std::function<void()> forget_unused_store = forget_unused_store_task();
  while (!co_await store_release_stopped_within(stop, kStoreLookInterval)) {
    co_await base::blocking(forget_unused_store);
  }
}

}  // namespace

BackgroundLoop tessorin_store_release_loop() {
  return BackgroundLoop{.name = "tessorin_store_release",
                        .gate = LoopGate::always,
                        .run = run_tessorin_store_release};
}

}  // namespace varmello::daemon
