#include "daemon/http/log_throttle.h"

#include <gtest/gtest.h>

namespace varmello::daemon::http {
namespace {

using namespace std::chrono_literals;

TEST(LogThrottle, OncePerIntervalCountingWhatWasHeldBack) {
  LogThrottle throttle(60s);
  const auto start = std::chrono::steady_clock::time_point() + 1h;
  EXPECT_EQ(throttle.allow(start), 0u);
  // An accept retried every 50 ms for a minute writes nothing more...
  for (int i = 1; i < 1200; ++i) EXPECT_FALSE(throttle.allow(start + i * 50ms));
  // ...until the interval has passed; the warning then says how many it stood for.
  EXPECT_EQ(throttle.allow(start + 60s), 1199u);
  EXPECT_FALSE(throttle.allow(start + 61s));
  EXPECT_EQ(throttle.allow(start + 10min), 1u);
}

}  // namespace
}  // namespace varmello::daemon::http
