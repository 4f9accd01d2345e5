#pragma once
// The one shape of the record routes of several modules (projects, notes, shares, automations):
// take the vault from the state, run one store operation on the blocking pool and answer its
// value as JSON (a delete's boolean as {"ok": ...}).
// Failed list and delete operations answer 500, failed creates and changes 400; a change made
// from a stale copy of its record answers 409 (daemon/core/stale_record_answer.h).

#include <boost/asio/awaitable.hpp>

#include <utility>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/stale_record_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"

namespace varmello::daemon::record_routes {

inline constexpr unsigned kReadFailure = 500;
inline constexpr unsigned kWriteFailure = 400;

// `operation(vault)` on the blocking pool, its value as the answer. The JSON text is written
// there too: a project list of thousands of tasks is megabytes of it.
template <class Operation>
http::HandlerResult answer(AppState& state, Operation operation, unsigned failure_status) {
  auto work = [vault = state.vault.clone(),
               operation = std::move(operation)]() mutable -> base::Result<std::string> {
    return base::json::to_json(TRY(operation(vault)));
  };
  auto json = co_await blocking_value(std::move(work), failure_status);
  if (!json) co_return std::move(json).error();
  co_return http::json_text_response(std::move(*json));
}

// A delete: `operation(vault)` gives a Result<bool>, answered as {"ok": removed}.
template <class Operation>
http::HandlerResult answer_removed(AppState& state, Operation operation) {
  auto work = [vault = state.vault.clone(), operation = std::move(operation)]() mutable {
    return operation(vault);
  };
  auto removed = co_await blocking_value(std::move(work), kReadFailure);
  if (!removed) co_return std::move(removed).error();
  co_return http::json_response(http::OkBody{.ok = *removed});
}

// The JSON body as R, then `operation(vault, R)`.
template <class R, class Operation>
http::HandlerResult answer_with_body(AppState& state, http::Request& request, Operation operation) {
  auto body = co_await http::json_body<R>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), operation = std::move(operation),
               record = std::move(*body)]() mutable { return operation(vault, std::move(record)); };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return failure_answer(kWriteFailure, outcome->error());
  co_return http::json_response(**outcome);
}

}  // namespace varmello::daemon::record_routes
