/*
 * Suspends a coroutine until a condition holds or time runs out, without blocking its thread.
 * wait_until fixes the deadline first and passes it to a loop that alternates between testing the
 * condition and racing the notification against one timer.
 */
#include "auth/timed_wait_internal.h"
#include "base/strand_spawn.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace varmello::auth::detail {

namespace {

using namespace boost::asio::experimental::awaitable_operators;

boost::asio::awaitable<bool> wait_on_strand(std::shared_ptr<base::Notify> notify,
                                            std::function<bool()> ready,
                                            std::chrono::steady_clock::time_point deadline) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
  for (;;) {
    // Read before ready(), so that a notification landing between the check and the wait is
    // measured against the older epoch and not missed.
    auto seen = notify->epoch();
    if (ready()) co_return true;
    // Comes after ready(), so even a limit of zero tests the condition once.
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    auto woke = co_await (notify->wait(seen) || timer.async_wait(boost::asio::use_awaitable));
    // Index 1 is the timer. The last check still reports a condition that became true just as time
    // ran out.
    if (woke.index() == 1) co_return ready();
  }
}

}  // namespace

boost::asio::awaitable<bool> wait_until(std::shared_ptr<base::Notify> notify,
                                        std::function<bool()> ready,
                                        std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  co_return co_await base::co_spawn_on(
      strand, wait_on_strand(std::move(notify), std::move(ready), deadline));
}

boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace varmello::auth::detail
