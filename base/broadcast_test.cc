/*
 * Drives Broadcast through its public calls and pins the exact numbers it reports. The first four
 * tests send and read with try_recv on a single thread, so their results follow from the sequence
 * numbers alone. The last three run recv() in coroutines, where a send, a close or a cancellation
 * has to end the wait; they read each future only after the context has run, since nothing else
 * would complete it.
 */
#include "base/broadcast.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <string>
#include <thread>
#include <vector>

namespace varmello::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(Broadcast, SlowReceiverIsToldHowManyValuesItMissed) {
  Broadcast<int> channel(3);
  auto receiver = channel.subscribe();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(channel.send(i), 1u);

  // The values 1 to 5 took sequence numbers 0 to 4, and the ring of 3 kept 2 to 4. The cursor
  // still stands at 0, so 2 - 0 = 2 are missed and it moves to 2, where the value 3 is.
  auto lagged = receiver.try_recv();
  ASSERT_TRUE(lagged.is_lagged());
  EXPECT_EQ(lagged.missed(), 2u);
  for (int expected : {3, 4, 5}) {
    auto received = receiver.try_recv();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received.value(), expected);
  }
  EXPECT_EQ(receiver.try_recv().status(), RecvStatus::empty);

  // Lagging again after catching up counts only the new losses.
  for (int i = 6; i <= 10; ++i) channel.send(i);
  // The values 6 to 10 have numbers 5 to 9 and the oldest kept is 7; the cursor stood at 5, so 7 -
  // 5 = 2 are missed.
  EXPECT_EQ(receiver.try_recv().missed(), 2u);
  EXPECT_EQ(receiver.try_recv().value(), 8);
}

// A few large texts must not make the ring hold its whole count of them: past the byte budget
// the oldest go (the receiver is told, as for a full ring), and the newest is kept even alone
// over the budget.
TEST(Broadcast, ByteBudgetDropsTheOldestTexts) {
  Broadcast<std::string> channel(256, 10);
  auto receiver = channel.subscribe();
  channel.send("aaaa");
  channel.send("bbbb");
  EXPECT_EQ(channel.kept_bytes(), 8u);
  channel.send("cccc");
  // 4 + 4 + 4 = 12 exceeds 10, so "aaaa" went.
  EXPECT_EQ(channel.kept_bytes(), 8u);

  EXPECT_EQ(receiver.try_recv().missed(), 1u);
  EXPECT_EQ(receiver.try_recv().value(), "bbbb");

  const std::string large(50, 'x');
  channel.send(large);
  // 58 bytes shrink to 54, then to 50; dropping stops there because one value is left.
  EXPECT_EQ(channel.kept_bytes(), 50u);
  EXPECT_EQ(receiver.try_recv().missed(), 1u);  // "cccc" went with the large one's arrival
  EXPECT_EQ(receiver.try_recv().value(), large);
  EXPECT_EQ(receiver.try_recv().status(), RecvStatus::empty);

  // The count still bounds small texts, and the byte count follows what is dropped.
  Broadcast<std::string> counted(2, 1000);
  auto late = counted.subscribe();
  for (const char* text : {"one", "two", "three"}) counted.send(text);
  // The full ring drops "one" before it stores "three": 3 + 3 - 3 + 5 = 8.
  EXPECT_EQ(counted.kept_bytes(), 8u);
  EXPECT_EQ(late.try_recv().missed(), 1u);
  EXPECT_EQ(late.try_recv().value(), "two");
  EXPECT_EQ(late.try_recv().value(), "three");
}

TEST(Broadcast, EveryReceiverGetsEveryValueSentAfterItSubscribed) {
  Broadcast<std::string> channel(8);
  EXPECT_EQ(channel.send("nobody listens"), 0u);
  auto first = channel.subscribe();
  EXPECT_EQ(channel.send("a"), 1u);
  auto second = channel.subscribe();
  EXPECT_EQ(channel.send("b"), 2u);
  EXPECT_EQ(channel.receiver_count(), 2u);

  EXPECT_EQ(first.try_recv().value(), "a");
  EXPECT_EQ(first.try_recv().value(), "b");
  EXPECT_EQ(second.try_recv().value(), "b");
  EXPECT_EQ(second.try_recv().status(), RecvStatus::empty);
  { auto gone = std::move(second); }
  // The move left `second` without state, so only `gone` counted itself out; otherwise the count
  // would be 0.
  EXPECT_EQ(channel.receiver_count(), 1u);
  EXPECT_EQ(channel.send("c"), 1u);
}

