// QuendrialAuthService: construction, the HTTP clients and the retry, the token-store calls,
// the session status and the logout.

#include "auth/service.h"

#include <array>

#include "auth/egress_guard.h"
#include "auth/login_helpers.h"
#include "auth/retry.h"
#include "auth/service_internal.h"
#include "auth/timed_wait_internal.h"
#include "base/blocking.h"
#include "base/log.h"
#include "base/saturating.h"
#include "base/text.h"
#include "base/url.h"

namespace varmello::auth {

namespace {

constexpr std::chrono::seconds kClientTimeout{20};
constexpr std::string_view kFreshUserAgent = "Quendrial-Auth/2.7";
// The egress guard's tag of every call to the identity service.
constexpr std::string_view kLoginEgressService = "quendrial_id_oidc";
// One wait per retry, so a request is tried at most five times, with 4250 ms of waiting in total
// besides the attempts themselves.
constexpr std::array<std::chrono::milliseconds, 4> kRetryWaits{
    std::chrono::milliseconds(350), std::chrono::milliseconds(700), std::chrono::milliseconds(1200),
    std::chrono::milliseconds(2000)};

// A URL that does not parse counts as not loopback, so it gets no direct client on this ground.
bool is_loopback_url(std::string_view url) {
  auto parsed = base::parse_url(url);
  return parsed && base::is_loopback_host(parsed->host());
}

// One attempt of send_with_retry: the shared client first, a freshly built one for each retry
// (the proxy probe blocks, so the client is chosen on the pool).
boost::asio::awaitable<HttpResult> attempt_once(std::shared_ptr<const QuendrialAuthService> service,
                                                std::string url, RequestBuilder build,
                                                std::size_t number) {
  HttpClient client = co_await detail::pick_client(
      std::move(service), url,
      number == 0 ? detail::ClientChoice::shared : detail::ClientChoice::fresh);
  // The client lives in this coroutine's frame, so it outlasts the request that `build` makes with
  // it.
  HttpResult result = co_await build(client);
  co_return result;
}

std::function<boost::asio::awaitable<HttpResult>(std::size_t)> attempt_through(
    std::shared_ptr<const QuendrialAuthService> service, std::string url, RequestBuilder build) {
  // Each attempt is handed copies of the captures, because the same function is called again for
  // every retry. `attempt_once` takes them by value, so its frame owns them however long the
  // attempt is suspended.
  return [service = std::move(service), url = std::move(url), build = std::move(build)](
             std::size_t number) { return attempt_once(service, url, build, number); };
}

// Only an `HttpError` is ever judged here. A result that holds a response counts as a success for
// the retry, whatever its status, and is returned at once.
std::function<bool(const HttpError&)> is_transient_http_failure() {
  return [](const HttpError& error) { return error.is_transient(); };
}

// The error's text carries its URL masked (http_error.h): no query value or token is logged.
std::function<void(std::size_t, std::chrono::milliseconds, const HttpError&)> log_retry() {
  return [](std::size_t retry, std::chrono::milliseconds wait, const HttpError& error) {
    base::log_warn("Transient OIDC HTTP/DNS failure; rebuilding HTTP client and retrying",
                   {{"attempt", retry},
                    {"delay_ms", static_cast<std::int64_t>(wait.count())},
                    {"error", error.text()}});
  };
}

}  // namespace

// Mutating token-store calls run one at a time, in the order they were asked for, and a write
// asked for before a later delete is dropped: a write that timed out (a hung secret-tool) and
// lands after a logout's delete must not bring the token back.
struct QuendrialAuthService::StoreQueue {
  std::mutex order_mutex;  // held by the pool task for the store call
  // Kept apart from `order_mutex`, which may be held for as long as a store call hangs. Taking a
  // ticket needs only this one, so the coroutine asking for a write or delete is not blocked
  // behind the store.
  std::mutex sequence_mutex;
  // Tickets start at 1, so `last_delete_sequence` at 0 means that no delete has been asked for and
  // no write is superseded.
  std::uint64_t next_sequence = 0;
  std::uint64_t last_delete_sequence = 0;

