#pragma once
// The one process-wide cache of the monitor's slow sources (probes, process list, software
// catalogue, hardware profile, security sensors): a value with the unix-ms time it was filled,
// behind its own mutex, which is held only to read or to replace the value, never while the
// value is measured. Two callers that both find it stale both measure; the later store wins.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.h"

namespace varmello::monitor {

template <class T>
class CacheSlot {
 public:
  explicit CacheSlot(std::uint64_t lifetime_ms) : lifetime_ms_(lifetime_ms) {}

  // A copy of the stored value when it was filled less than the lifetime before `now_ms`
  // (a clock that went back counts as age 0); time 0 is an empty slot.
  std::optional<T> fresh(std::uint64_t now_ms) const {
    std::lock_guard lock(mutex_);
    if (filled_at_ms_ == 0 || !value_) return std::nullopt;
    std::uint64_t age = now_ms > filled_at_ms_ ? now_ms - filled_at_ms_ : 0;
    if (age >= lifetime_ms_) return std::nullopt;
    return *value_;
  }

  void store(std::uint64_t now_ms, T value) {
    std::lock_guard lock(mutex_);
    filled_at_ms_ = now_ms;
    value_ = std::move(value);
  }

  // Makes the next unforced read measure afresh; the value stays but is no longer served.
  void invalidate() {
    std::lock_guard lock(mutex_);
    filled_at_ms_ = 0;
  }

  // The cached value, or `measure()` stored and answered. `force` skips the read.
  template <class F>
  T get_or_measure(bool force, F&& measure) {
    std::uint64_t now = base::unix_ms();
    if (!force) {
      if (auto cached = fresh(now)) return std::move(*cached);
    }
    T value = measure();
    store(now, value);
    return value;
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t lifetime_ms_;
  std::uint64_t filled_at_ms_ = 0;
  std::optional<T> value_;
};

}  // namespace varmello::monitor