TEST(Broadcast, CloseDeliversWhatIsLeftThenClosed) {
  Broadcast<int> channel(4);
  auto receiver = channel.subscribe();
  channel.send(1);
  channel.close();
  EXPECT_EQ(channel.send(2), 0u);
  EXPECT_EQ(receiver.try_recv().value(), 1);
  // The closed flag is looked at only once the cursor has reached the end, and reporting it moves
  // nothing, so it repeats.
  EXPECT_TRUE(receiver.try_recv().is_closed());
  EXPECT_TRUE(receiver.try_recv().is_closed());
}

TEST(Broadcast, WaitingReceiverWakesOnSendAndOnSenderGone) {
  asio::io_context context;
  auto channel = std::make_unique<Broadcast<int>>(4);
  auto receiver = channel->subscribe();
  auto received = asio::co_spawn(
      context,
      [&]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        for (;;) {
          Received<int> next = co_await receiver.recv();
          if (next.is_closed()) break;
          seen.push_back(std::to_string(next.value()));
          if (next.value() == 1) {
            // The receiver shares ownership of the ring, so the 2 stays readable after the sender
            // is destroyed.
            channel->send(2);
            channel.reset();  // the sender goes away while the receiver will wait again
          }
        }
        co_return seen;
      },
      asio::use_future);
  // May send before or after the coroutine starts to wait: the cursor is checked again under the
  // mutex before a waiter is stored, so the 1 is not lost.
  std::thread sender([&] { channel->send(1); });
  context.run();
  sender.join();
  EXPECT_EQ(received.get(), (std::vector<std::string>{"1", "2"}));
}

TEST(Broadcast, ManyReceiversOnAMultiThreadedContextSeeEveryValueInOrder) {
  constexpr int kValues = 2000;
  constexpr int kReceivers = 4;
  asio::io_context context(4);
  Broadcast<int> channel(kValues);  // big enough that nobody lags
  std::vector<std::future<bool>> results;
  for (int r = 0; r < kReceivers; ++r) {
    // Each receiver subscribes here, before the first send, so its cursor starts at 0.
    results.push_back(asio::co_spawn(
        context,
        [receiver = channel.subscribe()]() mutable -> asio::awaitable<bool> {
          for (int expected = 0; expected < kValues; ++expected) {
            Received<int> next = co_await receiver.recv();
            if (!next.has_value() || next.value() != expected) co_return false;
          }
          co_return (co_await receiver.recv()).is_closed();
        },
        asio::use_future));
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { context.run(); });
  for (int value = 0; value < kValues; ++value) channel.send(value);
  // Without this the receivers would wait for one more value, keep run() busy and block the joins
  // below.
  channel.close();
  for (auto& thread : threads) thread.join();
  for (auto& result : results) EXPECT_TRUE(result.get());
}

TEST(Broadcast, CancelledWaitEndsCleanly) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context context;
  Broadcast<int> channel(2);
  auto receiver = channel.subscribe();
  auto outcome = asio::co_spawn(
      context,
      [&]() -> asio::awaitable<std::size_t> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
        auto winner = co_await (timer.async_wait(asio::use_awaitable) || receiver.recv());
        co_return winner.index();
      },
      asio::use_future);
  context.run();  // would never return if the cancelled recv kept waiting
  // Index 0 is the timer, the first operand of `||`; nothing was sent, so recv() could not win.
  EXPECT_EQ(outcome.get(), 0u);
  // The receiver still works after the cancelled wait.
  channel.send(5);
  // The cancelled wait removed its waiter and left the cursor alone, so the 5 is still ahead of
  // it.
  EXPECT_EQ(receiver.try_recv().value(), 5);
}

}  // namespace
}  // namespace varmello::base
