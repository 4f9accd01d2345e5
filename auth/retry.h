#pragma once
// Retrying an operation after transient failures, with a fixed list of waits: the first
// success, a failure that is not transient, or the failure after the last wait ends it. Knows
// nothing of HTTP; the login service's requests use it through send_with_retry.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <vector>

#include "auth/timed_wait_internal.h"

namespace varmello::auth {

// `attempt` is given the attempt number (0 first); `before_wait` is told the number of the
// retry about to be made (from 1), its wait and the failure that calls for it, before the wait.
template <class T, class E>
boost::asio::awaitable<std::expected<T, E>> retry_transient_async(
    std::vector<std::chrono::milliseconds> waits, std::function<bool(const E&)> is_transient,
    std::function<boost::asio::awaitable<std::expected<T, E>>(std::size_t)> attempt,
    std::function<void(std::size_t, std::chrono::milliseconds, const E&)> before_wait) {
  for (std::size_t number = 0;; ++number) {
    std::expected<T, E> result = co_await attempt(number);
    if (result || number >= waits.size() || !is_transient(result.error())) co_return result;
    before_wait(number + 1, waits[number], result.error());
    co_await detail::sleep_for(waits[number]);
  }
}

}  // namespace varmello::auth
