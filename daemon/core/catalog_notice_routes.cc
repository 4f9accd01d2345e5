/*
 * Answers two requests about the catalog's notice, each by running one vault operation on the
 * blocking pool with its own clone of the vault.
 */
#include "daemon/core/catalog_notice_routes.h"

#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "vault/catalog_recovery.h"

namespace varmello::daemon {

http::HandlerResult health_catalog_notice_dismiss_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::dismiss_catalog_notice(vault);
  };
  auto dismissed = co_await blocking_value(std::move(work), 500);
  if (!dismissed) co_return std::move(dismissed).error();
  // Having nothing to dismiss is no failure: the answer is still 200, with ok false.
  co_return http::json_response(http::OkBody{.ok = *dismissed});
}

http::HandlerResult health_catalog_create_empty_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable { return vault.create_empty_catalog(); };
  // Any error the operation returns is answered 409; an exception gets the default 500.
  auto created = co_await blocking_value(std::move(work), 409);
  if (!created) co_return std::move(created).error();
  co_return http::json_response(http::OkBody{});
}

}  // namespace varmello::daemon
