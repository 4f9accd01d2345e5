#pragma once
// QuendrialAuthService: the one object through which the local service signs the user in to the
// maker's identity service (OpenID Connect authorization code flow with PKCE), verifies ID
// tokens, keeps the refresh token in the token store and hands out access tokens.
//
//   auto auth = QuendrialAuthService::with_dependencies(
//       vault, std::make_shared<MemoryTokenStore>(), std::make_shared<SystemBrowserOpener>(),
//       bind_callback_listener);     // the loopback "/callback" server the service provides
//   auto started = co_await auth->start_login_with_options(std::nullopt, std::nullopt);
//   auto token = co_await auth->ensure_access_token();   // refreshes when due
//
// Operations are coroutines; they may run on any executor. Lock order: the refresh lock before
// the runtime state; the key-set cache never together with another lock. No lock is held across
// a network call, a token-store call or a settings save, except the refresh lock, which a
// refresh, a logout and a settings change hold for their whole run.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/browser_opener.h"
#include "auth/callback_listener.h"
#include "auth/http_client.h"
#include "auth/jwt.h"
#include "auth/records.h"
#include "auth/runtime_state.h"
#include "auth/secret_text.h"
#include "auth/token_store.h"
#include "base/async.h"
#include "base/result.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::auth {

// Builds and sends one request with the client it is given (called anew for every attempt).
using RequestBuilder = std::function<boost::asio::awaitable<HttpResult>(const HttpClient&)>;

enum class RefreshMode { if_needed, force };

// The options of a logout read from a route's body; no body, or an empty one, means the
// defaults (revocation at the provider on, browser logout on).
base::Result<LogoutRequest> logout_request_from_body(std::optional<std::string_view> body);

class QuendrialAuthService : public std::enable_shared_from_this<QuendrialAuthService> {
 public:
  // The desktop service: the secret service as token store, the system browser. A browser
  // sign-in's redirect comes back to a listener `bind_callback_listener` binds.
  static std::shared_ptr<QuendrialAuthService> create(vault::VaultManager& vault,
                                                      BindCallbackListener bind_callback_listener);
  static std::shared_ptr<QuendrialAuthService> with_dependencies(
      vault::VaultManager& vault, std::shared_ptr<TokenStore> token_store,
      std::shared_ptr<BrowserOpener> browser_opener, BindCallbackListener bind_callback_listener);

  QuendrialAuthService(const QuendrialAuthService&) = delete;
  QuendrialAuthService& operator=(const QuendrialAuthService&) = delete;

  // --- clients -----------------------------------------------------------------------------
  // The proxy-free client for loopback hosts or when the environment's proxy is dead, else the
  // shared one. May probe a loopback proxy (up to 300 ms per address): off the async threads.
  const HttpClient& client_for(std::string_view url) const;
  // A new client with the User-Agent "Quendrial-Auth/2.7", proxy-free under the same rule.
  HttpClient fresh_client_for(std::string_view url) const;
  // The first answer, whatever its status, or the failure that ended the retries (transient
  // failures are retried after 350, 700, 1200 and 2000 ms, each through a fresh client).
  boost::asio::awaitable<HttpResult> send_with_retry(std::string url, RequestBuilder build);

  // --- settings and discovery ----------------------------------------------------------------
  boost::asio::awaitable<base::Result<vault::QuendrialAuthConfig>> update_config(
      vault::QuendrialAuthConfig config);
  boost::asio::awaitable<base::Result<ResolvedEndpoints>> discover_endpoints(
      vault::QuendrialAuthConfig config);

  // --- key set and ID tokens -----------------------------------------------------------------
  boost::asio::awaitable<base::Result<jwt::JwkSet>> get_jwks(std::string jwks_uri,
                                                             RefreshMode mode);
  boost::asio::awaitable<base::Result<jwt::IdTokenClaims>> verify_id_token_with_refresh(
      std::string id_token, std::string jwks_uri, std::string issuer, std::string client_id,
      std::optional<std::string> nonce);

  // --- token store (blocking pool, 5 s time-out) ---------------------------------------------
  boost::asio::awaitable<base::Result<std::optional<SecretText>>> store_get_refresh_token(
      std::string account);
  boost::asio::awaitable<base::Result<void>> store_set_refresh_token(std::string account,
                                                                     std::string token);
  boost::asio::awaitable<base::Result<void>> store_delete_refresh_token(std::string account);

