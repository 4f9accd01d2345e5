// The sign-in routes: the browser list, the start with PKCE and the loopback callback, the
// reopening of the pending authorize URL, the cancel and the completion from a pasted callback.
// The flow itself belongs to the login service (auth/service.h); the routes add the egress
// guard in front of a start and record the account once a pasted callback completed.

#include <optional>
#include <string>

#include "auth/browser_opener.h"
#include "auth/service.h"
#include "base/json.h"
#include "daemon/account/account_handlers.h"
#include "daemon/account/account_status.h"
#include "daemon/core/app_state.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "daemon/profiles/account_registry.h"
#include "vault/deployment.h"

namespace varmello::daemon {

namespace {

struct LoginStartReq {
  std::optional<std::string> login_hint;
  std::optional<std::string> browser_id;
};
VARMELLO_RECORD(LoginStartReq, JDEF(login_hint), JDEF(browser_id));

struct OpenBrowserReq {
  std::optional<std::string> browser_id;
};
VARMELLO_RECORD(OpenBrowserReq, JDEF(browser_id));

struct CompleteCallbackReq {
  std::string callback_url;
};
VARMELLO_RECORD(CompleteCallbackReq, JREQ(callback_url));

struct OpenBrowserAnswer {
  bool ok = true;
  std::string url;
};
VARMELLO_RECORD(OpenBrowserAnswer, JREQ(ok), JREQ(url));

constexpr std::string_view kSignInEgressService = "quendrial_id_oidc";

}  // namespace

http::HandlerResult auth_quendrial_browsers_handler(AppState&, http::Request&) {
  co_return http::json_response(auth::detect_installed_browsers());
}

http::HandlerResult auth_quendrial_open_browser_handler(AppState& state, http::Request& request) {
  auto body = co_await optional_json_body<OpenBrowserReq>(request);
  if (!body) co_return std::move(body).error();
  // As for a start: in the local-only mode no sign-in page is opened, a pending one neither.
  if (auto refusal =
          enforce_outbound_egress(state, kSignInEgressService, vault::kIdentityIssuerUrl)) {
    co_return std::move(*refusal);
  }
  auto url = co_await state.auth->reopen_pending_login(body->browser_id);
  if (!url) co_return http::api_err(400, url.error());
  co_return http::json_response(OpenBrowserAnswer{.ok = true, .url = std::move(*url)});
}

http::HandlerResult auth_quendrial_login_handler(AppState& state, http::Request& request) {
  auto body = co_await optional_json_body<LoginStartReq>(request);
  if (!body) co_return std::move(body).error();
  // The guard is asked about the public identity service whatever issuer is configured: in the
  // local-only mode no sign-in starts.
  if (auto refusal =
          enforce_outbound_egress(state, kSignInEgressService, vault::kIdentityIssuerUrl)) {
    co_return std::move(*refusal);
  }
  auto started = co_await state.auth->start_login_with_options(body->login_hint, body->browser_id);
  if (!started) co_return http::api_err(400, started.error());
  co_return http::json_response(*started);
}

http::HandlerResult auth_quendrial_login_cancel_handler(AppState& state, http::Request&) {
  co_await state.auth->cancel_login();
  co_return http::json_response(co_await account_status(state));
}

http::HandlerResult auth_quendrial_complete_callback_handler(AppState& state,
                                                             http::Request& request) {
  auto body = co_await http::json_body<CompleteCallbackReq>(request);
  if (!body) co_return std::move(body).error();
  auto completed = co_await state.auth->complete_manual_callback(body->callback_url);
  if (!completed) co_return http::api_err(400, completed.error());
  co_await profiles::sync_auth_into_registry(state, *completed);
  completed->offline = identity_service_offline(state, completed->issuer_url);
  co_return http::json_response(*completed);
}

}  // namespace varmello::daemon
