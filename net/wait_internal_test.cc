/*
 * Exercises WaitList through coroutines that wait on plain bool flags, and then races a wait
 * against a timer. Each test shares one Flags between the waiting side and the notifying side. A
 * flag is set and notify_all called under the same mutex that the wait uses to evaluate its
 * condition. Counters and waiters.empty() then show who woke and who is still registered.
 */
#include "net/wait_internal.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/net_test_support.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using detail::WaitList;
using testing::pause;
using testing::run_coroutine;

// The mutex guards the flags, the counters and the WaitList together. It is held by shared_ptr,
// since detached coroutines and posted handlers use it on their own schedule.
struct Flags {
  std::mutex mutex;
  WaitList waiters;
  bool first = false;
  bool second = false;
  int woken_first = 0;
  int woken_second = 0;
};

// Takes `flags` by value so that the coroutine frame keeps the Flags alive after co_spawn detaches
// it. The condition captures that parameter by reference, which holds while the frame is
// suspended. wait returns without the mutex, so it is locked again before the counter changes.
asio::awaitable<void> wait_for(std::shared_ptr<Flags> flags, bool Flags::*flag, int Flags::*woken) {
  co_await flags->waiters.wait(flags->mutex, [&] { return (*flags).*flag; });
  std::lock_guard lock(flags->mutex);
  ++((*flags).*woken);
}

TEST(WaitListTest, ANotificationWakesOnlyTheWaitersWhoseConditionHolds) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto flags = std::make_shared<Flags>();
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, wait_for(flags, &Flags::first, &Flags::woken_first), asio::detached);
    asio::co_spawn(executor, wait_for(flags, &Flags::second, &Flags::woken_second), asio::detached);
    // Gives both coroutines time to register. The locks below sit in blocks of their own, so that
    // none is held across a pause: a woken waiter needs the mutex to count itself.
    co_await pause(20ms);
    {
      std::lock_guard lock(flags->mutex);
      flags->first = true;
      flags->waiters.notify_all();
    }
    co_await pause(20ms);
    {
      std::lock_guard lock(flags->mutex);
      EXPECT_EQ(flags->woken_first, 1);
      EXPECT_EQ(flags->woken_second, 0);
      EXPECT_FALSE(flags->waiters.empty());  // the second one is still registered
      flags->waiters.notify_all();           // nothing changed for it: it keeps waiting
    }
    co_await pause(20ms);
    {
      std::lock_guard lock(flags->mutex);
      EXPECT_EQ(flags->woken_second, 0);
      flags->second = true;
      flags->waiters.notify_all();
    }
    co_await pause(20ms);
    std::lock_guard lock(flags->mutex);
    EXPECT_EQ(flags->woken_second, 1);
    EXPECT_TRUE(flags->waiters.empty());
  });
}

// The condition holds at registration, so wait posts the completion at once and never adds a
// Waiter.
TEST(WaitListTest, AConditionAlreadyTrueDoesNotWait) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto flags = std::make_shared<Flags>();
    flags->first = true;
    co_await flags->waiters.wait(flags->mutex, [&] { return flags->first; });
    std::lock_guard lock(flags->mutex);
    EXPECT_TRUE(flags->waiters.empty());
  });
}

// Nobody notifies here, so the timer has to end the race. Its completion cancels the wait, whose
// cancellation handler takes the Waiter out of the list. Index 1 is the second operand of `||`,
// the timer.
TEST(WaitListTest, ATimerThatWinsLeavesNoWaiterBehind) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto flags = std::make_shared<Flags>();
    asio::steady_timer timer(co_await asio::this_coro::executor, 10ms);
    auto outcome = co_await (flags->waiters.wait(flags->mutex, [&] { return flags->first; }) ||
                             timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(outcome.index(), 1u);
    std::lock_guard lock(flags->mutex);
    EXPECT_TRUE(flags->waiters.empty());
  });
}

// A notification from another thread and the timer completing at the same moment: the wait
// ends once, whichever wins, and the loser's cancellation touches no freed memory. Without
// on_strand, a coroutine on the bare multi-threaded io_context crashes here within a few
// hundred rounds.
asio::awaitable<void> race_rounds(int rounds, std::atomic<int>& finished) {
  auto executor = co_await asio::this_coro::executor;
  for (int round = 0; round < rounds; ++round) {
    // A new Flags for each round starts with `first` false and no waiters; the posted handler
    // holds its own reference to it.
    auto flags = std::make_shared<Flags>();
    auto deadline = std::chrono::steady_clock::now() + 50us;
    // The notifier runs on another thread of the pool, about when the timer expires.
    asio::post(executor, [flags, deadline] {
      while (std::chrono::steady_clock::now() < deadline) {
      }
      std::lock_guard lock(flags->mutex);
      flags->first = true;
      flags->waiters.notify_all();
    });
    // The timer gets the same absolute deadline as the notifier, so neither side is favoured by
    // design.
    asio::steady_timer timer(executor, deadline);
    co_await (flags->waiters.wait(flags->mutex, [&] { return flags->first; }) ||
              timer.async_wait(asio::use_awaitable));
    ++finished;
  }
}

TEST(WaitListTest, ANotificationRacingATimerOnAnotherThreadEndsTheWaitOnce) {
  constexpr int kRounds = 2000;
  asio::io_context io(4);
  std::atomic<int> finished = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await detail::on_strand(race_rounds(kRounds, finished));
      },
      asio::detached);
  std::vector<std::thread> runners;
  for (int i = 0; i < 3; ++i) runners.emplace_back([&] { io.run(); });
  io.run();
  for (auto& runner : runners) runner.join();
  // detached drops an exception, so a round that threw would end the loop early and show up here
  // as a count below 2000.
  EXPECT_EQ(finished.load(), kRounds);
}

}  // namespace
}  // namespace varmello::net
