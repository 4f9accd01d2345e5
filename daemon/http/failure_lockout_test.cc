#include "daemon/http/failure_lockout.h"

#include <gtest/gtest.h>

#include <string>

namespace varmello::daemon::http {
namespace {

using namespace std::chrono_literals;

constexpr FailureLockoutLimits kLimits{.failures_per_window = 3,
                                       .window = 1min,
                                       .first_lockout = 1min,
                                       .longest_lockout = 5min,
                                       .max_clients = 3};

TEST(FailureLockout, LocksOutAfterTheFailuresOfOneWindowForLongerEachTime) {
  FailureLockout lockout(kLimits);
  FailureLockout::Time now = 1h;
  EXPECT_EQ(lockout.record_failure("a", now), 0s);
  EXPECT_EQ(lockout.record_failure("a", now + 10s), 0s);
  EXPECT_EQ(lockout.lockout_left("a", now + 10s), 0s);
  EXPECT_EQ(lockout.record_failure("a", now + 20s), 1min);
  EXPECT_EQ(lockout.lockout_left("a", now + 20s), 1min);
  EXPECT_EQ(lockout.lockout_left("a", now + 50s), 30s);
  EXPECT_EQ(lockout.lockout_left("b", now + 50s), 0s) << "another client is not affected";
  EXPECT_EQ(lockout.lockout_left("a", now + 80s), 0s) << "the lock-out ends by itself";

  // Each further lock-out lasts twice as long, up to the longest.
  now += 2min;
  for (auto expected : {2min, 4min, 5min, 5min}) {
    for (int i = 1; i < kLimits.failures_per_window; ++i) (void)lockout.record_failure("a", now);
    EXPECT_EQ(lockout.record_failure("a", now), expected);
    now += expected;
  }
  // Forgotten (a success), the next lock-out is the first one again.
  lockout.forget("a");
  for (int i = 1; i < kLimits.failures_per_window; ++i) (void)lockout.record_failure("a", now);
  EXPECT_EQ(lockout.record_failure("a", now), 1min);
  lockout.clear();
  EXPECT_EQ(lockout.lockout_left("a", now), 0s);
  EXPECT_EQ(lockout.tracked_clients(), 0u);
}

TEST(FailureLockout, FailuresOfAnEarlierWindowDoNotCount) {
  FailureLockout lockout(kLimits);
  const FailureLockout::Time start = 1h;
  (void)lockout.record_failure("a", start);
  (void)lockout.record_failure("a", start + 30s);
  // The window began with the first failure; the third comes after it closed.
  EXPECT_EQ(lockout.record_failure("a", start + 61s), 0s);
  EXPECT_EQ(lockout.lockout_left("a", start + 61s), 0s);
  EXPECT_EQ(lockout.record_failure("a", start + 62s), 0s);
  EXPECT_EQ(lockout.record_failure("a", start + 63s), 1min);
}

// A wall clock set back an hour does not stretch a lock-out of a minute to an hour.
TEST(FailureLockout, ALockOutNeverOutlastsItsLengthWhenTheClockIsSetBack) {
  FailureLockout lockout(kLimits);
  const FailureLockout::Time now = 2h;
  for (int i = 0; i < kLimits.failures_per_window; ++i) (void)lockout.record_failure("a", now);
  EXPECT_EQ(lockout.lockout_left("a", now - 1h), 1min);
  // A failure timed before the window began opens a new window rather than counting in it.
  EXPECT_EQ(lockout.record_failure("b", now), 0s);
  EXPECT_EQ(lockout.record_failure("b", now + 10s), 0s);
  EXPECT_EQ(lockout.record_failure("b", now - 1h), 0s);
}

// However many clients fail, at most `max_clients` are kept: the one whose last failure is the
// oldest is forgotten first, so a client failing now keeps its count.
TEST(FailureLockout, TracksAtMostTheCapOfClientsDroppingTheOldest) {
  FailureLockout lockout(kLimits);
  const FailureLockout::Time now = 1h;
  for (int i = 0; i < kLimits.failures_per_window; ++i) (void)lockout.record_failure("old", now);
  EXPECT_GT(lockout.lockout_left("old", now + 1s), 0s);
  (void)lockout.record_failure("kept", now + 1s);
  (void)lockout.record_failure("kept", now + 1s);
  for (int n = 0; n < 100; ++n) {
    (void)lockout.record_failure("kept", now + 2s);  // fails again, so it is never the oldest
    (void)lockout.record_failure("flood" + std::to_string(n), now + 2s);
    EXPECT_LE(lockout.tracked_clients(), kLimits.max_clients);
  }
  EXPECT_EQ(lockout.lockout_left("old", now + 2s), 0s) << "forgotten to make room";
  EXPECT_GT(lockout.lockout_left("kept", now + 2s), 0s);
  EXPECT_EQ(lockout.tracked_clients(), kLimits.max_clients);
}

}  // namespace
}  // namespace varmello::daemon::http
