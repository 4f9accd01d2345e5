#pragma once
// Wall-clock time in unix milliseconds, behind a small interface so that tests set the time.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace varmello::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01T00:00:00Z.
  virtual std::uint64_t now_ms() = 0;
};

// The system's real-time clock.
class SystemClock final : public Clock {
 public:
  std::uint64_t now_ms() override;
};

// A clock that moves only when told to. Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t start_ms = 0) : now_ms_(start_ms) {}
  std::uint64_t now_ms() override { return now_ms_.load(); }
  void set_ms(std::uint64_t ms) { now_ms_.store(ms); }
  void advance(std::chrono::milliseconds step) { now_ms_.fetch_add(step.count()); }

 private:
  std::atomic<std::uint64_t> now_ms_;
};

// The process-wide clock: a SystemClock unless a ScopedClockOverride is active.
Clock& default_clock();

// The current time of default_clock() in unix milliseconds.
std::uint64_t unix_ms();

// How far ahead of this machine's clock a time stamp made on another machine may lie and still
// count as that machine's time. Clocks drift by seconds or minutes; a stamp further ahead (a clock
// set years wrong, or a peer stamping the largest value) would win every later merge by time
// against the edits made here.
inline constexpr std::uint64_t kMaxForeignClockAheadMs = 60 * 60 * 1000;

// Whether `stamp_ms` lies more than kMaxForeignClockAheadMs after `now_ms`. Compared as a distance,
// never as a sum, so a stamp near 2^64 does not wrap around to look old.
constexpr bool dated_too_far_ahead(std::uint64_t stamp_ms, std::uint64_t now_ms) {
  return stamp_ms > now_ms && stamp_ms - now_ms > kMaxForeignClockAheadMs;
}

// Makes `clock` the default clock for its lifetime, then restores the previous one. `clock`
// must outlive the override. Meant for tests; overrides nest.
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(Clock& clock);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  Clock* previous_;
};

}  // namespace varmello::base
