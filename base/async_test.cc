/*
 * Exercises the semaphore, read-write lock, notification and task group by running coroutines on
 * an io_context local to each test and checking counters, flags or event lists once it has run out
 * of work. Coroutines spawned from a test body do not start until poll() or run() is called, and
 * the single-threaded tests use this to fix who queues first. Lambdas called where they are
 * written take their data as reference parameters, kept in the coroutine frame: captures would
 * live in the closure, which is gone before the coroutine resumes.
 */
#include "base/async.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/blocking.h"

namespace varmello::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Runs `context` on `threads` threads until it runs out of work.
void run_on_threads(asio::io_context& context, int threads) {
  // The calling thread only joins. Work must be queued before this call, because run() returns at
  // once on a context that has none.
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back([&] { context.run(); });
  for (auto& thread : pool) thread.join();
}

asio::awaitable<void> yield_once() {
  // Posting, unlike dispatching, always goes through the queue, so handlers already waiting get
  // their turn first.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

TEST(AsyncSemaphore, BoundsConcurrencyAcrossThreads) {
  asio::io_context context(4);
  AsyncSemaphore semaphore(3);
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
  auto worker = [](AsyncSemaphore& semaphore, std::atomic<int>& in_flight, std::atomic<int>& most,
                   std::atomic<int>& finished) -> asio::awaitable<void> {
    SemaphorePermit permit = co_await semaphore.acquire();
    int now = ++in_flight;
    int seen = most.load();
    // A failed exchange reloads `seen`, so the loop ends once another thread has stored a value at
    // least as high. With now = 3 and seen = 1, finding 2 stored means another try; finding 3 ends
    // it.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    for (int i = 0; i < 3; ++i) co_await yield_once();
    // Must come before the permit is released at the end of the coroutine. Otherwise the next
    // holder could count itself first and push `most` to 4 with only three permits out.
    --in_flight;
    ++finished;
  };
  for (int i = 0; i < 64; ++i) {
    asio::co_spawn(context, worker(semaphore, in_flight, most, finished), asio::detached);
  }
  run_on_threads(context, 4);
  EXPECT_EQ(finished, 64);
  EXPECT_LE(most, 3);
  EXPECT_EQ(semaphore.available(), 3u);
  EXPECT_EQ(semaphore.waiting(), 0u);
}

TEST(AsyncSemaphore, ServesWaitersInArrivalOrder) {
  asio::io_context context;
  AsyncSemaphore semaphore(1);
  std::vector<int> order;
  std::optional<SemaphorePermit> first = semaphore.try_acquire();
  ASSERT_TRUE(first);
  EXPECT_FALSE(semaphore.try_acquire());
  auto waiter = [](AsyncSemaphore& semaphore, std::vector<int>& order,
                   int n) -> asio::awaitable<void> {
    SemaphorePermit permit = co_await semaphore.acquire();
    order.push_back(n);
  };
  for (int n = 0; n < 5; ++n) asio::co_spawn(context, waiter(semaphore, order, n), asio::detached);
  // Runs the five coroutines up to their acquire(), in spawn order, and returns although they are
  // still waiting.
  context.poll();
  EXPECT_EQ(semaphore.waiting(), 5u);
  // A newcomer may not jump the queue even when a permit is free at that moment.
  first->release();
  EXPECT_FALSE(semaphore.try_acquire());
  // Each waiter's permit is released when its coroutine ends, which lets the next one in.
  context.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(AsyncSemaphore, CancelledWaitLeavesTheQueueAndLosesNoPermit) {
  asio::io_context context;
  AsyncSemaphore semaphore(1);
  std::optional<SemaphorePermit> held = semaphore.try_acquire();
  auto timed = asio::co_spawn(
      context,
      [](AsyncSemaphore& semaphore) -> asio::awaitable<std::string> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 5ms);
        // The result's index is 0 for the permit and 1 for the timer. `held` keeps the only permit
        // throughout the run, so the timer wins, and the operator cancels the acquire and waits
        // for it to end before it returns.
        auto result = co_await (semaphore.acquire() || timer.async_wait(asio::use_awaitable));
        co_return result.index() == 0 ? "permit" : "timeout";
      }(semaphore),
      asio::use_future);
  // Must precede timed.get(): this thread is the only one running the context, so get() would
  // block forever.
  context.run();
  EXPECT_EQ(timed.get(), "timeout");
  EXPECT_EQ(semaphore.waiting(), 0u);
  // Had the cancelled waiter stayed queued, this release could go to it and leave 0 available
  // instead of 1.
  held->release();
  EXPECT_EQ(semaphore.available(), 1u);
  // The permit is still there for the next one.
  EXPECT_TRUE(semaphore.try_acquire());
}

