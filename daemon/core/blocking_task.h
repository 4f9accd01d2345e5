#pragma once
// A handler's one task on the blocking pool, with the task's own failure kept apart from the
// operation's: an exception thrown by the task (it ended abnormally) comes back as its text,
// which handlers answer with 500, while the operation's Result travels inside the value.
//
//   auto outcome = co_await blocking_task(std::move(work));
//   if (!outcome) co_return http::api_err(500, outcome.error());

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <expected>
#include <string>
#include <type_traits>

#include "base/blocking.h"

namespace varmello::daemon {

template <class F>
boost::asio::awaitable<std::expected<std::invoke_result_t<F&>, std::string>> blocking_task(F fn) {
  using R = std::invoke_result_t<F&>;
  std::string failure;
  try {
    if constexpr (std::is_void_v<R>) {
      co_await base::blocking(std::move(fn));
      co_return std::expected<R, std::string>();
    } else {
      R value = co_await base::blocking(std::move(fn));
      co_return std::expected<R, std::string>(std::move(value));
    }
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "blocking task failed";
  }
  co_return std::unexpected(std::move(failure));
}

}  // namespace varmello::daemon
