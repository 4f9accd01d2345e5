/*
 * Keeps one process-wide atomic pointer to the clock in use; unix_ms reads through it and
 * overrides swap it.
 */
#include "base/clock.h"

namespace varmello::base {
namespace {

SystemClock& system_clock() {
  static SystemClock clock;
  return clock;
}

std::atomic<Clock*>& current_clock() {
  static std::atomic<Clock*> clock{&system_clock()};
  return clock;
}

}  // namespace

std::uint64_t SystemClock::now_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A time before 1970 is negative and would turn into a huge unsigned value.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Clock& default_clock() { return *current_clock().load(); }

std::uint64_t unix_ms() { return default_clock().now_ms(); }

ScopedClockOverride::ScopedClockOverride(Clock& clock)
    : previous_(current_clock().exchange(&clock)) {}

// Overrides must end in reverse order, or a finished one's clock comes back.
ScopedClockOverride::~ScopedClockOverride() { current_clock().store(previous_); }

}  // namespace varmello::base
