// The handlers' blocking step: the value goes on, an operation's failure is answered with the
// route's status, a task that threw with the abnormal status (500 unless given).

#include "daemon/core/blocking_answer.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "base/result.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;

// Drives one coroutine to its end on a context of its own. run() must come before get(): no other
// thread serves this context, so waiting on the future first would never end. get() also rethrows
// an exception that escaped the coroutine.
template <class Awaitable>
auto run(Awaitable awaitable) {
  asio::io_context context;
  auto future = asio::co_spawn(context, std::move(awaitable), asio::use_future);
  context.run();
  return future.get();
}

// The three ways a task can end: a value, an operation's error, and an exception, which yields no
// Result at all and so takes the abnormal path.
base::Result<std::string> found() { return std::string("stored"); }
base::Result<std::string> refused() { return base::Error::invalid("Invalid drive id"); }
base::Result<std::string> thrown() { throw std::runtime_error("disk on fire"); }

TEST(BlockingAnswer, AnswersTheValueOrTheFailureWithTheRoutesStatus) {
  struct Case {
    const char* name;
    base::Result<std::string> (*task)();
    unsigned abnormal_status;
    unsigned status;
    std::string body;
  };
  // The failure status is 404 in every row, so the abnormal status can be told apart from it. In
  // the last row the exception's text comes back from blocking_task and is answered with 400,
  // neither 404 nor the default 500.
  const Case cases[] = {
      {"value", found, 500, 200, R"("stored")"},
      {"failure", refused, 500, 404, R"({"ok":false,"error":"Invalid drive id"})"},
      {"thrown", thrown, 500, 500, R"({"ok":false,"error":"disk on fire"})"},
      {"thrown, route's own status", thrown, 400, 400, R"({"ok":false,"error":"disk on fire"})"},
  };
  for (const auto& [name, task, abnormal_status, status, body] : cases) {
    SCOPED_TRACE(name);
    http::Response answer = run(blocking_answer(task, 404, abnormal_status));
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.body, body);
    EXPECT_EQ(answer.header("Content-Type"), http::kJsonContentType);
  }
}

TEST(BlockingAnswer, HandsOnMoveOnlyAndEmptyValues) {
  // A unique_ptr cannot be copied, so this compiles only while each step from the pool to the
  // caller moves the value.
  auto owned = [] { return base::Result<std::unique_ptr<int>>(std::make_unique<int>(7)); };
  auto value = run(blocking_value(owned, 400));
  ASSERT_TRUE(value);
  EXPECT_EQ(**value, 7);

  // A void Result has no value to move out and takes the other branch of blocking_value, which
  // returns an empty success.
  auto done = []() -> base::Result<void> { return base::ok(); };
  EXPECT_TRUE(run(blocking_value(done, 400)));
  auto not_done = []() -> base::Result<void> { return base::Error::invalid("Locked"); };
  // 423 is used nowhere else here, so finding it in the refusal shows that the caller's status was
  // passed through.
  auto refusal = run(blocking_value(not_done, 423));
  ASSERT_FALSE(refusal);
  EXPECT_EQ(refusal.error().status, 423u);
  EXPECT_EQ(refusal.error().body, R"({"ok":false,"error":"Locked"})");
}

}  // namespace
}  // namespace varmello::daemon
