/*
 * Checks the real clock's unit, the manual clock's steps and the nesting of overrides, with manual
 * times so that the results are exact.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

namespace varmello::base {
namespace {

TEST(Clock, SystemClockIsUnixMilliseconds) {
  // 2023-01-01 and 2100-01-01 in unix milliseconds: catches seconds or microseconds.
  std::uint64_t now = SystemClock().now_ms();
  EXPECT_GT(now, 1672531200000u);
  EXPECT_LT(now, 4102444800000u);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(1000);
  EXPECT_EQ(clock.now_ms(), 1000u);
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(clock.now_ms(), 1250u);
  clock.set_ms(42);
  EXPECT_EQ(clock.now_ms(), 42u);
}

TEST(Clock, OverridesNestAndRestore) {
  std::uint64_t before = unix_ms();
  ManualClock outer(5);
  {
    ScopedClockOverride outer_override(outer);
    EXPECT_EQ(unix_ms(), 5u);
    ManualClock inner(7);
    {
      ScopedClockOverride inner_override(inner);
      EXPECT_EQ(unix_ms(), 7u);
      // Compares addresses, so another clock that also shows 7 would not pass.
      EXPECT_EQ(&default_clock(), &inner);
    }
    EXPECT_EQ(unix_ms(), 5u);
  }
  // Real time may have moved on since `before`, so equality would be too strict.
  EXPECT_GE(unix_ms(), before);
}

}  // namespace
}  // namespace varmello::base
