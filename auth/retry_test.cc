/*
 * Runs `retry_transient_async` against scripted outcomes and records what it does. A `Script`
 * supplies the result of each attempt and collects the attempt numbers, waits and errors reported
 * back. `run_script` drives one script to its end on its own `io_context`, with three waits of a
 * few milliseconds, and the test then compares the records.
 */
#include "auth/retry.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <string>

namespace varmello::auth {
namespace {

using Outcome = std::expected<int, std::string>;

struct Script {
  std::vector<Outcome> outcomes;  // one per attempt; the last repeats
  std::vector<std::size_t> attempts;
  std::vector<std::pair<std::size_t, long>> waits;
  std::vector<std::string> retried_after;  // the failure each retry was told of
};

// The index stops at the last outcome, so a script with one entry gives it to attempts 0 to 3
// alike. At least one outcome is needed, since `size() - 1` would wrap on an empty list.
boost::asio::awaitable<Outcome> scripted(Script* script, std::size_t number) {
  script->attempts.push_back(number);
  co_return script->outcomes[std::min(number, script->outcomes.size() - 1)];
}

// The callbacks point into `script`, which is sound because `run` returns only once the coroutine
// has ended; the future is ready by then.
Outcome run_script(Script& script) {
  boost::asio::io_context context;
  std::vector<std::chrono::milliseconds> waits{
      std::chrono::milliseconds(1), std::chrono::milliseconds(2), std::chrono::milliseconds(3)};
  auto future = boost::asio::co_spawn(
      context,
      retry_transient_async<int, std::string>(
          waits, [](const std::string& error) { return error.starts_with("transient"); },
          [&script](std::size_t number) { return scripted(&script, number); },
          [&script](std::size_t retry, std::chrono::milliseconds wait, const std::string& error) {
            script.waits.emplace_back(retry, static_cast<long>(wait.count()));
            // The error belongs to the current attempt's result, which is gone by the next round,
            // so its text is copied.
            script.retried_after.push_back(error);
          }),
      boost::asio::use_future);
  context.run();
  return future.get();
}

TEST(RetryTransientAsync, RetriesOnlyTransientFailuresAndStopsAfterTheLastWait) {
  Script success_third{{std::unexpected("transient"), std::unexpected("transient"), 7}};
  EXPECT_EQ(run_script(success_third), Outcome(7));
  EXPECT_EQ(success_third.attempts, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(success_third.waits, (std::vector<std::pair<std::size_t, long>>{{1, 1}, {2, 2}}));

  // "refused" does not begin with "transient", so the second attempt ends it with two waits
  // unused.
  Script permanent{{std::unexpected("transient"), std::unexpected("refused")}};
  EXPECT_EQ(run_script(permanent), Outcome(std::unexpected("refused")));
  EXPECT_EQ(permanent.attempts.size(), 2u);

  Script always{{std::unexpected("transient")}};
  EXPECT_EQ(run_script(always), Outcome(std::unexpected("transient")));
  EXPECT_EQ(always.attempts.size(), 4u);  // the first attempt and one per wait
  EXPECT_EQ(always.waits.size(), 3u);

  // Each retry hears of the failure that calls for it, not of an earlier one.
  Script changing{{std::unexpected("transient: refused"), std::unexpected("transient: timed out"),
                   std::unexpected("denied")}};
  EXPECT_EQ(run_script(changing), Outcome(std::unexpected("denied")));
  EXPECT_EQ(changing.retried_after,
            (std::vector<std::string>{"transient: refused", "transient: timed out"}));
}

}  // namespace
}  // namespace varmello::auth
