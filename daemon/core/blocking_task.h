#pragma once
// A handler's one task on the blocking pool, with the task's own failure kept apart from the
// operation's: an exception thrown by the task (it ended abnormally) comes back as its text,
// which handlers answer with 500, while the operation's Result travels inside the value.
//
//   auto outcome = co_await blocking_task(std::move(work));
//   if (!outcome) co_return http::api_err(500, outcome.error());
//
// `work` is a named closure moved in, as above, never one written inside the call: g++ 12
// destroys the captures of such a closure twice (see base::blocking).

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
  using Outcome = std::expected<R, std::string>;
  // The task's exception is caught on the pool thread, so the outcome comes back whole: built
  // in the coroutine from a moved value, g++ 12 at -O2 saw a use before initialisation in it.
  auto guarded = [fn = std::move(fn)]() mutable -> Outcome {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        return Outcome();
      } else {
        return Outcome(fn());
      }
    } catch (const std::exception& error) {
      return std::unexpected(std::string(error.what()));
    } catch (...) {
      return std::unexpected(std::string("blocking task failed"));
    }
  };
  co_return co_await base::blocking(std::move(guarded));
}

}  // namespace varmello::daemon
