#pragma once
// Lets a warning that could repeat on every attempt (an accept that fails while descriptors are
// exhausted retries every 50 ms) through once per interval, counting the ones held back.

#include <chrono>
#include <cstddef>
#include <optional>

namespace varmello::daemon::http {

class LogThrottle {
 public:
  explicit LogThrottle(std::chrono::steady_clock::duration interval) : interval_(interval) {}

  // Whether to write the warning now: the number of occurrences held back since the last one
  // written (0 the first time), or none to stay silent.
  std::optional<std::size_t> allow(
      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  std::chrono::steady_clock::duration interval_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::size_t held_back_ = 0;
};

}  // namespace varmello::daemon::http
