#include "base/blocking.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/eventually_test_support.h"
#include "base/result.h"

namespace varmello::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using testing::eventually;

TEST(Blocking, IoContextKeepsServingTimersWhileWorkBlocks) {
  asio::io_context context;
  std::atomic<int> ticks{0};
  std::atomic<bool> release{false};
  std::thread::id context_thread;
  std::thread::id work_thread;
  std::thread::id resumed_thread;
  std::optional<int> result;

  // The blocking work waits until the io_context thread has served several timer ticks:
  // that can only happen if the work does not occupy the io_context's thread.
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        context_thread = std::this_thread::get_id();
        result = co_await blocking([&] {
          work_thread = std::this_thread::get_id();
          EXPECT_TRUE(eventually([&] { return release.load(); }));
          return 42;
        });
        resumed_thread = std::this_thread::get_id();
      },
      asio::detached);
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (ticks < 3) {
          timer.expires_after(1ms);
          co_await timer.async_wait(asio::use_awaitable);
          ++ticks;
        }
        release = true;
      },
      asio::detached);
  context.run();  // returns only once both coroutines finished

  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(result, 42);
  EXPECT_NE(work_thread, context_thread);
  EXPECT_EQ(resumed_thread, context_thread);
}

TEST(Blocking, PropagatesExceptionsAndCarriesMoveOnlyResults) {
  asio::io_context context;
  auto thrown = asio::co_spawn(
      context,
      []() -> asio::awaitable<std::string> {
        try {
          co_await blocking([]() -> int { throw std::runtime_error("disk on fire"); });
        } catch (const std::runtime_error& error) {
          co_return error.what();
        }
        co_return "no exception";
      },
      asio::use_future);
  auto moved = asio::co_spawn(
      context,
      []() -> asio::awaitable<int> {
        std::unique_ptr<int> value = co_await blocking([] { return std::make_unique<int>(7); });
        Result<int> result =
            co_await blocking([]() -> Result<int> { return Error::not_found("gone"); });
        co_await blocking([] {});  // void works too
        co_return *value + (result ? 0 : 100);
      },
      asio::use_future);
  context.run();
  EXPECT_EQ(thrown.get(), "disk on fire");
  EXPECT_EQ(moved.get(), 107);
}