TEST(AsyncRwLock, ReadersShareAndAQueuedWriterHoldsBackLaterReaders) {
  asio::io_context context;
  AsyncRwLock lock;
  std::vector<std::string> events;
  std::optional<RwLockGuard> reader = lock.try_read();
  ASSERT_TRUE(reader);
  EXPECT_TRUE(lock.try_read());  // readers share (the temporary is released at once)
  EXPECT_FALSE(lock.try_write());

  auto writer = [](AsyncRwLock& lock, std::vector<std::string>& events) -> asio::awaitable<void> {
    RwLockGuard guard = co_await lock.write();
    events.push_back("write");
    // Suspends while holding the write lock, giving the two readers a chance to slip in between
    // the writer's events if the lock did not keep them out.
    co_await yield_once();
    events.push_back("write done");
  };
  auto late_reader = [](AsyncRwLock& lock,
                        std::vector<std::string>& events) -> asio::awaitable<void> {
    RwLockGuard guard = co_await lock.read();
    events.push_back("read");
  };
  asio::co_spawn(context, writer(lock, events), asio::detached);
  // Gets the writer into the queue before the readers are spawned.
  context.poll();
  EXPECT_FALSE(lock.try_read());  // the writer waits: new readers queue behind it
  asio::co_spawn(context, late_reader(lock, events), asio::detached);
  asio::co_spawn(context, late_reader(lock, events), asio::detached);
  context.poll();
  EXPECT_TRUE(events.empty());
  reader->release();
  context.run();
  EXPECT_EQ(events, (std::vector<std::string>{"write", "write done", "read", "read"}));
  EXPECT_TRUE(lock.try_write());
}

TEST(AsyncRwLock, CancelledWriterLetsTheReadersBehindItIn) {
  asio::io_context context;
  AsyncRwLock lock;
  std::optional<RwLockGuard> reader = lock.try_read();
  std::atomic<bool> late_read{false};
  asio::co_spawn(
      context,
      [](AsyncRwLock& lock) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
        co_await (lock.write() || timer.async_wait(asio::use_awaitable));
      }(lock),
      asio::detached);
  asio::co_spawn(
      context,
      [](AsyncRwLock& lock, std::atomic<bool>& late_read) -> asio::awaitable<void> {
        // Lets the writer queue first. A read that came earlier would simply share the lock with
        // `reader` and would not depend on the cancellation.
        co_await yield_once();
        RwLockGuard guard = co_await lock.read();
        late_read = true;
      }(lock, late_read),
      asio::detached);
  context.run();  // ends only when the late reader got in, while `reader` is still held
  EXPECT_TRUE(late_read);
  EXPECT_TRUE(reader->held());
}

TEST(Notify, NotificationBetweenTestAndWaitIsNotLost) {
  asio::io_context context;
  Notify notify;
  std::uint64_t seen = notify.epoch();
  notify.notify_all();  // lands after the test of the condition, before the wait
  bool returned = false;
  asio::co_spawn(
      context,
      [](Notify& notify, std::uint64_t seen, bool& returned) -> asio::awaitable<void> {
        co_await notify.wait(seen);
        returned = true;
      }(notify, seen, returned),
      asio::detached);
  // No further notification follows, so the wait can return only because the epoch already differs
  // from `seen`.
  context.run();
  EXPECT_TRUE(returned);
}

