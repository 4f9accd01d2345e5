// The login service against a real OpenID Connect provider on loopback (oidc-provider run by
// node), with a cookie-keeping HTTP client as the browser.

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "auth/login_helpers.h"
#include "auth/service_test_support.h"
#include "base/eventually_test_support.h"
#include "base/url.h"
#include "testing/oidc_provider.h"
#include "testing/test_browser.h"

namespace varmello::auth {
namespace {

using base::testing::eventually;
using varmello::testing::OidcProvider;
using varmello::testing::TestBrowser;

// Drives the login service end to end against one provider process shared by the whole suite, with
// a new token store and service for each test. A typical test starts a sign-in, lets `browser_`
// follow the authorization URL to the loopback page, and then checks the status, the stored token,
// the URLs that `opener_` was given and the provider's request counters. Those counters carry on
// from test to test, so they are compared with a value read beforehand. Without a provider each
// test is skipped and names the reason.
class ProviderTest : public testing::ServiceTest {
 protected:
  // The static pointer owns the provider from here until TearDownTestSuite() deletes it. If the
  // start fails the pointer is null, and SetUp() reports `skip_reason_`.
  static void SetUpTestSuite() { provider_ = OidcProvider::start(skip_reason_).release(); }
  static void TearDownTestSuite() {
    delete provider_;
    provider_ = nullptr;
  }

  void SetUp() override {
    if (!provider_) GTEST_SKIP() << "no OpenID Connect provider: " << skip_reason_;
    store_ = std::make_shared<MemoryTokenStore>();
    service_ = make_service(store_);
    // The configuration has to be saved before any sign-in, because a start without a client ID is
    // refused.
    auto saved =
        run(service_->update_config(config_for(provider_->issuer(), OidcProvider::kClientId)));
    ASSERT_TRUE(saved) << saved.error();
  }

  // Built from the same configuration that SetUp() saves; a different issuer or client ID could
  // lead to another key and make stored_token() look in the wrong place.
  std::string account() const {
    return token_account_key(config_for(provider_->issuer(), OidcProvider::kClientId));
  }
  // A store error and a missing token both give nullopt, so a test that expects "no token" cannot
  // tell them apart.
  std::optional<std::string> stored_token() {
    auto token = store_->get_refresh_token(account());
    if (!token || !token->has_value()) return std::nullopt;
    return (*token)->reveal();
  }

  // Starts a sign-in and lets the browser walk it to the loopback page.
  varmello::testing::BrowserVisit sign_in(std::optional<std::string> hint = std::nullopt) {
    auto started = run(service_->start_login_with_options(hint, std::nullopt));
    // EXPECT instead of ASSERT, because GoogleTest's ASSERT macros work only in functions
    // returning void. After a failed start the caller gets an empty visit.
    EXPECT_TRUE(started) << started.error();
    if (!started) return {};
    return browser_.visit(started->auth_url);
  }

  // Sends the refresh grant straight to the provider (as an attacker holding the token would).
  unsigned raw_refresh(const std::string& refresh_token, std::string* body = nullptr) {
    // Bypasses the service, so its stored token and status stay as they are and only the
    // provider's view of the token is tested.
    auto client = build_client_inner(std::nullopt, std::chrono::seconds(10), ProxyUse::none);
    auto answer = client.send_blocking(
        {.method = "POST",
         .url = provider_->issuer() + "/token",
         .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
         .body = base::form_urlencode({{"grant_type", "refresh_token"},
                                       {"refresh_token", refresh_token},
                                       {"client_id", OidcProvider::kClientId}})});
    // 0 is no HTTP status, so a request that got no answer cannot pass for the 400 the tests
    // expect.
    if (!answer) return 0;
    if (body) *body = answer->body;
    return answer->status;
  }