  // --- browser sign-in -----------------------------------------------------------------------
  boost::asio::awaitable<base::Result<LoginStartResponse>> start_login_with_options(
      std::optional<std::string> login_hint, std::optional<std::string> browser_id);
  boost::asio::awaitable<base::Result<std::string>> reopen_pending_login(
      std::optional<std::string> browser_id);
  boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>> complete_manual_callback(
      std::string callback_url);
  boost::asio::awaitable<void> cancel_login();
  // For the service's stop: a sign-in waiting for the browser ends as a cancel ends it ("Login
  // cancelled by user"), every loopback listener closes at once (without the grace that lets a
  // browser still get its page) and later starts are refused. Returns once every sign-in's
  // waiting task has ended and its listener has stopped.
  boost::asio::awaitable<void> close();

  // --- code exchange, profile, refresh -------------------------------------------------------
  boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>> complete_authorization_code(
      std::string code, std::string redirect_uri, std::string code_verifier, std::string nonce,
      vault::QuendrialAuthConfig config, ResolvedEndpoints endpoints,
      std::shared_ptr<CallbackSlot> attempt_slot);
  boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>> fetch_userinfo();
  boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>> refresh_session(RefreshMode mode);
  boost::asio::awaitable<base::Result<SecretText>> ensure_access_token();
  boost::asio::awaitable<base::Result<SecretText>> access_token();

  // --- status and logout ---------------------------------------------------------------------
  boost::asio::awaitable<QuendrialSessionStatusDto> status();
  boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>> logout(LogoutRequest options);

  std::string_view storage_backend() const { return token_store_->backend_name(); }

  // The answer of the loopback "/callback" route (used by the listener; tests call it too).
  struct CallbackPage {
    bool ok = false;
    std::string title;
    std::string message;
  };

  // For tests: how long store calls may take (5 s in the program).
  void set_store_timeout_for_testing(std::chrono::milliseconds timeout) {
    store_timeout_ = timeout;
  }

 private:
  QuendrialAuthService(vault::VaultManager& vault, std::shared_ptr<TokenStore> token_store,
                       std::shared_ptr<BrowserOpener> browser_opener,
                       BindCallbackListener bind_callback_listener);

  struct StoreQueue;
  struct LoginAttempt;
  friend boost::asio::awaitable<void> run_callback_listener(
      std::shared_ptr<QuendrialAuthService> service, std::shared_ptr<LoginAttempt> attempt);

  boost::asio::awaitable<void> run_login_attempt(std::shared_ptr<LoginAttempt> attempt);
  void end_login_attempt(const std::shared_ptr<LoginAttempt>& attempt);
  boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>> refresh_locked(RefreshMode mode);
  boost::asio::awaitable<void> record_login_failure(std::shared_ptr<CallbackSlot> slot,
                                                    std::string failure);
  boost::asio::awaitable<base::Result<vault::QuendrialAuthConfig>> save_config(
      vault::QuendrialAuthConfig config);
  boost::asio::awaitable<std::optional<QuendrialUserProfile>> read_userinfo(
      std::string endpoint, std::string access_token);
  bool access_token_usable_locked() const;

  // A clone of the service's vault (it shares the connection and keys): the caller's object
  // may move.
  vault::VaultManager vault_;
  std::chrono::milliseconds store_timeout_{5'000};
  std::shared_ptr<TokenStore> token_store_;
  std::shared_ptr<BrowserOpener> browser_opener_;
  BindCallbackListener bind_callback_listener_;
  HttpClient http_;
  HttpClient direct_;
  base::AsyncMutex refresh_lock_;
  base::AsyncRwLock runtime_lock_;
  AuthRuntimeState runtime_;
  // The browser sign-ins whose waiting task has not ended, and whether close() has run.
  std::mutex attempts_mutex_;
  std::vector<std::shared_ptr<LoginAttempt>> attempts_;
  bool closed_ = false;
  base::AsyncRwLock jwks_lock_;
  std::map<std::string, jwt::JwkSet> jwks_cache_;
  std::shared_ptr<StoreQueue> store_queue_;
};

}  // namespace varmello::auth
