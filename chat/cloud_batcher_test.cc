/*
 * Drives one batcher from fifty coroutines with a fake run that counts itself, sleeps 50 ms and
 * succeeds. Each caller records its outcome in shared counters, and the test body polls until all
 * have returned before it checks the totals.
 */
#include "chat/cloud_batcher.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>

#include "net/net_test_support.h"

namespace varmello::chat {
namespace {

namespace asio = boost::asio;

// Fifty requests at once are carried by at most two uploads, and every caller hears the
// outcome of a run that began after its request.
TEST(CloudRelayBatcherTest, ManyRequestsShareFewUploads) {
  net::testing::run_coroutine([]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    // Shared ownership, because the detached drain holds the run and may outlast this coroutine's
    // locals.
    auto uploads = std::make_shared<std::atomic<int>>(0);
    CloudRelayBatcher batcher(
        executor,
        [uploads]() -> asio::awaitable<bool> {
          uploads->fetch_add(1);
          asio::steady_timer timer(co_await asio::this_coro::executor,
                                   std::chrono::milliseconds(50));
          co_await timer.async_wait(asio::use_awaitable);
          co_return true;
        },
        std::chrono::milliseconds(200));
    auto done = std::make_shared<std::atomic<int>>(0);
    auto ok = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 50; ++i) {
      asio::co_spawn(
          executor,
          [&batcher, done, ok]() -> asio::awaitable<void> {
            if (co_await batcher.request_upload()) ok->fetch_add(1);
            done->fetch_add(1);
          },
          asio::detached);
    }
    asio::steady_timer timer(executor);
    // The callers hold batcher by reference, so this frame must stay alive until the last one is
    // done.
    while (done->load() < 50) {
      timer.expires_after(std::chrono::milliseconds(10));
      co_await timer.async_wait(asio::use_awaitable);
    }
    EXPECT_EQ(ok->load(), 50);
    // If the first run carries only request 1, the other 49 gather during its 50 ms and the rest
    // of the 200 ms interval, then share the second.
    EXPECT_LE(uploads->load(), 2);
    EXPECT_GE(uploads->load(), 1);
  });
}

}  // namespace
}  // namespace varmello::chat