  static OidcProvider* provider_;
  static std::string skip_reason_;
  std::shared_ptr<MemoryTokenStore> store_;
  std::shared_ptr<QuendrialAuthService> service_;
  TestBrowser browser_;
};

OidcProvider* ProviderTest::provider_ = nullptr;
std::string ProviderTest::skip_reason_;

// The full path: page, status, saved configuration and authorization URL are checked after a
// single sign-in.
TEST_F(ProviderTest, BrowserSignInEndsSignedInWithTheUserinfoMergedIntoTheProfile) {
  auto visit = sign_in();
  EXPECT_EQ(visit.failure, "");
  EXPECT_EQ(visit.status, 200);
  // The browser ended on the loopback address with a code, so the page checked next came from the
  // service's listener and not from the provider.
  EXPECT_TRUE(visit.final_url.find("/callback?code=") != std::string::npos) << visit.final_url;
  EXPECT_NE(visit.body.find("Done, you are signed in!"), std::string::npos) << visit.body;
  EXPECT_NE(visit.body.find("Signed in as user-1@example.com."), std::string::npos);

  // Can be read at once, without polling: the page names the user only after the waiting task has
  // finished the exchange.
  auto status = run(service_->status());
  EXPECT_TRUE(status.authenticated);
  EXPECT_TRUE(status.connected);
  EXPECT_FALSE(status.login_in_progress);
  EXPECT_EQ(status.pending_auth_url, std::nullopt);
  EXPECT_TRUE(status.has_refresh_token);
  EXPECT_EQ(status.storage_backend, "In-Memory Test Store");
  ASSERT_TRUE(status.user);
  EXPECT_EQ(status.user->sub, "user-1");
  // The ID token carries only "sub"; name and e-mail come from the user-information answer.
  EXPECT_EQ(status.user->email, "user-1@example.com");
  EXPECT_EQ(status.user->name, "Test user-1");
  EXPECT_EQ(status.user->email_verified, true);
  ASSERT_TRUE(status.access_token_expires_at_ms);
  // 3,000,000 ms are 50 minutes, so the access token must be valid for longer than that from now.
  EXPECT_GT(*status.access_token_expires_at_ms, now_unix_ms() + 3'000'000);

  // The sign-in is also written to the vault's configuration, not just kept in the service's
  // memory.
  auto config = vault::get_quendrial_auth(*vault_);
  EXPECT_TRUE(config.connected);
  EXPECT_EQ(config.subject_id, "user-1");
  EXPECT_EQ(config.account_email, "user-1@example.com");

  // The opener was asked for exactly the authorization URL, with PKCE S256 and the loopback
  // redirect.
  auto opened = opener_->opened();
  ASSERT_EQ(opened.size(), 1u);
  auto url = base::parse_url(opened[0]);
  ASSERT_TRUE(url);
  std::map<std::string, std::string> query;
  for (auto& [key, value] : url->query_pairs()) query[key] = value;
  EXPECT_EQ(query["response_type"], "code");
  EXPECT_EQ(query["code_challenge_method"], "S256");
  // A SHA-256 digest of 32 bytes makes 43 base64url characters without padding; the state and the
  // nonce are 24 random bytes each, which make 32.
  EXPECT_EQ(query["code_challenge"].size(), 43u);
  EXPECT_EQ(query["state"].size(), 32u);
  EXPECT_EQ(query["nonce"].size(), 32u);
  EXPECT_EQ(query["scope"], "openid profile email offline_access");
  EXPECT_TRUE(query["redirect_uri"].starts_with("http://127.0.0.1:"));

  // A second request to the callback finds the session already handled.
  auto again = browser_.visit(visit.final_url);
  EXPECT_NE(again.body.find("Session already processed"), std::string::npos);
}

// Follows one grant through a rotation, the reuse of the old token and the sign-out that this
// forces on the service.
TEST_F(ProviderTest, RefreshRotatesTheTokenAndAReusedTokenEndsInInvalidGrant) {
  sign_in();
  auto first = stored_token();
  ASSERT_TRUE(first);

  auto refreshed = run(service_->refresh_session(RefreshMode::force));
  ASSERT_TRUE(refreshed) << refreshed.error();
  auto second = stored_token();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);  // rotated and stored

  // Reusing the former token is refused, and the provider revokes the whole grant for it.
  std::string body;
  EXPECT_EQ(raw_refresh(*first, &body), 400u);
  EXPECT_NE(body.find("invalid_grant"), std::string::npos);

  // The service holds the newer token, which it has never misused, yet the refresh fails because
  // the reuse above cost the whole grant. This must lead to a new sign-in rather than look like a
  // passing error.
  auto refused = run(service_->refresh_session(RefreshMode::force));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("invalid_grant: ")) << refused.error();
  auto status = run(service_->status());
  EXPECT_TRUE(status.needs_reauth);
  EXPECT_FALSE(status.authenticated);
  EXPECT_FALSE(status.connected);
  EXPECT_EQ(status.last_error, refused.error().message());
  // The refused token is removed from the store as well, so it is not tried again.
  EXPECT_EQ(stored_token(), std::nullopt);
  ASSERT_TRUE(status.user);  // the profile stays for the sign-in screen
  EXPECT_EQ(status.user->sub, "user-1");

