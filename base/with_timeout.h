#pragma once
// Racing one operation against a timer. The race runs on a strand of its own (Asio's
// cancellation is not thread-safe, see base/README.md), so callers on any executor may use it.
//
//   auto read = co_await base::with_timeout(stream.read_exact(header), std::chrono::seconds(45));
//   if (!read) return timed_out();  // the operation was cancelled
//   CO_TRY_VOID(std::move(*read));

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <variant>

#include "base/strand_spawn.h"

namespace varmello::base {

namespace detail {
template <class T>
boost::asio::awaitable<std::optional<T>> race_timer(boost::asio::awaitable<T> operation,
                                                    std::chrono::steady_clock::duration timeout) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, timeout);
  // The timer answers with its error code instead of throwing: it is cancelled whenever the
  // operation wins, and an exception there would cost more than the operation itself.
  auto result = co_await (std::move(operation) ||
                          timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  if (result.index() == 0) co_return std::move(std::get<0>(result));
  co_return std::nullopt;
}
}  // namespace detail

// The operation's result, or nothing when `timeout` passed first (the operation is cancelled).
template <class T>
boost::asio::awaitable<std::optional<T>> with_timeout(boost::asio::awaitable<T> operation,
                                                      std::chrono::steady_clock::duration timeout) {
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  co_return co_await co_spawn_on(strand, detail::race_timer(std::move(operation), timeout));
}

}  // namespace varmello::base
