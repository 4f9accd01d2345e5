/*
 * Tests that ConnectionContexts recognises its own executors, and that a server given them handles
 * its connections on their threads.
 */
#include "daemon/http/connection_contexts.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <mutex>
#include <set>
#include <thread>

#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
using testing::TestServer;

TEST(ConnectionContexts, OnlyTheirOwnContextsCountAsRunOnOneThread) {
  // It has concurrency hint 1 as well, yet does not count: being registered decides, not the hint.
  asio::io_context other(1);
  {
    ConnectionContexts contexts(2);
    auto executors = contexts.executors();
    ASSERT_EQ(executors.size(), 2u);
    for (const auto& executor : executors) {
      EXPECT_TRUE(ConnectionContexts::runs_on_one_thread(executor));
      // A strand is another executor: whoever made it may run it anywhere.
      EXPECT_FALSE(ConnectionContexts::runs_on_one_thread(
          asio::any_io_executor(asio::make_strand(executor))));
    }
    EXPECT_FALSE(ConnectionContexts::runs_on_one_thread(other.get_executor()));
  }
  // Made after the holder is gone, so it could land on a freed context's address; a leftover
  // registration would then count it.
  asio::io_context after(1);
  EXPECT_FALSE(ConnectionContexts::runs_on_one_thread(after.get_executor()));
}

// Connections spread over the contexts' threads and are served there, keep-alive requests one
// after another.
TEST(ConnectionContexts, ServeTheConnectionsOfAServer) {
  // Declared before the server, so it is destroyed after it and the executors outlast their user.
  ConnectionContexts contexts(2);
  ServerOptions options;
  options.connection_executors = contexts.executors();
  // Handlers on two threads insert here, hence the mutex.
  std::set<std::thread::id> serving_threads;
  std::mutex mutex;
  AppState state;
  Router router;
  router
      .get("/where",
           [&](AppState&, Request&) -> asio::awaitable<Response> {
             std::lock_guard lock(mutex);
             serving_threads.insert(std::this_thread::get_id());
             co_return text_response(200, "here");
           })
      .with_state(state);
  TestServer server(std::move(router), options);
  testing::Client first(server.port());
  testing::Client second(server.port());
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(first.send("GET", "/where").body, "here");
    EXPECT_EQ(second.send("GET", "/where").body, "here");
  }
  server.server().shutdown();
  EXPECT_TRUE(first.closed_by_server());
  EXPECT_TRUE(server.server().wait_stopped(std::chrono::seconds(10)));
  // Two threads for two connections means that the connections were spread, not stacked on one
  // context.
  EXPECT_EQ(serving_threads.size(), 2u);
  // The test's own thread served nothing.
  EXPECT_FALSE(serving_threads.contains(std::this_thread::get_id()));
}

}  // namespace
}  // namespace varmello::daemon::http