  // With the token gone, the message shows that the call stops at the empty store and does not
  // repeat the provider's "invalid_grant".
  auto token = run(service_->ensure_access_token());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message(), "No refresh token stored in OS keyring; login required");
}

TEST_F(ProviderTest, TenConcurrentCallersCauseOneTokenRequest) {
  sign_in();
  // A service that starts with nothing in memory, as after a restart: every caller needs a
  // refresh.
  auto restarted = make_service(store_);
  // Read after the sign-in, whose code exchange is a token request too, so that only the callers'
  // requests are counted.
  int before = provider_->count("token");
  using namespace boost::asio::experimental::awaitable_operators;
  std::vector<std::future<std::optional<base::Result<SecretText>>>> callers;
  for (int i = 0; i < 10; ++i) {
    // All ten are spawned before the first result is collected, so they can overlap; waiting for
    // each in turn would let the first one fill the cache for the rest.
    callers.push_back(boost::asio::co_spawn(
        context_, testing::wrapped(restarted->ensure_access_token()), boost::asio::use_future));
  }
  std::set<std::string> tokens;
  for (auto& caller : callers) {
    auto token = *caller.get();
    ASSERT_TRUE(token) << token.error();
    tokens.insert(token->reveal());
  }
  // One distinct token and one more request show together that the callers shared a refresh. Equal
  // tokens alone would not prove that only one request was sent.
  EXPECT_EQ(tokens.size(), 1u);
  EXPECT_EQ(provider_->count("token"), before + 1);
}

// A token signed with a key missing from the cached set must cause a fetch of the set, but only
// one.
TEST_F(ProviderTest, KeyRotationCausesExactlyOneKeySetRefetch) {
  sign_in();
  // The sign-in before this has already loaded the key set, so the baseline includes that fetch
  // and the rotation makes the cached copy outdated.
  int fetched = provider_->count("jwks");
  provider_->rotate_signing_key();
  auto refreshed = run(service_->refresh_session(RefreshMode::force));
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_EQ(provider_->count("jwks"), fetched + 1);
  // The new set is cached: the next refresh verifies without fetching.
  ASSERT_TRUE(run(service_->refresh_session(RefreshMode::force)));
  EXPECT_EQ(provider_->count("jwks"), fetched + 1);
}

// A request without a body must mean the full sign-out: token revoked, local session cleared and
// the provider's page opened.
TEST_F(ProviderTest, LogoutRevokesAtTheProviderByDefault) {
  sign_in();
  // Kept before the logout, which empties the store, so that the token can be tried at the
  // provider afterwards.
  auto token = stored_token();
  ASSERT_TRUE(token);
  int revocations = provider_->count("revocation");
  auto options = logout_request_from_body(std::nullopt);  // a logout route without a body
  ASSERT_TRUE(options);
  auto status = run(service_->logout(*options));
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->authenticated);
  EXPECT_FALSE(status->connected);
  EXPECT_FALSE(status->has_refresh_token);
  EXPECT_EQ(status->user, std::nullopt);
  EXPECT_EQ(provider_->count("revocation"), revocations + 1);
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_EQ(raw_refresh(*token), 400u);  // revoked at the provider
  // The provider's sign-out page is opened too.
  ASSERT_EQ(opener_->opened().size(), 2u);
  EXPECT_TRUE(opener_->opened()[1].starts_with(provider_->issuer() + "/session/end?"));
}

