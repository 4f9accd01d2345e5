#pragma once
// The common step of a handler: run its one task on the blocking pool and either go on with
// the operation's value or answer its failure. The task returns a Result; its failure is
// answered `api_err(failure_status, error)`, a task that ended abnormally (it threw)
// `api_err(abnormal_status, text)`, 500 unless the route says otherwise.
//
//   auto stored = co_await blocking_value(std::move(task), 400);
//   if (!stored) co_return std::move(stored).error();
//   ... *stored ...
//
//   co_return co_await blocking_answer(std::move(task), 404);  // the value as the JSON answer

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <type_traits>
#include <utility>

#include "daemon/core/blocking_task.h"
#include "daemon/http/api_error.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

// The operation's value, or the answer that refuses the request.
template <class F>
using BlockingValue = std::expected<typename std::invoke_result_t<F&>::value_type, http::Response>;

template <class F>
boost::asio::awaitable<BlockingValue<F>> blocking_value(F task, unsigned failure_status,
                                                        unsigned abnormal_status = 500) {
  auto outcome = co_await blocking_task(std::move(task));
  if (!outcome) co_return std::unexpected(http::api_err(abnormal_status, outcome.error()));
  if (!*outcome) co_return std::unexpected(http::api_err(failure_status, outcome->error()));
  if constexpr (std::is_void_v<typename BlockingValue<F>::value_type>) {
    co_return BlockingValue<F>();
  } else {
    co_return BlockingValue<F>(std::move(**outcome));
  }
}

// blocking_value, with the value as the JSON answer (200).
template <class F>
http::HandlerResult blocking_answer(F task, unsigned failure_status,
                                    unsigned abnormal_status = 500) {
  auto value = co_await blocking_value(std::move(task), failure_status, abnormal_status);
  if (!value) co_return std::move(value).error();
  co_return http::json_response(*value);
}

}  // namespace varmello::daemon
