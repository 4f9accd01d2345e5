#include "apps/quendrial-service/service_contexts.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <future>

namespace varmello::apps {
namespace {

namespace asio = boost::asio;

// The server serves a connection without a strand only on a context it knows one thread runs:
// the program's connection contexts must be such contexts, or every connection pays a strand.
TEST(ServiceContexts, ConnectionContextsAreKnownToRunOnOneThread) {
  ServiceContexts contexts({.service = 2, .connections = 3});
  const auto executors = contexts.connection_executors();
  ASSERT_EQ(executors.size(), 3u);
  for (const auto& executor : executors) {
    EXPECT_TRUE(daemon::http::ConnectionContexts::runs_on_one_thread(executor));
  }
  EXPECT_FALSE(daemon::http::ConnectionContexts::runs_on_one_thread(
      asio::any_io_executor(contexts.service.get_executor())));
}

TEST(ServiceContexts, EveryContextRunsWorkUntilStopped) {
  ServiceContexts contexts({.service = 2, .connections = 2});
  std::promise<void> service_ran;
  asio::post(contexts.service, [&] { service_ran.set_value(); });
  service_ran.get_future().get();
  for (const auto& executor : contexts.connection_executors()) {
    std::promise<void> ran;
    asio::post(executor, [&] { ran.set_value(); });
    ran.get_future().get();
  }
  contexts.stop_and_join();
  EXPECT_TRUE(contexts.connection_executors().empty());
}

}  // namespace
}  // namespace varmello::apps