// A sign-out as the page asks for it ({"revoke": true}) ends the provider's session too: the
// provider names its end-session page in its discovery document, the service opens it with the
// ID token as hint (RP-initiated logout) in the browser the sign-in was opened in, where the
// provider's session lives, and the provider, reached there by the browser, accepts the hint and
// asks to confirm the sign-out. Asked not to, it opens nothing.
TEST_F(ProviderTest, ASignOutEndsTheProvidersSessionInTheBrowser) {
  const int discovered = provider_->count("discovery");
  auto config = vault::get_quendrial_auth(*vault_);
  auto endpoints = run(service_->discover_endpoints(config));
  ASSERT_TRUE(endpoints) << endpoints.error();
  ASSERT_EQ(endpoints->end_session_endpoint, provider_->issuer() + "/session/end");
  EXPECT_GE(provider_->count("discovery"), discovered);

  // Names a browser, so that the check further down can tell whether the sign-out opens in the
  // same one.
  auto started = run(service_->start_login_with_options(std::nullopt, std::string("firefox")));
  ASSERT_TRUE(started) << started.error();
  browser_.visit(started->auth_url);
  ASSERT_TRUE(run(service_->status()).authenticated);
  auto options = logout_request_from_body(std::string(R"({"revoke":true})"));
  ASSERT_TRUE(options);
  auto status = run(service_->logout(*options));
  ASSERT_TRUE(status) << status.error();
  EXPECT_FALSE(status->authenticated);
  auto opened = opener_->opened();
  ASSERT_EQ(opened.size(), 2u);
  // A JWT starts with "ey", the base64url form of the opening `{"` of its JSON header, so this
  // shows that the hint holds a token without knowing its value.
  ASSERT_TRUE(opened[1].starts_with(provider_->issuer() + "/session/end?id_token_hint=ey"))
      << opened[1];
  EXPECT_EQ(opener_->browsers(), (std::vector<std::string>{"firefox", "firefox"}));

  // Read after the logout and before the visit: the test's browser has to open the recorded URL
  // itself, so the one further request comes from that visit.
  const int ended = provider_->count("end_session");
  auto page = browser_.visit(opened[1]);
  EXPECT_EQ(page.failure, "");
  EXPECT_EQ(page.status, 200) << page.body;
  EXPECT_NE(page.body.find("logout"), std::string::npos) << page.body;
  EXPECT_EQ(provider_->count("end_session"), ended + 1);

  sign_in();
  // The sign-in just above added the third opened URL. With `browser_logout` off the logout must
  // not add a fourth, although the token is still revoked.
  auto kept = run(service_->logout(LogoutRequest{.revoke = true, .browser_logout = false}));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(opener_->opened().size(), 3u);  // the second sign-in's page only
}

// The opposite combination: the browser page is opened even though no revocation is asked for, so
// the two options work independently.
TEST_F(ProviderTest, BrowserLogoutOpensTheEndSessionUrlWithTheIdTokenHint) {
  sign_in();
  auto status = run(service_->logout(LogoutRequest{.revoke = false, .browser_logout = true}));
  ASSERT_TRUE(status) << status.error();
  auto opened = opener_->opened();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[1].starts_with(provider_->issuer() + "/session/end?id_token_hint=ey"))
      << opened[1];
}

TEST_F(ProviderTest, PastedCallbackCompletesTheSignIn) {
  auto started = run(service_->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(started) << started.error();
  // The walk stops at the redirect instead of requesting it. If the browser loaded the loopback
  // page, the listener would take the callback first and the paste would be refused.
  auto walk = browser_.visit(started->auth_url, [&](const std::string& url) {
    return url.starts_with(started->redirect_uri);
  });
  ASSERT_TRUE(walk.stopped_at) << walk.failure;
  // Only the query, as a user may copy it.
  std::string query = walk.stopped_at->substr(walk.stopped_at->find('?'));
  auto status = run(service_->complete_manual_callback(query));
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->authenticated);
  EXPECT_EQ(status->user->sub, "user-1");
  // The loopback page now finds the slot taken.
  auto late = browser_.visit(*walk.stopped_at);
  EXPECT_NE(late.body.find("Session already processed"), std::string::npos);

  // The same text again is refused because no sign-in is in progress any more; that check comes
  // before the one for a used slot, hence this message.
  auto nothing_pending = run(service_->complete_manual_callback(query));
  ASSERT_FALSE(nothing_pending);
  EXPECT_EQ(nothing_pending.error().message(),
            "No Quendrial ID login is currently in progress. Start login first.");
}

