/*
 * Gives the cloud routes what a call needs: an access token, an HTTP client, one repeated attempt,
 * and the answers for each way it can fail. A token failure tells "sign in first" (401) apart from
 * "the login service could not be reached" (502), and transport and status failures become 502
 * unless the egress rules refused the request.
 */
#include "daemon/profiles/cloud_calls.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

#include "auth/http_error.h"
#include "auth/service.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/cloud_access.h"
#include "daemon/http/api_error.h"
#include "daemon/network/egress.h"

namespace varmello::daemon::profiles {

namespace {

constexpr std::chrono::seconds kCloudTimeout{25};

// Guards `test_token`, which the functions below may use from several threads.
std::mutex test_token_mutex;
std::optional<std::string> test_token;

}  // namespace

// Nullopt takes the override away again.
void set_cloud_access_token_for_testing(std::optional<std::string> token) {
  std::lock_guard lock(test_token_mutex);
  test_token = std::move(token);
}

bool has_cloud_access_token_for_testing() {
  std::lock_guard lock(test_token_mutex);
  return test_token.has_value();
}

// An override wins even when there is no login service.
boost::asio::awaitable<base::Result<auth::SecretText>> cloud_access_token(AppState& state) {
  {
    // The inner block lets go of the lock before the co_await below: a coroutine may resume on
    // another thread, and a std::mutex must be unlocked by the thread that locked it.
    std::lock_guard lock(test_token_mutex);
    if (test_token) co_return auth::SecretText(*test_token);
  }
  if (!state.auth) co_return base::Error::permission("not signed in");
  co_return co_await state.auth->ensure_access_token();
}

http::Response token_failure_answer(const base::Error& error, std::string_view sign_in_purpose) {
  if (login_failure_requires_sign_in(error)) {
    return http::api_err(401, "Előbb lépj be Quendrial ID-vel a " + std::string(sign_in_purpose) +
                                  " (" + error.to_string() + ")");
  }
  return http::api_err(
      502, "Nem sikerült elérni a Quendrial ID hitelesítőt a szinkronhoz: " + error.to_string());
}

boost::asio::awaitable<auth::HttpClient> cloud_client() {
  // The proxy probe may block: off the async threads.
  auto built = co_await blocking_task(
      [] { return auth::build_http_client(std::string(kCloudUserAgent), kCloudTimeout); });
  if (built) co_return std::move(*built);
  // If the blocking task fails, the client is built right here with the proxy taken from the
  // environment, so callers get a client either way.
  co_return auth::build_client_inner(std::string(kCloudUserAgent), kCloudTimeout,
                                     auth::ProxyUse::environment);
}

http::Response send_failure(const auth::HttpError& error) {
  // A refusal by the egress rules has an answer of its own and is not reported as a network error.
  if (error.egress_refusal) return egress_refusal_response(*error.egress_refusal);
  // A body cut off at the read limit says so ("answer body larger than ... bytes").
  const bool cut_off = error.kind == auth::HttpErrorKind::body && !error.detail.empty();
  return http::api_err(
      502, "Hálózati hiba: " + error.text() + (cut_off ? ": " + error.detail : std::string()));
}

http::Response cloud_status_failure(const auth::HttpResponse& answer) {
  return http::api_err(502, "A Quendrial Cloud szerver hibát adott (" +
                                auth::status_with_reason(answer.status) + "): " + answer.text());
}

boost::asio::awaitable<auth::HttpResult> send_with_one_retry(auth::HttpClient client,
                                                             auth::HttpRequest request) {
  // Sends a copy, because the request is needed again for a second attempt, which can then move
  // it.
  auto first = co_await client.send(request);
  // Errors that are not transient are returned at once, without the pause.
  if (first || !first.error().is_transient()) co_return first;
  boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor,
                                  std::chrono::milliseconds(500));
  co_await pause.async_wait(boost::asio::use_awaitable);
  // The second attempt uses a newly built client rather than the one that has just failed, and its
  // outcome is final.
  auto fresh = co_await cloud_client();
  co_return co_await fresh.send(std::move(request));
}

}  // namespace varmello::daemon::profiles
