// The session routes: status, login settings, refresh, user information and sign-out. In the
// local-only network mode with an identity service outside the private networks, refresh and
// user information answer the status marked offline without calling out, and a sign-out only
// forgets the session on this machine.

#include <optional>
#include <string>

#include "auth/records.h"
#include "auth/service.h"
#include "base/json.h"
#include "daemon/account/account_handlers.h"
#include "daemon/account/account_status.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/profiles/account_registry.h"
#include "vault/quendrial_auth.h"

namespace varmello::daemon {

namespace {

struct RefreshReq {
  bool force = false;
};
VARMELLO_RECORD(RefreshReq, JDEF(force));

boost::asio::awaitable<bool> offline_now(AppState& state) {
  auto status = co_await state.auth->status();
  co_return identity_service_offline(state, status.issuer_url);
}

}  // namespace

http::HandlerResult auth_quendrial_status_handler(AppState& state, http::Request&) {
  auto status = co_await account_status(state);
  if (status.authenticated) co_await profiles::sync_auth_into_registry(state, status);
  co_return http::json_response(status);
}

http::HandlerResult auth_quendrial_config_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::QuendrialAuthConfig>(request);
  if (!body) co_return std::move(body).error();
  auto stored = co_await state.auth->update_config(std::move(*body));
  if (!stored) co_return http::api_err(400, stored.error());
  co_return http::json_response(*stored);
}

http::HandlerResult auth_quendrial_refresh_handler(AppState& state, http::Request& request) {
  auto body = co_await optional_json_body<RefreshReq>(request);
  if (!body) co_return std::move(body).error();
  if (co_await offline_now(state)) co_return http::json_response(co_await account_status(state));
  auto refreshed = co_await state.auth->refresh_session(body->force ? auth::RefreshMode::force
                                                                    : auth::RefreshMode::if_needed);
  if (!refreshed) co_return http::api_err(400, refreshed.error());
  co_return http::json_response(*refreshed);
}

http::HandlerResult auth_quendrial_userinfo_handler(AppState& state, http::Request&) {
  if (co_await offline_now(state)) co_return http::json_response(co_await account_status(state));
  auto read = co_await state.auth->fetch_userinfo();
  if (!read) co_return http::api_err(400, read.error());
  co_return http::json_response(*read);
}

http::HandlerResult auth_quendrial_logout_handler(AppState& state, http::Request& request) {
  // Without a body neither the revocation nor the browser sign-out runs; an empty object
  // keeps the record's defaults (revocation on).
  auth::LogoutRequest options{.revoke = false, .browser_logout = false};
  if (request.header("content-type")) {
    auto body = co_await http::json_body<auth::LogoutRequest>(request);
    if (!body) co_return std::move(body).error();
    options = *body;
  }
  if (co_await offline_now(state)) options = {.revoke = false, .browser_logout = false};
  auto signed_out = co_await state.auth->logout(options);
  if (!signed_out) co_return http::api_err(400, signed_out.error());
  signed_out->offline = identity_service_offline(state, signed_out->issuer_url);
  co_return http::json_response(*signed_out);
}

}  // namespace varmello::daemon