// A pasted callback is handed to the waiting task before its state is compared, so a wrong one
// ends the attempt. On the loopback page a wrong state is turned away and the sign-in goes on.
TEST_F(ProviderTest, PastedCallbackWithAnotherStateFailsTheSignIn) {
  auto started = run(service_->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(started);
  // Also covers the form without the leading "?", which is completed to a full callback URL first.
  auto result = run(service_->complete_manual_callback("code=abc&state=forged"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "OAuth state mismatch (CSRF check rejected callback)");
  EXPECT_FALSE(run(service_->status()).login_in_progress);
}

// Takes three attempts through the ways a pending one can go: shown again, replaced by a newer
// one, completed, and cancelled.
TEST_F(ProviderTest, ReuseSupersedeAndCancel) {
  auto first = run(service_->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(first);
  // A hint of blanks counts as none, so the pending attempt is offered again with the same URL and
  // port.
  auto reused = run(service_->start_login_with_options(std::string("  "), std::nullopt));
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->auth_url, first->auth_url);
  EXPECT_EQ(reused->redirect_uri, first->redirect_uri);

  // A login hint starts afresh and supersedes the pending attempt.
  auto second = run(service_->start_login_with_options(std::string("user-2"), std::nullopt));
  ASSERT_TRUE(second);
  // The first listener is still bound when the second one is set up, so the two must have
  // different ports.
  EXPECT_NE(second->redirect_uri, first->redirect_uri);
  EXPECT_NE(second->auth_url.find("login_hint=user-2"), std::string::npos);
  // The superseded listener stops; the newer attempt stays pending and untouched.
  std::uint16_t first_port = static_cast<std::uint16_t>(
      std::stoi(first->redirect_uri.substr(17, first->redirect_uri.rfind('/') - 17)));
  // Repeats the visit until the connection fails, since the old task stops its listener only after
  // the grace period. The visits carry no state, so they are turned away and complete nothing.
  EXPECT_TRUE(eventually([&] { return !browser_.visit(first->redirect_uri).failure.empty(); },
                         std::chrono::seconds(10)))
      << first_port;
  auto pending = run(service_->status());
  // The first attempt has been cancelled by now, but its failure must not show up here: it belongs
  // to an older slot than the one installed.
  EXPECT_TRUE(pending.login_in_progress);
  EXPECT_EQ(pending.pending_auth_url, second->auth_url);
  EXPECT_EQ(pending.last_error, std::nullopt);

  auto visit = browser_.visit(second->auth_url);
  EXPECT_NE(visit.body.find("Signed in as user-2@example.com."), std::string::npos) << visit.body;
  EXPECT_EQ(run(service_->status()).user->sub, "user-2");

  auto third = run(service_->start_login_with_options(std::string("user-3"), std::nullopt));
  ASSERT_TRUE(third);
  run_void(service_->cancel_login());
  // Polled, because cancel_login() returns before the waiting task has recorded the failure.
  EXPECT_TRUE(eventually([&] {
    return run(service_->status()).last_error ==
           std::optional<std::string>("Login cancelled by user");
  }));
  EXPECT_FALSE(run(service_->status()).login_in_progress);
  EXPECT_TRUE(eventually([&] { return !browser_.visit(third->redirect_uri).failure.empty(); },
                         std::chrono::seconds(10)));
}

// A request without the right state must neither end the attempt nor use up its single callback.
// The missing state and the guessed one are both tried.
TEST_F(ProviderTest, AForgedErrorCallbackWithoutTheStateDoesNotEndTheSignIn) {
  auto started = run(service_->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(started);
  auto forged = browser_.visit(started->redirect_uri + "?error=access_denied");
  EXPECT_NE(forged.body.find("Invalid state parameter"), std::string::npos);
  auto forged_state = browser_.visit(started->redirect_uri + "?error=access_denied&state=guess");
  EXPECT_NE(forged_state.body.find("Invalid state parameter"), std::string::npos);
  EXPECT_TRUE(run(service_->status()).login_in_progress);

  // The real callback still goes through after both forged ones, which shows that the sender was
  // left in the slot.
  auto visit = browser_.visit(started->auth_url);
  EXPECT_NE(visit.body.find("Done, you are signed in!"), std::string::npos) << visit.body;
}

TEST_F(ProviderTest, ProviderErrorWithTheRightStateEndsTheSignIn) {
  auto started = run(service_->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(started);
  // The state is known only from the authorization URL, so it is read from there, as a provider
  // would do to send it back.
  auto url = base::parse_url(started->auth_url);
  std::string state;
  for (auto& [key, value] : url->query_pairs()) {
    if (key == "state") state = value;
  }
  auto denied = browser_.visit(started->redirect_uri + "?error=access_denied&state=" + state);
  EXPECT_NE(denied.body.find("Error: access_denied."), std::string::npos) << denied.body;
  // The error page is returned without waiting for the task, so the recorded failure may appear a
  // moment later than the page. The text after the colon is the default, as no error_description
  // was sent.
  EXPECT_TRUE(eventually([&] {
    return run(service_->status()).last_error ==
           std::optional<std::string>("access_denied: Authentication cancelled or denied");
  }));
}

}  // namespace
}  // namespace varmello::auth