TEST(Notify, WakesEveryWaiterFromAnotherThread) {
  asio::io_context context(2);
  Notify notify;
  std::atomic<bool> flag{false};
  std::atomic<int> woken{0};
  for (int i = 0; i < 8; ++i) {
    asio::co_spawn(
        context,
        [](Notify& notify, std::atomic<bool>& flag,
           std::atomic<int>& woken) -> asio::awaitable<void> {
          for (;;) {
            // The epoch is read before the flag. In the other order, the flag could be set and the
            // epoch moved from 4 to 5 between the two reads; the waiter would then wait for a
            // change from 5 that nobody makes.
            std::uint64_t seen = notify.epoch();
            if (flag) break;
            co_await notify.wait(seen);
          }
          ++woken;
        }(notify, flag, woken),
        asio::detached);
  }
  std::thread setter([&] {
    while (notify.waiting() < 8) std::this_thread::yield();
    // Set before notifying, since a woken waiter that still saw false would wait again with no
    // notification left to come.
    flag = true;
    notify.notify_all();
  });
  run_on_threads(context, 2);
  setter.join();
  EXPECT_EQ(woken, 8);
}

TEST(TaskGroup, AbortStopsTasksAtTheirNextSuspensionPoint) {
  asio::io_context context(2);
  auto strand = asio::make_strand(context);
  // With no permits, an acquire can end only by cancellation.
  AsyncSemaphore never(0);
  std::atomic<bool> after_blocking{false};
  std::atomic<bool> after_semaphore{false};
  std::atomic<bool> in_blocking{false};
  std::atomic<bool> release_blocking{false};
  std::atomic<int> throwing_ended{0};
  bool drained = false;

  // Capturing by reference works here because the closure is a named local that outlives
  // run_on_threads().
  auto main = [&]() -> asio::awaitable<void> {
    TaskGroup group(strand);
    group.spawn([](AsyncSemaphore& never, std::atomic<bool>& after) -> asio::awaitable<void> {
      SemaphorePermit permit = co_await never.acquire();
      after = true;
    }(never, after_semaphore));
    group.spawn([](std::atomic<bool>& in_blocking, std::atomic<bool>& release,
                   std::atomic<bool>& after) -> asio::awaitable<void> {
      // The closure holds only references, so it may be written in place; one that owns data must
      // be named and moved in.
      co_await blocking([&] {
        in_blocking = true;
        while (!release) std::this_thread::yield();
      });
      co_await yield_once();  // throws here: the group was aborted meanwhile
      after = true;
    }(in_blocking, release_blocking, after_blocking));
    group.spawn([](std::atomic<int>& ended) -> asio::awaitable<void> {
      ++ended;
      throw std::runtime_error("a failing task simply ends");
      // Makes the lambda a coroutine. Without it the exception would leave the call itself, inside
      // `main`, before spawn() got a task.
      co_return;
    }(throwing_ended));
    while (!in_blocking) co_await yield_once();
    group.abort();
    // The abort does not interrupt a function already on the pool; it spins until this store, and
    // wait_all() could not finish without it.
    release_blocking = true;
    group.spawn([](std::atomic<bool>& after) -> asio::awaitable<void> {
      after = true;  // never runs: spawned after the abort
      co_return;
    }(after_semaphore));
    co_await group.wait_all();
    drained = true;
  };
  // Started on the strand because the group's members must be called there.
  asio::co_spawn(strand, main(), asio::detached);
  run_on_threads(context, 2);
  EXPECT_TRUE(drained);
  EXPECT_FALSE(after_blocking);
  EXPECT_FALSE(after_semaphore);
  EXPECT_EQ(throwing_ended, 1);
  EXPECT_EQ(never.waiting(), 0u);
}

}  // namespace
}  // namespace varmello::base