TEST(Blocking, ResumesOnTheOriginalExecutorOfAMultiThreadedContext) {
  asio::io_context context(4);
  std::atomic<int> finished{0};
  for (int i = 0; i < 32; ++i) {
    // Everything goes in as parameters: a coroutine lambda's captures die with the lambda.
    auto work = [](asio::io_context& context, std::atomic<int>& finished,
                   int n) -> asio::awaitable<void> {
      int value = co_await blocking([n] { return n * 2; });
      EXPECT_EQ(value, n * 2);
      EXPECT_TRUE(context.get_executor().running_in_this_thread());
      ++finished;
    };
    asio::co_spawn(context, work(context, finished, i), asio::detached);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { context.run(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(finished, 32);
}

TEST(Blocking, PoolSizeIsFixedOnceCreated) {
  EXPECT_GE(default_blocking_pool_threads(), 4u);
  (void)blocking_pool();
  EXPECT_FALSE(set_blocking_pool_threads(2));
}

}  // namespace
}  // namespace varmello::base

namespace varmello::base {
namespace {

// A coroutine whose io_context is destroyed right after its last blocking call returns: the
// pool thread must not touch the io_context's executor after handing the result over.
// Awaits one pool task on the executor `on(io)` gives, 300 times, destroying the io_context as
// soon as the coroutine has its result.
template <class MakeExecutor>
void destroy_the_io_context_right_after_the_result(MakeExecutor on) {
  for (int round = 0; round < 300; ++round) {
    auto io = std::make_unique<boost::asio::io_context>();
    bool done = false;
    boost::asio::co_spawn(
        on(*io),
        [&]() -> boost::asio::awaitable<void> {
          auto work = [] { return 1; };
          co_await blocking(std::move(work));
          done = true;
        },
        [&](std::exception_ptr) { io->stop(); });
    io->run();
    io.reset();
    EXPECT_TRUE(done);
  }
}

TEST(Blocking, TheIoContextMayGoRightAfterTheLastResult) {
  destroy_the_io_context_right_after_the_result(
      [](boost::asio::io_context& io) { return boost::asio::make_strand(io); });
}

// The same on a strand over a type-erased executor, as the server's connections run: the pool
// thread used to hand the result over itself and drop its work-counting executor afterwards,
// when the coroutine could have ended and the io_context been destroyed (a crash at exit).
TEST(Blocking, TheIoContextMayGoRightAfterTheLastResultOnAStrandOverAnyExecutor) {
  destroy_the_io_context_right_after_the_result([](boost::asio::io_context& io) {
    return boost::asio::make_strand(boost::asio::any_io_executor(io.get_executor()));
  });
}

// A test's or the service's teardown stops and destroys an io_context while a pool task it
// awaits is still running; when that task ends, nothing may reach the gone io_context (it used
// to post into freed memory, which showed as heap corruption at exit). Run under valgrind or
// AddressSanitizer this fails loudly without the gate.
TEST(Blocking, AnIoContextDestroyedWhileWorkRunsIsNeverTouched) {
  for (int round = 0; round < 50; ++round) {
    auto io = std::make_unique<boost::asio::io_context>();
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> resumed{false};
    boost::asio::co_spawn(
        round % 2 == 0 ? boost::asio::any_io_executor(io->get_executor())
                       : boost::asio::any_io_executor(boost::asio::make_strand(*io)),
        [&]() -> boost::asio::awaitable<void> {
          auto work = [&] {
            started = true;
            while (!release) std::this_thread::yield();
            finished = true;
            return 1;
          };
          co_await blocking(std::move(work));
          resumed = true;
        },
        boost::asio::detached);
    std::thread runner([&] { io->run(); });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    io->stop();
    runner.join();
    io.reset();
    release = true;
    ASSERT_TRUE(eventually([&] { return finished.load(); }));
    // The pool thread has posted (or dropped) the completion by the time another task runs on
    // it; a second round trip through the pool makes sure of that on every pool thread.
    boost::asio::io_context later;
    int seen = 0;
    boost::asio::co_spawn(
        later,
        [&]() -> boost::asio::awaitable<void> {
          for (int i = 0; i < 64; ++i) {
            auto one = [] { return 1; };
            seen += co_await blocking(std::move(one));
          }
        },
        boost::asio::detached);
    later.run();
    EXPECT_EQ(seen, 64);
    EXPECT_FALSE(resumed);
  }
}

// What the task captured is gone by the time the coroutine resumes: a database handle held by
// the last task must be closed when the caller carries on (it used to be released later on the
// pool thread, and a reopen of the file met "database is locked" while it closed).
TEST(Blocking, TheTasksCapturesAreReleasedBeforeTheCoroutineResumes) {
  boost::asio::io_context io;
  auto held = std::make_shared<int>(7);
  long count_after = -1;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        for (int round = 0; round < 200; ++round) {
          auto work = [copy = held] {
            std::this_thread::yield();
            return *copy;
          };
          co_await blocking(std::move(work));
          count_after = held.use_count();
          if (count_after != 1) co_return;
        }
      },
      boost::asio::detached);
  io.run();
  EXPECT_EQ(count_after, 1);
}

TEST(Blocking, FindsTheIoContextBehindStrandsAndPlainExecutors) {
  boost::asio::io_context io;
  EXPECT_EQ(detail::io_context_of(io.get_executor()), &io);
  EXPECT_EQ(detail::io_context_of(boost::asio::make_strand(io)), &io);
  // The HTTP server's connections on a shared context run on a strand over a type-erased one.
  const boost::asio::any_io_executor erased = io.get_executor();
  EXPECT_EQ(detail::io_context_of(boost::asio::make_strand(erased)), &io);
  boost::asio::thread_pool pool(1);
  EXPECT_EQ(detail::io_context_of(pool.get_executor()), nullptr);
}

}  // namespace
}  // namespace varmello::base