  // With a write given 1 and a delete given 2, `last_delete_sequence` is 2 and the write is
  // dropped if it has not started. A write given 3 after that passes, since 2 is not greater than
  // 3.
  std::uint64_t ticket(bool is_delete) {
    std::lock_guard lock(sequence_mutex);
    std::uint64_t sequence = ++next_sequence;
    if (is_delete) last_delete_sequence = sequence;
    return sequence;
  }
  bool superseded_by_delete(std::uint64_t sequence) {
    std::lock_guard lock(sequence_mutex);
    return last_delete_sequence > sequence;
  }
};

namespace {

// The outcome of a store call on the pool, handed to the waiting coroutine.
template <class T>
struct StoreCall {
  // Guards `result`, which a pool thread fills while the waiting coroutine's check may be reading
  // it.
  std::mutex mutex;
  std::optional<base::Result<T>> result;
  std::shared_ptr<base::Notify> notify = std::make_shared<base::Notify>();

  void finish(base::Result<T> value) {
    {
      // The result is stored before the notification, so a woken waiter finds it. The lock is
      // released first, because the waiter's check takes the same mutex.
      std::lock_guard lock(mutex);
      result.emplace(std::move(value));
    }
    notify->notify_all();
  }
};

template <class T, class F>
void post_store_call(std::shared_ptr<StoreCall<T>> call, F work);

// A read takes no ticket and does not hold `order_mutex`, so it is not ordered against writes and
// deletes and may run beside them.
void post_get(std::shared_ptr<StoreCall<std::optional<SecretText>>> call,
              std::shared_ptr<TokenStore> store, std::string account) {
  post_store_call(std::move(call), [store = std::move(store), account = std::move(account)] {
    return store->get_refresh_token(account);
  });
}

template <class Queue>
void post_set(std::shared_ptr<StoreCall<void>> call, std::shared_ptr<TokenStore> store,
              std::shared_ptr<Queue> queue, std::uint64_t sequence, std::string account,
              std::string token) {
  // The token travels in a `SecretText`, so its characters are zeroed when the task is destroyed,
  // even if the write is dropped or throws.
  post_store_call(
      std::move(call),
      [store = std::move(store), queue = std::move(queue), sequence, account = std::move(account),
       token = SecretText(std::move(token))]() -> base::Result<void> {
        std::lock_guard order(queue->order_mutex);
        // Checked only once `order_mutex` is held, since a delete may be asked for while this task
        // waits for it. A delete asked for after the check has to wait for the mutex and then
        // removes what this write stored. A dropped write reports success.
        if (queue->superseded_by_delete(sequence)) return {};
        return store->set_refresh_token(account, token.view());
      });
}

// A delete holds the same mutex as a write, so a write already inside the store finishes first and
// the delete then removes its token. There is no check for being superseded.
template <class Queue>
void post_delete(std::shared_ptr<StoreCall<void>> call, std::shared_ptr<TokenStore> store,
                 std::shared_ptr<Queue> queue, std::string account) {
  post_store_call(std::move(call),
                  [store = std::move(store), queue = std::move(queue),
                   account = std::move(account)]() -> base::Result<void> {
                    std::lock_guard order(queue->order_mutex);
                    return store->delete_refresh_token(account);
                  });
}

template <class T, class F>
void post_store_call(std::shared_ptr<StoreCall<T>> call, F work) {
  base::post_to_blocking_pool([call = std::move(call), work = std::move(work)]() mutable {
    // Whatever the work throws becomes a result. Otherwise the waiting coroutine would hear
    // nothing, and report a timeout in place of the real failure.
    try {
      call->finish(work());
    } catch (const std::exception& failure) {
      call->finish(
          base::Error::internal(std::string("Token store task failed: ") + failure.what()));
    } catch (...) {
      call->finish(base::Error::internal("Token store task failed: task panicked"));
    }
  });
}

template <class T>
std::function<bool()> ready_check(std::shared_ptr<StoreCall<T>> call) {
  // The check owns a share of the call record, so it can be run for as long as the wait keeps it.
  return [call = std::move(call)] {
    std::lock_guard lock(call->mutex);
    return call->result.has_value();
  };
}

// A timeout ends only the wait: the pool task is not cancelled and may still change the store
// later. It then finishes into a record nobody reads, which is why the record, the store and the
// queue are held by shared pointers. An error from here therefore does not prove that the store is
// unchanged.
template <class T>
boost::asio::awaitable<base::Result<T>> await_store_call(std::shared_ptr<StoreCall<T>> call,
                                                         std::chrono::milliseconds timeout,
                                                         std::string_view timeout_message) {
  bool finished = co_await detail::wait_until(call->notify, ready_check(call), timeout);
  if (!finished) co_return base::Error::io(std::string(timeout_message));
  std::lock_guard lock(call->mutex);
  // The result is moved out, so a call record can be awaited only once. It is certain to be
  // present, because the wait reports success only when the check has seen it and nothing resets
  // it.
  co_return std::move(*call->result);
}

}  // namespace

namespace detail {

boost::asio::awaitable<HttpClient> pick_client(std::shared_ptr<const QuendrialAuthService> service,
                                               std::string url, ClientChoice choice) {
  // The task holds a share of the service, so the service outlives the choice made on the pool
  // thread. Both branches yield an `HttpClient` by value: the shared one, which `client_for`
  // returns by reference, is copied.
  auto task = [service = std::move(service), url = std::move(url), choice] {
    return choice == ClientChoice::fresh ? service->fresh_client_for(url)
                                         : service->client_for(url);
  };
  return base::blocking(std::move(task));
}

boost::asio::awaitable<base::Result<vault::QuendrialAuthConfig>> save_config_on_pool(
    vault::VaultManager& vault, vault::QuendrialAuthConfig config) {
  // The configuration moves into the task but the vault is captured by reference, so the caller
  // must keep it alive until the awaited save ends. `save_config` passes the service's own member.
  auto task = [&vault, config = std::move(config)]() mutable {
    return vault::set_quendrial_auth(vault, std::move(config));
  };
  return base::blocking(std::move(task));
}

// The body must already be form-encoded, as `logout` does with `base::form_urlencode`; nothing is
// escaped here.
HttpRequest form_post(std::string url, std::string body) {
  return HttpRequest{.method = "POST",
                     .url = std::move(url),
                     .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                     .body = std::move(body),
                     .sensitive_body = true,
                     .max_body_bytes = kProviderAnswerMaxBytes};
}

}  // namespace detail

// A missing or blank body is answered before the parser sees it, because blank text is not valid
// JSON. {"revoke": false} turns off revocation and leaves `browser_logout` on. A body that cannot
// be read is an error, not a logout with defaults.
base::Result<LogoutRequest> logout_request_from_body(std::optional<std::string_view> body) {
  if (!body || base::trim_white_space(*body).empty()) return LogoutRequest{};
  auto request = base::json::read_json<LogoutRequest>(*body);
  if (!request) return base::Error::invalid(request.error().message());
  return *request;
}

QuendrialAuthService::QuendrialAuthService(vault::VaultManager& vault,
                                           std::shared_ptr<TokenStore> token_store,
                                           std::shared_ptr<BrowserOpener> browser_opener,
                                           BindCallbackListener bind_callback_listener)
    : vault_(vault.clone()),
      token_store_(std::move(token_store)),
      browser_opener_(std::move(browser_opener)),
      bind_callback_listener_(std::move(bind_callback_listener)),
      http_(build_http_client(std::nullopt, kClientTimeout)
                .with_egress_service(std::string(kLoginEgressService))),
      direct_(build_client_inner(std::nullopt, kClientTimeout, ProxyUse::none)
                  .with_egress_service(std::string(kLoginEgressService))),
      store_queue_(std::make_shared<StoreQueue>()) {}

// Wires in the system's keyring and browser; `with_dependencies` takes other implementations of
// the two.
std::shared_ptr<QuendrialAuthService> QuendrialAuthService::create(
    vault::VaultManager& vault, BindCallbackListener bind_callback_listener) {
  return with_dependencies(vault, std::make_shared<OsKeyringStore>(),
                           std::make_shared<SystemBrowserOpener>(),
                           std::move(bind_callback_listener));
}

std::shared_ptr<QuendrialAuthService> QuendrialAuthService::with_dependencies(
    vault::VaultManager& vault, std::shared_ptr<TokenStore> token_store,
    std::shared_ptr<BrowserOpener> browser_opener, BindCallbackListener bind_callback_listener) {
  // The service has to be owned by a `shared_ptr` from the start, since `send_with_retry` and
  // `logout` call `shared_from_this`.
  return std::shared_ptr<QuendrialAuthService>(new QuendrialAuthService(
      vault, std::move(token_store), std::move(browser_opener), std::move(bind_callback_listener)));
}

// A dead proxy setting sends every URL through the direct client; otherwise only loopback URLs go
// there. The reference is to a member and is valid only while the service lives. Because the proxy
// probe can block, coroutines come here through `detail::pick_client`.
const HttpClient& QuendrialAuthService::client_for(std::string_view url) const {
  if (proxy_env_is_dead()) return direct_;
  return is_loopback_url(url) ? direct_ : http_;
}

// Decides between direct and proxied as `client_for` does, but builds a new client on each call,
// so a retry does not reuse the client that has just failed. A change to one rule belongs in both.
// The egress tag has to be set again, since it belongs to the client.
HttpClient QuendrialAuthService::fresh_client_for(std::string_view url) const {
  if (proxy_env_is_dead() || is_loopback_url(url)) {
    return build_client_inner(std::string(kFreshUserAgent), kClientTimeout, ProxyUse::none)
        .with_egress_service(std::string(kLoginEgressService));
  }
  return build_http_client(std::string(kFreshUserAgent), kClientTimeout)
      .with_egress_service(std::string(kLoginEgressService));
}

// `url` only steers the choice of client; the request itself is made by `build`, so both must mean
// the same address. The share of the service held by the attempt function keeps it alive through
// all waits.
boost::asio::awaitable<HttpResult> QuendrialAuthService::send_with_retry(std::string url,
                                                                         RequestBuilder build) {
  std::vector<std::chrono::milliseconds> waits(kRetryWaits.begin(), kRetryWaits.end());
  auto result = co_await retry_transient_async<HttpResponse, HttpError>(
      std::move(waits), is_transient_http_failure(),
      attempt_through(shared_from_this(), url, build), log_retry());
  co_return result;
}

// An error means that the store failed or gave no answer in time, while an empty optional means
// that it holds no token. `status` and `logout` carry on in both cases as if there were none.
boost::asio::awaitable<base::Result<std::optional<SecretText>>>
QuendrialAuthService::store_get_refresh_token(std::string account) {
  auto call = std::make_shared<StoreCall<std::optional<SecretText>>>();
  post_get(call, token_store_, std::move(account));
  auto result = co_await await_store_call(call, store_timeout_,
                                          "Timed out reading refresh token from token store");
  co_return result;
}

boost::asio::awaitable<base::Result<void>> QuendrialAuthService::store_set_refresh_token(
    std::string account, std::string token) {
  auto call = std::make_shared<StoreCall<void>>();
  // Drawn before the task is posted, so a write's age is set by when it was asked for and not by
  // when a pool thread picks it up.
  std::uint64_t sequence = store_queue_->ticket(false);
  post_set(call, token_store_, store_queue_, sequence, std::move(account), std::move(token));
  auto result = co_await await_store_call(call, store_timeout_,
                                          "Timed out writing refresh token to token store");
  co_return result;
}

boost::asio::awaitable<base::Result<void>> QuendrialAuthService::store_delete_refresh_token(
    std::string account) {
  auto call = std::make_shared<StoreCall<void>>();
  // Recorded before the delete is posted: from here on older writes that have not passed their
  // check are dropped, even if the delete itself runs later. Its own number is not needed.
  store_queue_->ticket(true);
  post_delete(call, token_store_, store_queue_, std::move(account));
  auto result = co_await await_store_call(call, store_timeout_,
                                          "Timed out deleting refresh token from token store");
  co_return result;
}

boost::asio::awaitable<base::Result<vault::QuendrialAuthConfig>> QuendrialAuthService::save_config(
    vault::QuendrialAuthConfig config) {
  // An exception from the save becomes an error value, so a caller such as `logout` has only the
  // result to check.
  try {
    auto saved = co_await detail::save_config_on_pool(vault_, std::move(config));
    co_return saved;
  } catch (const std::exception& failure) {
    co_return base::Error::internal(std::string("task failed: ") + failure.what());
  }
}

// The caller holds the runtime lock. A token must last more than 60 seconds beyond now: at
// 1,000,000 ms an expiry of 1,060,000 is refused and 1,060,001 accepted. A token with no known
// expiry is never usable. The saturating sum cannot wrap to a small number that would make an old
// token look good.
bool QuendrialAuthService::access_token_usable_locked() const {
  if (!runtime_.access_token || !runtime_.access_token_expires_at_ms) return false;
  return *runtime_.access_token_expires_at_ms >
         base::saturating_add<std::uint64_t>(now_unix_ms(), 60'000);
}

boost::asio::awaitable<QuendrialSessionStatusDto> QuendrialAuthService::status() {
  vault::QuendrialAuthConfig config = vault::get_quendrial_auth(vault_);
  // The store is asked before the runtime lock is taken, so a slow keyring does not hold up others
  // who need the sign-in state. A failed read is reported as no refresh token, not as an error.
  auto stored = co_await store_get_refresh_token(token_account_key(config));
  bool has_refresh_token = stored && stored->has_value();
  if (stored) stored->reset();  // wiped at once: only its presence counts

  QuendrialSessionStatusDto dto;
  bool has_access_token = false;
  {
    auto guard = co_await runtime_lock_.read();
    has_access_token = runtime_.access_token.has_value();
    dto.user = runtime_.profile;
    dto.login_in_progress = runtime_.login_in_progress;
    dto.needs_reauth = runtime_.needs_reauth;
    dto.pending_auth_url = runtime_.pending_auth_url;
    dto.last_error = runtime_.last_error;
    dto.access_token_expires_at_ms = runtime_.access_token_expires_at_ms;
  }
  // The profile lives in memory only, so after a restart a linked account is shown from the saved
  // subject and e-mail address. `sub` may be empty when only the address was saved.
  if (!dto.user && config.connected &&
      (!config.subject_id.empty() || !config.account_email.empty())) {
    QuendrialUserProfile user;
    user.sub = config.subject_id;
    if (!config.account_email.empty()) user.email = config.account_email;
    dto.user = std::move(user);
  }
  // The access token counts by its presence, not its expiry. Without one, a linked account needs a
  // stored refresh token as well.
  dto.authenticated = has_access_token || (config.connected && has_refresh_token);
  dto.connected = config.connected;
  dto.issuer_url = config.issuer_url;
  dto.client_id = config.client_id;
  dto.scopes = config.scopes;
  dto.org_id = config.org_id;
  dto.fixed_redirect_port = config.fixed_redirect_port;
  dto.allow_insecure_http_issuer = config.allow_insecure_http_issuer;
  dto.custom_endpoints = config.custom_endpoints;
  dto.has_refresh_token = has_refresh_token;
  dto.storage_backend = std::string(token_store_->backend_name());
  co_return dto;
}

boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>> QuendrialAuthService::logout(
    LogoutRequest options) {
  // Held to the end, so whoever else takes this lock waits for the whole logout. The closing
  // `status` call takes only the runtime lock, which is free again by then.
  auto refresh_guard = co_await refresh_lock_.lock();
  vault::QuendrialAuthConfig config = vault::get_quendrial_auth(vault_);
  std::string account = token_account_key(config);
  auto stored = co_await store_get_refresh_token(account);
  std::optional<SecretText> refresh_token;
  // If the token cannot be read, the logout goes on without revoking it; the delete below is still
  // tried.
  if (stored && stored->has_value()) refresh_token = std::move(**stored);

  std::optional<SecretText> id_token;
  std::optional<std::string> sign_in_browser;
  {
    // Copied out under a short read lock, so the lock is not held during the network calls.
    auto guard = co_await runtime_lock_.read();
    id_token = runtime_.id_token;
    sign_in_browser = runtime_.sign_in_browser;
  }

  if (options.revoke || options.browser_logout) {
    auto endpoints = co_await discover_endpoints(config);
    // When the endpoints cannot be resolved, the provider's side is skipped and the local sign-out
    // still goes ahead.
    if (endpoints) {
      if (options.revoke && refresh_token && endpoints->revocation_endpoint) {
        std::string body = base::form_urlencode(
            {{"token", refresh_token->reveal()},
             {"token_type_hint", "refresh_token"},
             {"client_id", std::string(base::trim_white_space(config.client_id))}});
        HttpRequest request = detail::form_post(*endpoints->revocation_endpoint, std::move(body));
        // Sent once, without `send_with_retry`, so an unreachable provider does not add the retry
        // waits to the logout.
        HttpClient client = co_await detail::pick_client(shared_from_this(), request.url,
                                                         detail::ClientChoice::shared);
        auto revoked = co_await client.send(std::move(request));
        (void)revoked;  // best effort: the answer and any failure are ignored
      }
      if (options.browser_logout && endpoints->end_session_endpoint) {
        std::optional<std::string> hint;
        if (id_token) hint = id_token->reveal();
        auto url = build_end_session_url(*endpoints->end_session_endpoint, hint);
        // The hint is a plain string copy of the ID token that no `SecretText` would wipe, so it
        // is zeroed by hand once the address is built.
        if (hint) crypto::secure_zero(*hint);
        // The page's address carries the ID token: the browser goes there only where a call of
        // this service may go (not to a public host in the local-only mode).
        // It opens in the browser the sign-in was opened in, where the provider keeps its
        // session; after a sign-in whose address the user copied by hand, in the desktop's
        // default browser.
        if (sign_in_browser == kCopyOnlyBrowser) sign_in_browser.reset();
        if (url && process_egress_guard()->check(kLoginEgressService, *url)) {
          (void)browser_opener_->open_with_browser(*url, sign_in_browser);
        }
      }
    }
  }
  refresh_token.reset();
  id_token.reset();

  auto deleted = co_await store_delete_refresh_token(account);
  // Stops before the state in memory and the saved configuration are touched: the session still
  // shows as signed in, and the logout can be asked for again.
  if (!deleted) co_return std::move(deleted).error();

  {
    auto guard = co_await runtime_lock_.write();
    // Wakes a sign-in that is still waiting, so it does not go on after the logout.
    if (runtime_.login_cancel) {
      runtime_.login_cancel->send(std::monostate{});
      runtime_.login_cancel.reset();
    }
    runtime_.access_token.reset();
    runtime_.id_token.reset();
    runtime_.access_token_expires_at_ms.reset();
    runtime_.profile.reset();
    runtime_.login_in_progress = false;
    runtime_.pending_auth_url.reset();
    runtime_.sign_in_browser.reset();
    runtime_.needs_reauth = false;
    runtime_.last_error.reset();
  }

  // Only the link and the subject are cleared; issuer, client and the other settings stay for the
  // next sign-in. `status` builds a user from saved data only when `connected` is set, so a
  // remaining e-mail address is not shown.
  vault::QuendrialAuthConfig unlinked = config;
  unlinked.connected = false;
  unlinked.subject_id.clear();
  auto saved = co_await save_config(std::move(unlinked));
  // By now the token and the state in memory are gone, so a failed save leaves only the stored
  // configuration still marked as connected.
  if (!saved) co_return std::move(saved).error();
  auto dto = co_await status();
  co_return dto;
}

}  // namespace varmello::auth
