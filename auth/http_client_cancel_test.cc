// A send that its caller gives up on (a time-out raced against it, a stopped task) ends the
// transfer at once instead of holding the caller, and a thread of the blocking pool, until the
// client's own time-out against a server that never answers.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "auth/http_client.h"
#include "base/with_timeout.h"
#include "testing/silent_server.h"

namespace varmello::auth {
namespace {

using namespace std::chrono_literals;

// The watchdog of every wait below: far above what a cancelled transfer needs to end (about a
// second), far below the client's own time-out.
constexpr auto kWatchdog = 15s;
constexpr auto kClientTimeout = 40s;

TEST(HttpClientCancel, ATimeOutRacedAgainstASendEndsItAgainstAServerThatNeverAnswers) {
  testing::SilentServer server;
  const HttpClient client = build_client_inner(std::nullopt, kClientTimeout, ProxyUse::none);
  for (std::string method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    boost::asio::io_context io;
    auto raced = [&]() -> boost::asio::awaitable<bool> {
      HttpRequest request{.method = method, .url = server.url("/hang"), .body = "x=1"};
      auto answer = co_await base::with_timeout(client.send(std::move(request)), 200ms);
      co_return answer.has_value();
    };
    auto outcome = boost::asio::co_spawn(io, raced(), boost::asio::use_future);
    std::thread runner([&] { io.run(); });
    const bool in_time = outcome.wait_for(kWatchdog) == std::future_status::ready;
    EXPECT_TRUE(in_time) << "the raced time-out waited for the client's own time-out";
    if (in_time) {
      EXPECT_FALSE(outcome.get()) << "a server that never answers won the race";
    }
    // The abandoned transfer does not keep its connection (nor its pool thread) either.
    EXPECT_TRUE(server.next_connection_closed_within(kWatchdog));
    runner.join();
  }
}

// A send nobody cancels still runs to its answer or its own time-out.
TEST(HttpClientCancel, AnUncancelledSendStillEndsAtItsOwnTimeOut) {
  testing::SilentServer server;
  const HttpClient client = build_client_inner(std::nullopt, 300ms, ProxyUse::none);
  boost::asio::io_context io;
  auto outcome =
      boost::asio::co_spawn(io, client.send({.url = server.url("/hang")}), boost::asio::use_future);
  std::thread runner([&] { io.run(); });
  ASSERT_EQ(outcome.wait_for(kWatchdog), std::future_status::ready);
  runner.join();
  auto answer = outcome.get();
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().is_timeout) << answer.error().text();
}

// The service's stop: every running transfer ends, whichever way it was sent, and a transfer
// started afterwards is not touched.
TEST(HttpClientCancel, AbandoningRunningTransfersEndsThemAndNoLaterOne) {
  testing::SilentServer server;
  const HttpClient client = build_client_inner(std::nullopt, kClientTimeout, ProxyUse::none);
  std::promise<HttpResult> blocking_result;
  std::thread blocking(
      [&] { blocking_result.set_value(client.send_blocking({.url = server.url("/a")})); });
  boost::asio::io_context io;
  auto awaited =
      boost::asio::co_spawn(io, client.send({.url = server.url("/b")}), boost::asio::use_future);
  std::thread runner([&] { io.run(); });
  // Both requests have reached the server before the stop.
  ASSERT_TRUE(server.take_connection_within(kWatchdog));
  ASSERT_TRUE(server.take_connection_within(kWatchdog));
  abandon_running_transfers();
  auto from_blocking = blocking_result.get_future();
  const bool ended = from_blocking.wait_for(kWatchdog) == std::future_status::ready &&
                     awaited.wait_for(kWatchdog) == std::future_status::ready;
  EXPECT_TRUE(ended) << "a transfer outlived abandon_running_transfers";
  blocking.join();
  runner.join();
  if (ended) {
    for (const HttpResult& result : {from_blocking.get(), awaited.get()}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, HttpErrorKind::request);
      EXPECT_FALSE(result.error().is_timeout);
    }
  }
  // A later transfer runs to its own end: here the short time-out of another client.
  const HttpClient short_client = build_client_inner(std::nullopt, 300ms, ProxyUse::none);
  auto later = short_client.send_blocking({.url = server.url("/c")});
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().is_timeout) << later.error().text();
}

}  // namespace
}  // namespace varmello::auth
