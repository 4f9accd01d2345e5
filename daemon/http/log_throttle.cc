#include "daemon/http/log_throttle.h"

namespace varmello::daemon::http {

std::optional<std::size_t> LogThrottle::allow(std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < interval_) {
    ++held_back_;
    return std::nullopt;
  }
  last_ = now;
  std::size_t held_back = held_back_;
  held_back_ = 0;
  return held_back;
}

}  // namespace varmello::daemon::http
