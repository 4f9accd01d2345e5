/*
 * Races a body that waits for ever on its own strand against a short timer, to show that
 * cancelling the caller of co_spawn_on cancels the body too. The `||` operator cancels the losing
 * side but still waits for it to end, so the race finishes only if the cancellation arrives.
 */
#include "base/strand_spawn.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <memory>

namespace varmello::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Waits on `timer` until it expires or is cancelled; says whether it was cancelled.
asio::awaitable<bool> wait_on(std::shared_ptr<asio::steady_timer> timer) {
  boost::system::error_code error;
  // redirect_error turns the cancellation into a value; without it the wait would throw.
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, error));
  co_return error == asio::error::operation_aborted;
}

asio::awaitable<bool> wait_forever() {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                    asio::steady_timer::time_point::max());
  co_return co_await wait_on(timer);
}

asio::awaitable<void> race_against_timer(bool& timer_won) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, 20ms);
  auto outcome = co_await (co_spawn_on(asio::make_strand(executor), wait_forever()) ||
                           timer.async_wait(asio::use_awaitable));
  // Index 0 is the body and index 1 the timer, in the order of the operands.
  timer_won = outcome.index() == 1;
}

TEST(CoSpawnOnTest, TheCallersCancellationReachesTheBody) {
  asio::io_context context;
  bool timer_won = false;
  asio::co_spawn(context, race_against_timer(timer_won), asio::detached);
  // The limit keeps a lost cancellation from hanging the test: run_for then returns with work left
  // and stopped() is false.
  context.run_for(10s);
  EXPECT_TRUE(timer_won);
  // The body waits for ever unless the cancellation reached it.
  EXPECT_TRUE(context.stopped()) << "the body was left waiting";
}

}  // namespace
}  // namespace varmello::base
