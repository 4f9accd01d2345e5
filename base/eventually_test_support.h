#pragma once
// For tests: polls a condition until it holds or a time-out passes (instead of a fixed sleep).

#include <chrono>
#include <thread>

namespace varmello::base::testing {

// Checks `condition` every millisecond until it holds (true) or `timeout` passes (false).
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace varmello::base::testing
