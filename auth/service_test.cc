// The login service against stand-ins for the provider's endpoints (plain loopback servers),
// for what the real provider cannot be made to do: slow or failing answers, chosen documents.

#include "auth/service.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "auth/login_helpers.h"
#include "auth/service_internal.h"
#include "auth/service_test_support.h"
#include "auth/stub_provider_test_support.h"
#include "auth/test_signing_keys.h"
#include "base/eventually_test_support.h"
#include "base/page_language_test_support.h"
#include "base/url.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"

namespace varmello::auth {
namespace {

using base::testing::eventually;
using daemon::http::Request;
using daemon::http::Response;

using testing::StubProvider;
using testing::StubServiceTest;

// One service and one stub serve the whole table, and each row only swaps the discovery answer.
// The rows that resolve also show the clean-up of a document: outer spaces and the issuer's final
// slash go, and an empty or absent optional endpoint becomes nullopt.
TEST_F(StubServiceTest, DiscoveryChecksTheDocument) {
  auto service = make_service();
  const std::string issuer = stub_.issuer();
  // Starts from a full document and applies the row's changes: a null value removes the key, any
  // other value replaces it. document({{"issuer", nullptr}}) therefore serves a document without
  // an issuer, and document({}) serves it unchanged.
  auto document = [&](nlohmann::json changes) {
    // The base values are untidy on purpose: a slash after the issuer, spaces around the token
    // endpoint, an empty end_session_endpoint. The row "complete" thus covers the tidying without
    // a row of its own.
    nlohmann::json doc = {{"issuer", issuer + "/"},
                          {"authorization_endpoint", issuer + "/auth"},
                          {"token_endpoint", "  " + issuer + "/token  "},
                          {"userinfo_endpoint", issuer + "/me"},
                          {"jwks_uri", issuer + "/jwks"},
                          {"end_session_endpoint", ""},
                          {"grant_types_supported", {"authorization_code"}}};
    for (auto& [key, value] : changes.items()) {
      // Null marks removal here, so a row cannot serve a key whose value is a literal JSON null.
      if (value.is_null()) {
        doc.erase(key);
      } else {
        doc[key] = value;
      }
    }
    return doc.dump();
  };
  struct Case {
    std::string name;
    unsigned status;
    std::string body;
    // Compared with the whole message, so a change of wording in the service has to be made here
    // too.
    std::string failure;  // "" when it resolves
  };
  // A document may leave out its issuer, but one that names another is refused. A token endpoint
  // of blanks counts as missing, and a value of the wrong type reads like broken JSON. The last
  // row appends only spaces to a valid document, so its length alone makes it fail, and the
  // message is that of a failed fetch.
  const std::vector<Case> cases = {
      {"complete", 200, document({}), ""},
      {"without issuer", 200, document({{"issuer", nullptr}}), ""},
      {"other issuer", 200, document({{"issuer", "http://127.0.0.1:1"}}),
       "OIDC discovery issuer mismatch: expected '" + issuer + "', got 'http://127.0.0.1:1'"},
      {"no token endpoint", 200, document({{"token_endpoint", "   "}}),
       "OIDC discovery missing 'token_endpoint'"},
      {"plain http userinfo elsewhere", 200,
       document({{"userinfo_endpoint", "http://example.com/me"}}),
       "Refusing non-HTTPS userinfo_endpoint endpoint: http://example.com/me"},
      {"error status", 503, "down", "OIDC discovery failed (503 Service Unavailable): down"},
      {"not JSON", 200, "<html>", "Invalid OIDC discovery JSON"},
      {"a key twice", 200, R"({"issuer":"a","issuer":"b"})", "Invalid OIDC discovery JSON"},
      {"a number", 200, document({{"jwks_uri", 5}}), "Invalid OIDC discovery JSON"},
      // A provider that keeps writing is not read into memory.
      {"longer than an answer is read", 200,
       document({}) + std::string(detail::kProviderAnswerMaxBytes, ' '),
       "Failed to fetch OIDC discovery from " + issuer + "/.well-known/openid-configuration"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    stub_.answer("/.well-known/openid-configuration", test_case.status, test_case.body);
    // The stub's count runs on across the rows, so each row compares with the count just before
    // its own call.
    int before = stub_.count("/.well-known/openid-configuration");
    auto resolved = run(service->discover_endpoints(config_for(issuer, "desktop")));
    EXPECT_EQ(stub_.count("/.well-known/openid-configuration"), before + 1);  // never retried
    if (test_case.failure.empty()) {
      ASSERT_TRUE(resolved) << resolved.error();
      // The document says issuer + "/", yet the resolved issuer has no slash. The row without an
      // issuer ends with the same value, which can then only come from the settings.
      EXPECT_EQ(resolved->issuer, issuer);
      EXPECT_EQ(resolved->token_endpoint, issuer + "/token");
      EXPECT_EQ(resolved->userinfo_endpoint, issuer + "/me");
      // The document holds this key with an empty text; callers see an absent endpoint, not an
      // empty URL.
      EXPECT_EQ(resolved->end_session_endpoint, std::nullopt);
      EXPECT_EQ(resolved->revocation_endpoint, std::nullopt);
    } else {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().message(), test_case.failure);
    }
  }
}

TEST_F(StubServiceTest, FixedEndpointsWinAndSkipTheIssuerCheck) {
  auto service = make_service();
  stub_.answer("/.well-known/openid-configuration", 200,
               nlohmann::json{{"issuer", "https://elsewhere.example"},
                              {"authorization_endpoint", stub_.issuer() + "/auth"},
                              {"token_endpoint", stub_.issuer() + "/token"},
                              {"jwks_uri", stub_.issuer() + "/jwks"},
                              {"revocation_endpoint", stub_.issuer() + "/revoke"}}
                   .dump());
  auto all_fixed = run(service->discover_endpoints(fixed_config()));
  ASSERT_TRUE(all_fixed) << all_fixed.error();
  EXPECT_EQ(stub_.count("/.well-known/openid-configuration"), 0);
  EXPECT_EQ(all_fixed->revocation_endpoint, std::nullopt);  // only from the fixed settings

  auto config = config_for(stub_.issuer(), "desktop");
  // Only the token endpoint is really fixed. A jwks_uri of blanks counts as not set, so the
  // document's value has to win for it further down.
  config.custom_endpoints = vault::OidcEndpointsOverride{
      .token_endpoint = stub_.issuer() + "/fixed-token", .jwks_uri = "   "};
  auto partly = run(service->discover_endpoints(config));
  ASSERT_TRUE(partly) << partly.error();
  // The first call made no request, so this one is the partly fixed call's own.
  EXPECT_EQ(stub_.count("/.well-known/openid-configuration"), 1);
  EXPECT_EQ(partly->token_endpoint, stub_.issuer() + "/fixed-token");
  EXPECT_EQ(partly->jwks_uri, stub_.issuer() + "/jwks");
  // The settings leave this endpoint open, so here it does come from the document.
  EXPECT_EQ(partly->revocation_endpoint, stub_.issuer() + "/revoke");
}

// The pauses between attempts are 350, 700, 1200 and 2000 ms, so four retries take at least 4250
// ms in all. Only a connection that fails is tried again; an answer with an error status is final,
// as the 503 row of the discovery test shows.
TEST_F(StubServiceTest, RefusedConnectionsAreRetriedFourTimes) {
  auto service = make_service();
  // Nothing listens on this port, so each attempt fails at once and the measured time is almost
  // wholly the pauses.
  std::string issuer =
      "http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port());
  // The steady clock does not jump when the system time is set, which would spoil the measured
  // wait.
  auto started = std::chrono::steady_clock::now();
  auto resolved = run(service->discover_endpoints(config_for(issuer, "desktop")));
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message(),
            "Failed to fetch OIDC discovery from " + issuer + "/.well-known/openid-configuration");
  // The outer message names only the document's address; the transport error is kept as the cause.
  // The assertion stops the test before the next line would read through a null pointer.
  ASSERT_NE(resolved.error().cause(), nullptr);
  EXPECT_TRUE(resolved.error().cause()->message().starts_with("error sending request for url ("));
  // Only a lower bound is checked, so a slow machine cannot fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(350 + 700 + 1200 + 2000));
}

// Key sets served by the stand-in, and tokens signed with the test keys.
class KeySetTest : public StubServiceTest {
 protected:
  // Signs a token whose issuer and audience are the ones verify() expects. The kid picks the
  // signing key as well as the header's name for it, so a kid that was never served gives a
  // properly signed token with an unknown key. exp_offset counts seconds from now: 600 is ten
  // minutes ahead, 0 expires at this moment.
  std::string token_for(const std::string& kid, std::uint64_t exp_offset = 600,
                        const std::optional<std::string>& nonce = std::nullopt) {
    nlohmann::json claims = {{"iss", stub_.issuer()},
                             {"sub", "u"},
                             {"aud", "desktop"},
                             {"exp", now_unix_secs() + exp_offset}};
    // Without a nonce the claim is left out altogether, not sent empty.
    if (nonce) claims["nonce"] = *nonce;
    nlohmann::json header = {{"alg", "ES256"}, {"kid", kid}};
    return key(kid).sign("ES256", header.dump(), claims.dump());
  }
  // Makes the key for a kid on first use and returns the same one afterwards. serve() and
  // token_for() depend on this: a second key under the same kid would not match the published one.
  // The reference stays valid, as a std::map does not move its elements when others are added.
  const testing::SigningKey& key(const std::string& kid) {
    auto found = keys_.find(kid);
    if (found == keys_.end())
      found = keys_.emplace(kid, testing::SigningKey::generate("ES256")).first;
    return found->second;
  }
  // Replaces the whole published set, so serve({"b"}) after serve({"a"}) also withdraws "a", which
  // is how the tests play a rotation. With another status the body is still a proper key set, so
  // the status alone makes the fetch fail.
  void serve(std::vector<std::string> kids, unsigned status = 200) {
    nlohmann::json set = {{"keys", nlohmann::json::array()}};
    for (const auto& kid : kids) {
      // The key comes as the project's own JSON type, so it goes through text to get into the
      // nlohmann document.
      set["keys"].push_back(nlohmann::json::parse(base::json::to_json(key(kid).jwk(kid))));
    }
    stub_.answer("/jwks", status, set.dump());
  }
  // Checks a token against the stub's issuer and the audience "desktop", without a nonce. A call
  // that needs another expected value goes to the service directly.
  base::Result<jwt::IdTokenClaims> verify(std::shared_ptr<QuendrialAuthService> service,
                                          const std::string& token) {
    return run(service->verify_id_token_with_refresh(token, stub_.issuer() + "/jwks",
                                                     stub_.issuer(), "desktop", std::nullopt));
  }
  // Each test gets a fixture object of its own, so no key passes from one test to another.
  std::map<std::string, testing::SigningKey> keys_;
};

// Each step builds on the cache the last one left, so their order matters. The running count of
// key set requests is the real subject: 1 after the first token, 2 after the rotation, 3 after the
// unknown key, 4 after the failed fetch and 5 after the change of client.
TEST_F(KeySetTest, CachedSetsAreRefetchedOnceAfterARotation) {
  auto service = make_service();
  serve({"a"});
  ASSERT_TRUE(verify(service, token_for("a")));
  // A new token signed with the same key: its kid is in the cached set, so no request goes out.
  ASSERT_TRUE(verify(service, token_for("a")));
  EXPECT_EQ(stub_.count("/jwks"), 1);

  serve({"b"});  // the provider rotated
  // The cached set holds only "a". The missing kid causes one new fetch, which brings "b", and the
  // token is then checked against the new set.
  auto rotated = verify(service, token_for("b"));
  ASSERT_TRUE(rotated) << rotated.error();
  EXPECT_EQ(stub_.count("/jwks"), 2);
  ASSERT_TRUE(verify(service, token_for("b")));
  EXPECT_EQ(stub_.count("/jwks"), 2);

  // token_for makes this key, but it is never served. The service fetches once more, still finds
  // only "b" and gives up, naming the kid, instead of asking again and again.
  auto unknown = verify(service, token_for("c-never-published"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(),
            "ID token signing key 'c-never-published' not found in JWKS");
  EXPECT_EQ(stub_.count("/jwks"), 3);

  auto expired = verify(service, token_for("b", 0) /* exp = now */);
  EXPECT_TRUE(expired);  // within the leeway
  // The token is valid and its key is cached; only the issuer the caller expects differs from its
  // iss claim.
  auto long_expired = run(service->verify_id_token_with_refresh(
      token_for("b"), stub_.issuer() + "/jwks", "https://other.example", "desktop", std::nullopt));
  ASSERT_FALSE(long_expired);
  EXPECT_TRUE(long_expired.error().message().starts_with("ID token issuer mismatch"));
  EXPECT_EQ(stub_.count("/jwks"), 3);  // no fetch for a failure that is not a missing key

  serve({"d"}, 500);
  // "d" is not in the cache, so a fetch is needed, and its failure is reported instead of a
  // missing key.
  auto failed = verify(service, token_for("d"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "JWKS fetch failed (500 Internal Server Error)");
  // Had the failed fetch emptied or replaced the cache, this token would need a fifth request,
  // which would be answered with 500 as well.
  ASSERT_TRUE(verify(service, token_for("b")));  // the earlier set stayed cached
  EXPECT_EQ(stub_.count("/jwks"), 4);

  // Another client identifier empties the cache.
  ASSERT_TRUE(run(service->update_config(fixed_config("desktop"))));
  // The save before this one settles the client as "desktop", so this one is surely a change. "b"
  // was cached until now, yet the next check has to fetch it again.
  ASSERT_TRUE(run(service->update_config(fixed_config("desktop-2"))));
  serve({"b"});
  ASSERT_TRUE(verify(service, token_for("b")));
  EXPECT_EQ(stub_.count("/jwks"), 5);
}

// One store and one service run through all rows, so each row saves its link and its refresh token
// anew before it refreshes. An account other than the linked one is refused; with no link there is
// nothing to compare, and the token's subject is taken.
TEST_F(KeySetTest, ARefreshedIdTokenForAnotherAccountIsRefused) {
  auto store = std::make_shared<MemoryTokenStore>();
  auto service = make_service(store);
  auto config = fixed_config();
  ASSERT_TRUE(run(service->update_config(config)));
  serve({"k"});
  const nlohmann::json answer = {{"access_token", "at-other"},
                                 {"token_type", "Bearer"},
                                 {"expires_in", 600},
                                 {"refresh_token", "rt-rotated"},
                                 {"id_token", token_for("k")}};  // its subject is "u"
  stub_.answer("/token", 200, answer.dump());

  const struct {
    std::string linked_sub;
    bool refreshed;
  } cases[] = {{"someone-else", false}, {"u", true}, {"", true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.linked_sub);
    // An empty linked_sub stands for settings that no account has signed in to yet.
    config.connected = !test.linked_sub.empty();
    config.subject_id = test.linked_sub;
    // The provider stays the same from row to row, so this save keeps the connected flag and the
    // subject it is given.
    ASSERT_TRUE(run(service->update_config(config)));
    // Set again for each row, since an accepted refresh replaces "rt" with "rt-rotated".
    ASSERT_TRUE(store->set_refresh_token(token_account_key(config), "rt"));
    auto refreshed = run(service->refresh_session(RefreshMode::force));
    EXPECT_EQ(refreshed.has_value(), test.refreshed);
    if (!test.refreshed) {
      EXPECT_EQ(refreshed.error().message(),
                "ID token subject does not match the signed-in account");
      auto status = run(service->status());
      // The provider did send an access token, but a refused refresh must not leave it in the
      // session. This is the first row, so no earlier session could supply an expiry either.
      EXPECT_EQ(status.access_token_expires_at_ms, std::nullopt);
      EXPECT_EQ(status.user->sub, "someone-else");  // from the settings, not the token
    } else {
      EXPECT_EQ(refreshed->user->sub, "u");
    }
    // The refresh token rotated with another account's ID token is not kept.
    auto stored = store->get_refresh_token(token_account_key(config));
    // Two layers: the result says that the store could be read, the optional inside says that it
    // holds a token.
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ((*stored)->view(), test.refreshed ? "rt-rotated" : "rt");
  }
}

// When the exchange brings no refresh token, the stored one may stay only if it can belong to the
// account that just signed in. Otherwise the session of "u" would later be renewed with the token
// of "someone-else". Each row has a store and a service of its own, so nothing carries over.
TEST_F(KeySetTest, ASignInWithoutARefreshTokenDropsOnlyAnotherAccountsToken) {
  serve({"k"});
  // The exchange answers no refresh token; its ID token names the subject "u".
  ResolvedEndpoints endpoints{.issuer = stub_.issuer(),
                              .authorization_endpoint = stub_.issuer() + "/auth",
                              .token_endpoint = stub_.issuer() + "/token",
                              .jwks_uri = stub_.issuer() + "/jwks"};
  const struct {
    std::string former_sub;
    bool token_kept;
  } cases[] = {{"someone-else", false}, {"u", true}, {"", true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.former_sub);
    auto store = std::make_shared<MemoryTokenStore>();
    auto service = make_service(store);
    auto config = fixed_config();
    // This first save settles the provider. The linked settings saved next are then for the same
    // provider, and so their link is kept.
    ASSERT_TRUE(run(service->update_config(config)));
    // Saved again for the same provider, the settings keep the former account's link.
    config.connected = !test.former_sub.empty();
    config.subject_id = test.former_sub;
    ASSERT_TRUE(run(service->update_config(config)));
    // Placed after both saves, because a change of provider removes the stored token of the former
    // one.
    ASSERT_TRUE(store->set_refresh_token(token_account_key(config), "rt-former"));
    // There is no refresh_token in this answer, and the ID token carries the same nonce "n1" that
    // the exchange is given.
    const nlohmann::json answer = {{"access_token", "at-new"},
                                   {"token_type", "Bearer"},
                                   {"expires_in", 600},
                                   {"id_token", token_for("k", 600, "n1")}};
    stub_.answer("/token", 200, answer.dump());
    auto exchanged = run(service->complete_authorization_code(
        "c1", "http://127.0.0.1:1/callback", "verifier", "n1", config, endpoints, nullptr));
    ASSERT_TRUE(exchanged) << exchanged.error();
    // Unlike a refresh, a full sign-in may change the account: "u" is accepted even where the
    // settings named "someone-else".
    EXPECT_EQ(exchanged->user->sub, "u");
    auto stored = store->get_refresh_token(token_account_key(config));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->has_value(), test.token_kept);
    if (!test.token_kept) {
      // The next refresh asks for a sign-in instead of sending the former account's token.
      auto refreshed = run(service->refresh_session(RefreshMode::force));
      ASSERT_FALSE(refreshed);
      EXPECT_EQ(refreshed.error().message(),
                "No refresh token stored in OS keyring; login required");
      // The refresh stops before it sends anything, so the last body at the token endpoint is
      // still that of the code exchange.
      EXPECT_EQ(stub_.bodies("/token").back().find("rt-former"), std::string::npos);
    }
  }
}

// The subject in the UserInfo answer has to match the linked one before anything of the answer is
// kept. The token answer holds no ID token, so the settings are the only source of the expected
// subject.
TEST_F(StubServiceTest, UserInformationForAnotherAccountIsRefused) {
  auto store = std::make_shared<MemoryTokenStore>();
  auto config = fixed_config();
  config.custom_endpoints->userinfo_endpoint = stub_.issuer() + "/userinfo";
  const nlohmann::json tokens = {
      {"access_token", "at-1"}, {"token_type", "Bearer"}, {"expires_in", 600}};
  // A new service holds no access token, so fetch_userinfo first trades the stored refresh token
  // for "at-1".
  stub_.answer("/token", 200, tokens.dump());

  const struct {
    std::string linked_sub;
    std::string answered_sub;
    bool accepted;
  } cases[] = {{"u", "mallory", false}, {"u", "u", true}, {"", "fresh", true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.linked_sub + " / " + test.answered_sub);
    auto service = make_service(store);  // a fresh session: only the settings name the account
    config.connected = !test.linked_sub.empty();
    config.subject_id = test.linked_sub;
    config.account_email = "ada@example.com";
    // Written straight to the vault, and anew for each row, since an accepted answer changes the
    // stored subject.
    ASSERT_TRUE(vault::set_quendrial_auth(*vault_, config));
    ASSERT_TRUE(store->set_refresh_token(token_account_key(config), "rt"));
    // The address differs from the stored one, so a refused answer that was saved all the same
    // would show in account_email.
    const nlohmann::json user = {{"sub", test.answered_sub}, {"email", "eve@example.com"}};
    stub_.answer("/userinfo", 200, user.dump());

    auto read = run(service->fetch_userinfo());
    ASSERT_EQ(read.has_value(), test.accepted);
    const auto stored = vault::get_quendrial_auth(*vault_);
    if (test.accepted) {
      // For the row without a link, the answered subject "fresh" becomes the stored one; a later
      // answer will be measured against it.
      EXPECT_EQ(stored.subject_id, test.answered_sub);
      continue;
    }
    EXPECT_EQ(read.error().message(), "UserInfo subject does not match the signed-in account");
    // A refusal must leave both places alone: the saved settings here, and the user that the
    // status reports below.
    EXPECT_EQ(stored.subject_id, test.linked_sub);
    EXPECT_EQ(stored.account_email, "ada@example.com");
    auto status = run(service->status());
    ASSERT_TRUE(status.user);
    EXPECT_EQ(status.user->sub, test.linked_sub);
  }
}

// The steps share one store and one running count of token requests: none without a stored token,
// 1 after the error status, 3 after the refused and repeated grant.
TEST_F(StubServiceTest, RefreshErrorsAreReportedAndNotRetried) {
  auto store = std::make_shared<MemoryTokenStore>();
  auto service = make_service(store);
  auto config = fixed_config();
  ASSERT_TRUE(run(service->update_config(config)));
  std::string account = token_account_key(config);

  auto none = run(service->refresh_session(RefreshMode::force));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "No refresh token stored in OS keyring; login required");

  ASSERT_TRUE(store->set_refresh_token(account, "rt-1"));
  stub_.answer("/token", 500, "boom");
  auto failed = run(service->refresh_session(RefreshMode::force));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Token refresh failed (500 Internal Server Error): boom");
  // The 500 is final after a single request, unlike a connection that is refused.
  EXPECT_EQ(stub_.count("/token"), 1);
  EXPECT_EQ(run(service->status()).last_error, failed.error().message());

  // invalid_grant while the store already holds a newer token: the grant goes again with it.
  stub_.on("/token", [&](const std::string& body) {
    // Plays a second writer to the store. While the request with "rt-1" is under way, "rt-newer"
    // is stored, and only then is "rt-1" refused. The service has to read the store again to
    // notice that the refused token is no longer the current one.
    if (body.find("refresh_token=rt-1") != std::string::npos) {
      (void)store->set_refresh_token(account, "rt-newer");
      return StubProvider::Answer{400, R"({"error":"invalid_grant","error_description":""})"};
    }
    // This expires_in is the largest 64-bit value, so turning it into milliseconds and adding the
    // current time would overflow. A wrapped result could look like a token that has long expired.
    return StubProvider::Answer{
        200, R"({"access_token":"at-2","token_type":"Bearer","expires_in":18446744073709551615})"};
  });
  auto rotated = run(service->refresh_session(RefreshMode::force));
  ASSERT_TRUE(rotated) << rotated.error();
  auto bodies = stub_.bodies("/token");
  // The 500, the refused "rt-1" and the accepted "rt-newer" make three, so the repeated grant is
  // at index 2.
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[2], "grant_type=refresh_token&refresh_token=rt-newer&client_id=desktop");
  // expires_in so large that the expiry saturates: never refreshed by age.
  EXPECT_EQ(rotated->access_token_expires_at_ms, UINT64_MAX);
  // The access token is handed out from memory; the count below stays at 3.
  EXPECT_EQ(run(service->ensure_access_token())->reveal(), "at-2");
  EXPECT_EQ(stub_.count("/token"), 3);

  // A second invalid_grant ends in the refusal, with an empty description kept empty.
  stub_.answer("/token", 400, R"({"error":"invalid_grant","error_description":""})");
  auto refused = run(service->refresh_session(RefreshMode::force));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid_grant: ");
  // The refused token was still the stored one, so it is deleted, and the next refresh asks for a
  // sign-in instead of sending it again.
  EXPECT_FALSE(store->get_refresh_token(account)->has_value());
}

// The refresh is held open at the provider while the settings change. If the change did not wait,
// the late answer would put the former provider's access token into the new provider's session.
TEST_F(StubServiceTest, ASettingsChangeWaitsForARunningRefresh) {
  auto store = std::make_shared<MemoryTokenStore>();
  auto service = make_service(store);
  auto config = fixed_config();
  ASSERT_TRUE(run(service->update_config(config)));
  ASSERT_TRUE(store->set_refresh_token(token_account_key(config), "rt-old-provider"));
  stub_.on("/token", [](const std::string&) {
    // The delay of 800 ms is what keeps the refresh running while update_config is called.
    return StubProvider::Answer{200, R"({"access_token":"at-old-provider","expires_in":3600})",
                                std::chrono::milliseconds(800)};
  });
  auto refresh = boost::asio::co_spawn(
      context_, testing::wrapped(service->refresh_session(RefreshMode::force)),
      boost::asio::use_future);
  // Once the stub has counted the request, the refresh is surely under way; changing the settings
  // earlier could come before it and test nothing.
  ASSERT_TRUE(eventually([&] { return stub_.count("/token") == 1; }));
  auto changed = run(service->update_config(fixed_config("another-client")));
  ASSERT_TRUE(changed) << changed.error();
  // The refresh itself succeeded: the change waited for it and did not cancel it.
  ASSERT_TRUE(*refresh.get());
  // The refresh finished before the reset: the former provider's token is gone.
  auto status = run(service->status());
  EXPECT_FALSE(status.authenticated);
  EXPECT_EQ(status.access_token_expires_at_ms, std::nullopt);
  EXPECT_EQ(status.client_id, "another-client");
}

// A store whose writes wait until the test opens the gate.
class GatedStore final : public TokenStore {
 public:
  std::string_view backend_name() const override { return "gated"; }
  // Reads go straight through, so the test can look at the contents while a write hangs.
  base::Result<std::optional<SecretText>> get_refresh_token(std::string_view account) override {
    return inner_.get_refresh_token(account);
  }
  base::Result<void> set_refresh_token(std::string_view account, std::string_view token) override {
    // The wait gives the mutex up until open() is called, so open() and writes_waiting() can take
    // it while the write hangs.
    std::unique_lock lock(mutex_);
    // Set before the wait and never reset, so a true value proves that a write has entered the
    // store.
    writes_waiting_ = true;
    opened_.wait(lock, [&] { return open_; });
    auto written = inner_.set_refresh_token(account, token);
    // Counted after the inner write, so a count of 1 means that the token is really stored.
    ++writes_done_;
    return written;
  }
  // Deletes do not stop at the gate. Whether one runs before or after the hung write is thus up to
  // the service alone.
  base::Result<void> delete_refresh_token(std::string_view account) override {
    auto deleted = inner_.delete_refresh_token(account);
    ++deletes_done_;
    return deleted;
  }
  int writes_done() const { return writes_done_; }
  int deletes_done() const { return deletes_done_; }
  // The gate opens for good; later writes pass without waiting.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  bool writes_waiting() {
    std::lock_guard lock(mutex_);
    return writes_waiting_;
  }

 private:
  MemoryTokenStore inner_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  bool writes_waiting_ = false;
  // Atomic because the test reads the counters without the mutex, and deletes are counted without
  // it too.
  std::atomic<int> writes_done_{0};
  std::atomic<int> deletes_done_{0};
};

// A write that has timed out for its caller still runs and will land later. The service has to run
// the logout's delete behind it; a delete that overtook the write would leave "rt-late" in the
// store after the logout.
TEST_F(StubServiceTest, ALateTokenWriteDoesNotOutliveALogout) {
  auto store = std::make_shared<GatedStore>();
  auto service = make_service(store);
  // Shortens the wait for the store, so that the timeout below comes after 300 ms.
  service->set_store_timeout_for_testing(std::chrono::milliseconds(300));
  // The settings stay untouched, so this is the same key under which the logout deletes.
  std::string account = token_account_key(vault::get_quendrial_auth(*vault_));

  auto written = run(service->store_set_refresh_token(account, "rt-late"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Timed out writing refresh token to token store");
  // Shows that the write is hanging inside the store and was not merely given up before it began.
  ASSERT_TRUE(store->writes_waiting());

  // The logout asks for the delete while the write still hangs (and may itself time out
  // waiting behind it).
  auto logged_out = run(service->logout(LogoutRequest{.revoke = false}));
  (void)logged_out;
  store->open();  // the hung write lands now
  // Both have to be done before the store is read. Looking after the write alone could find the
  // token just before its delete.
  ASSERT_TRUE(eventually([&] { return store->writes_done() == 1 && store->deletes_done() == 1; }));
  EXPECT_FALSE(store->get_refresh_token(account)->has_value());
  // The service's own access to the store works again as well, so the hung write has not blocked
  // it for good.
  auto again = run(service->store_get_refresh_token(account));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
}

// No endpoint is asked here: the status is put together from the vault and the store. The settings
// hold a subject and an address but no name, so the name stays nullopt, and without an access
// token there is no expiry.
TEST_F(StubServiceTest, StatusFromTheSettingsBeforeTheFirstRefresh) {
  auto store = std::make_shared<MemoryTokenStore>();
  auto service = make_service(store);
  auto config = vault::get_quendrial_auth(*vault_);
  config.connected = true;
  config.subject_id = "sub-7";
  config.account_email = "ada@example.com";
  ASSERT_TRUE(vault::set_quendrial_auth(*vault_, config));
  ASSERT_TRUE(store->set_refresh_token(token_account_key(config), "rt"));
  auto status = run(service->status());
  EXPECT_TRUE(status.authenticated);
  EXPECT_TRUE(status.has_refresh_token);
  ASSERT_TRUE(status.user);
  EXPECT_EQ(status.user->sub, "sub-7");
  EXPECT_EQ(status.user->email, "ada@example.com");
  EXPECT_EQ(status.user->name, std::nullopt);
  EXPECT_EQ(status.access_token_expires_at_ms, std::nullopt);

  // With the connected flag set, a missing subject still gives a user, with an empty sub, and not
  // no user at all.
  config.subject_id.clear();
  ASSERT_TRUE(vault::set_quendrial_auth(*vault_, config));
  status = run(service->status());
  ASSERT_TRUE(status.user);
  EXPECT_EQ(status.user->sub, "");
  // The settings still say connected, but without a refresh token the status no longer counts as
  // signed in.
  ASSERT_TRUE(store->delete_refresh_token(token_account_key(config)));
  EXPECT_FALSE(run(service->status()).authenticated);
}

// A save keeps the account link only if issuer and client are still the same, compared after
// tidying. The steps build on one another: default scopes, a respelled issuer, another client,
// then no client.
TEST_F(StubServiceTest, UpdateConfigKeepsTheSessionForTheSameProvider) {
  auto service = make_service();
  auto config = fixed_config();
  // Blank scopes are replaced by the default list.
  config.scopes = "   ";
  auto saved = run(service->update_config(config));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->scopes, "openid profile email offline_access");

  auto same = fixed_config();
  // Outer spaces and a final slash do not make another provider, so the link set below survives.
  // What is saved loses the spaces but keeps the slash.
  same.issuer_url = "  " + stub_.issuer() + "/ ";
  same.connected = true;
  same.subject_id = "kept";
  // Only the ends are trimmed; the two spaces between the scopes stay.
  same.scopes = "  openid  email ";
  saved = run(service->update_config(same));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->connected);
  EXPECT_EQ(saved->subject_id, "kept");
  EXPECT_EQ(saved->scopes, "openid  email");
  EXPECT_EQ(saved->issuer_url, stub_.issuer() + "/");

  // Copies the linked settings and changes the client alone, so the lost link can only come from
  // that.
  auto other = same;
  other.client_id = "other";
  saved = run(service->update_config(other));
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->connected);
  EXPECT_EQ(saved->subject_id, "");

  // A blank counts as empty after trimming, so this save is refused.
  auto empty_client = fixed_config(" ");
  auto refused = run(service->update_config(empty_client));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Client ID cannot be empty");
}

TEST_F(StubServiceTest, AProviderChangeDropsTheFormerAccountsRefreshToken) {
  auto store = std::make_shared<MemoryTokenStore>();
  auto service = make_service(store);
  const nlohmann::json tokens = {
      {"access_token", "at-1"}, {"token_type", "Bearer"}, {"expires_in", 600}};
  // The provider would accept any refresh token, so one left behind would make the last refresh
  // succeed instead of passing unnoticed.
  stub_.answer("/token", 200, tokens.dump());
  auto first = fixed_config("desktop");
  first.connected = true;
  first.subject_id = "u";
  ASSERT_TRUE(run(service->update_config(first)));
  ASSERT_TRUE(store->set_refresh_token(token_account_key(first), "rt-first"));

  // Another client, a sign-out there, then the first provider again.
  ASSERT_TRUE(run(service->update_config(fixed_config("desktop-2"))));
  // Gone with the change of provider itself. The logout that follows runs under "desktop-2", so it
  // could not be relied on to remove the token of "desktop".
  EXPECT_FALSE(store->get_refresh_token(token_account_key(first))->has_value());
  ASSERT_TRUE(run(service->logout(LogoutRequest{.revoke = false})));
  ASSERT_TRUE(run(service->update_config(fixed_config("desktop"))));

  auto refreshed = run(service->refresh_session(RefreshMode::if_needed));
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().message(), "No refresh token stored in OS keyring; login required");
  // With no token in the store, the refresh ends before a request is made.
  EXPECT_EQ(stub_.count("/token"), 0);
  EXPECT_FALSE(run(service->status()).authenticated);
}

// Returns the first value under the key, or "" when the URL has no such key. The URL has to parse,
// since the result is used without a check.
std::string query_value(const std::string& url, const std::string& key) {
  auto parsed = base::parse_url(url);
  for (auto& [name, value] : parsed->query_pairs()) {
    if (name == key) return value;
  }
  return "";
}

// Walks one sign-in through its callback server: requests that must not end it, reopening the
// browser, and a redirect that does end it. A second sign-in then covers the empty code.
TEST_F(StubServiceTest, TheLoopbackCallbackRoute) {
  auto service = make_service();
  ASSERT_TRUE(run(service->update_config(fixed_config())));
  auto started = run(service->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->browser_warning, std::nullopt);
  EXPECT_TRUE(started->auth_url.starts_with(stub_.issuer() +
                                            "/auth?response_type=code&client_id=desktop&"));
  std::string callback = started->redirect_uri;
  // Cuts the last path segment off the redirect address, which leaves scheme, host and port for
  // requests to other paths.
  std::string base_url = callback.substr(0, callback.rfind('/'));
  // The attempt's state is known only from its sign-in address; a redirect has to bring it back to
  // be accepted.
  std::string state = query_value(started->auth_url, "state");
  // No proxy, so that the requests reach the loopback port directly.
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(30), ProxyUse::none);

  EXPECT_EQ(client.send_blocking({.url = base_url + "/other"})->status, 404u);
  EXPECT_EQ(client.send_blocking({.method = "POST", .url = callback})->status, 405u);
  // Two codes are refused even with the right state, as it would be unclear which one to exchange.
  EXPECT_EQ(client.send_blocking({.url = callback + "?code=a&code=b&state=" + state})->status,
            400u);
  EXPECT_TRUE(run(service->status()).login_in_progress);  // still waiting for a proper callback

  auto reopened = run(service->reopen_pending_login(std::nullopt));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*reopened, started->auth_url);
  // One opening from the start and one from the reopening, both with the same address.
  EXPECT_EQ(opener_->opened().size(), 2u);

  // The code exchange fails: the page says why, and so does the status.
  stub_.answer("/token", 400, R"({"error":"invalid_grant","error_description":"bad code"})");
  auto page = client.send_blocking({.url = callback + "?code=c1&state=" + state});
  ASSERT_TRUE(page);
  // The page is served with 200 although the sign-in failed; the reason is in its text, not in the
  // status code.
  EXPECT_EQ(page->status, 200u);
  EXPECT_EQ(page->header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("The token exchange could not be completed: invalid_grant: bad code"),
            std::string::npos)
      << page->body;
  auto status = run(service->status());
  EXPECT_FALSE(status.login_in_progress);
  EXPECT_EQ(status.last_error, "invalid_grant: bad code");
  // The failed exchange used the attempt up, so there is no address left to reopen.
  auto none = run(service->reopen_pending_login(std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "No pending login URL active");

  // A fresh attempt: an empty code is a missing one.
  auto second = run(service->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(second);
  // The state is right here, so the empty code ends this attempt; with a wrong state it would go
  // on waiting.
  auto empty = client.send_blocking(
      {.url = second->redirect_uri + "?code=&state=" + query_value(second->auth_url, "state")});
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->body.find("Missing authorization code"), std::string::npos);
  // Polled, so the test does not depend on the status being set by the time the page arrives.
  EXPECT_TRUE(eventually([&] {
    return run(service->status()).last_error ==
           std::optional<std::string>("Missing authorization code in callback");
  }));
}

// The result page reads in the language the browser asks for first, English when it asks for
// none of the page's languages.
TEST_F(StubServiceTest, TheResultPageAnswersInTheBrowsersLanguage) {
  // All rows share one sign-in, because a wrong state gets a page without ending the attempt. The
  // last check confirms that it is still waiting.
  auto service = make_service();
  ASSERT_TRUE(run(service->update_config(fixed_config())));
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(30), ProxyUse::none);
  auto started = run(service->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(started) << started.error();
  const struct {
    std::string accept_language;
    std::string lang;
    std::string title;
    std::string message;
  } cases[] = {
      {"en-GB,en;q=0.9", "en", "Invalid state parameter",
       "The security check rejected the answer. Try again from the app."},
      {"de-DE,de;q=0.9,en;q=0.5", "de", "Ungültiger state-Parameter",
       "Die Sicherheitsprüfung hat die Antwort abgelehnt. Versuche es in der App erneut."},
      {"hu-HU,hu;q=0.9,en;q=0.8", "hu", "Érvénytelen state paraméter",
       "A biztonsági ellenőrzés elutasította a választ. Próbáld újra az alkalmazásból."},
      {"", "en", "Invalid state parameter",
       "The security check rejected the answer. Try again from the app."},
  };
  for (const auto& [accept_language, lang, title, message] : cases) {
    SCOPED_TRACE(accept_language);
    HttpRequest request{.url = started->redirect_uri + "?code=c1&state=guess"};
    // The row with an empty text sends no header at all, which is not the same as sending an empty
    // one.
    if (!accept_language.empty()) request.headers.push_back({"Accept-Language", accept_language});
    auto page = client.send_blocking(request);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200u);
    EXPECT_NE(page->body.find("<html lang=\"" + lang + "\">"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("<h1>" + title + "</h1>"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("<p>" + message + "</p>"), std::string::npos) << page->body;
  }
  EXPECT_TRUE(run(service->status()).login_in_progress);
}

// Every page language has the whole of the result pages: no text of one language's page is left
// as another language writes it.
TEST_F(StubServiceTest, EachLanguagesResultPagesReadWhollyInThatLanguage) {
  auto service = make_service();
  ASSERT_TRUE(run(service->update_config(fixed_config())));
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(30), ProxyUse::none);
  // The tags vary in form: with a region, with a script, as a weighted list and bare. "de-CH" has
  // to lead to "de", and "sr-Latn" to "sr".
  const std::pair<std::string, std::string> languages[] = {
      {"en-US", "en"}, {"hu-HU", "hu"},       {"de-CH", "de"},   {"es-ES", "es"},
      {"ro-RO", "ro"}, {"sk,cs;q=0.5", "sk"}, {"sr-Latn", "sr"}, {"tr", "tr"},
  };
  // The pages are collected by language and compared only after the loop, when every language's
  // text is there.
  std::map<std::string, std::string> refused;
  std::map<std::string, std::string> provider_error;
  for (const auto& [accept_language, lang] : languages) {
    SCOPED_TRACE(accept_language);
    // A sign-in of its own for each language: the provider's refusal ends it.
    auto started = run(service->start_login_with_options(std::nullopt, std::nullopt));
    ASSERT_TRUE(started) << started.error();
    const std::string state = query_value(started->auth_url, "state");
    // This request has to come first: the wrong state leaves the attempt waiting, while the
    // provider's error after it ends the attempt.
    auto guess = client.send_blocking({.url = started->redirect_uri + "?code=c1&state=guess",
                                       .headers = {{"Accept-Language", accept_language}}});
    ASSERT_TRUE(guess);
    EXPECT_NE(guess->body.find("<html lang=\"" + lang + "\">"), std::string::npos);
    refused[lang] = guess->body;
    auto denied =
        client.send_blocking({.url = started->redirect_uri + "?error=access_denied&state=" + state,
                              .headers = {{"Accept-Language", accept_language}}});
    ASSERT_TRUE(denied);
    EXPECT_NE(denied->body.find("access_denied"), std::string::npos) << denied->body;
    provider_error[lang] = denied->body;
    // The next round starts a sign-in of its own, so this one has to be over first.
    ASSERT_TRUE(eventually([&] { return !run(service->status()).login_in_progress; }));
  }
  // Each shared text is reported as a separate failure, so one run lists them all.
  for (const auto& problem : base::testing::texts_shared_between_languages(refused))
    ADD_FAILURE() << "state refused: " << problem;
  for (const auto& problem : base::testing::texts_shared_between_languages(provider_error))
    ADD_FAILURE() << "provider's error: " << problem;
}

// A redirect without this attempt's state is never exchanged and does not end the sign-in:
// anyone on this machine (or a page in the browser) can reach the loopback port, so a forged
// "/callback" only gets the refusal page, and the provider's own redirect still completes.
TEST_F(StubServiceTest, ACallbackWithoutTheAttemptsStateLeavesTheSignInWaiting) {
  auto service = make_service();
  ASSERT_TRUE(run(service->update_config(fixed_config())));
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(30), ProxyUse::none);
  auto started = run(service->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(started) << started.error();
  // A wrong state, no state, no code, no query at all, and an empty code. The last still gets the
  // state's refusal and not the text for a missing code, so the state is checked first.
  const std::string forged[] = {"?code=c1&state=guess", "?code=c1", "?state=guess", "",
                                "?code=&state=guess"};
  for (const auto& query : forged) {
    SCOPED_TRACE(query);
    auto page = client.send_blocking({.url = started->redirect_uri + query});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200u);
    EXPECT_NE(page->body.find("Invalid state parameter"), std::string::npos) << page->body;
    auto status = run(service->status());
    EXPECT_TRUE(status.login_in_progress);
    EXPECT_EQ(status.last_error, std::nullopt);
  }
  // None of the forged redirects led to a request with their code.
  EXPECT_EQ(stub_.count("/token"), 0);

  // The provider's redirect with the attempt's state is still taken and exchanged.
  stub_.answer("/token", 400, R"({"error":"invalid_grant","error_description":"bad code"})");
  std::string state = query_value(started->auth_url, "state");
  // The refused exchange is enough to prove the point: its error text and the single token request
  // show that "c2" was taken and sent.
  auto real = client.send_blocking({.url = started->redirect_uri + "?code=c2&state=" + state});
  ASSERT_TRUE(real);
  EXPECT_NE(real->body.find("invalid_grant: bad code"), std::string::npos) << real->body;
  EXPECT_EQ(stub_.count("/token"), 1);
}

// A sign-in started under one provider keeps nothing once the settings moved to another: the
// pending attempt ends with the change, the next start is one for the new provider, and an
// exchange already under way keeps no tokens, no account, and leaves the new settings as saved.
TEST_F(KeySetTest, ASignInOfTheFormerProviderKeepsNothingAfterAProviderChange) {
  auto store = std::make_shared<MemoryTokenStore>();
  auto service = make_service(store);
  // Kept for the end of the test, where the exchange is finished with the settings it began with.
  const auto former = fixed_config("desktop");
  ASSERT_TRUE(run(service->update_config(former)));
  auto started = run(service->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(started) << started.error();
  serve({"k"});
  // The ID token gets the attempt's own nonce, so the answer is one a real sign-in could bring,
  // and the change of settings is left as the reason for the refusal.
  const std::string nonce = query_value(started->auth_url, "nonce");
  const nlohmann::json answer = {{"access_token", "at-former"},
                                 {"token_type", "Bearer"},
                                 {"expires_in", 600},
                                 {"refresh_token", "rt-former"},
                                 {"id_token", token_for("k", 600, nonce)}};
  stub_.answer("/token", 200, answer.dump());

  // This save alone ends the pending attempt; cancel_login is not called for it.
  ASSERT_TRUE(run(service->update_config(fixed_config("desktop-2"))));
  EXPECT_FALSE(run(service->status()).login_in_progress);
  auto next = run(service->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_TRUE(next) << next.error();
  EXPECT_NE(next->auth_url, started->auth_url);
  EXPECT_EQ(query_value(next->auth_url, "client_id"), "desktop-2");
  // Ends the new attempt, so that from here on only the former exchange is at work.
  run_void(service->cancel_login());

  // The former attempt's exchange, finishing only now.
  ResolvedEndpoints endpoints{.issuer = stub_.issuer(),
                              .authorization_endpoint = stub_.issuer() + "/auth",
                              .token_endpoint = stub_.issuer() + "/token",
                              .jwks_uri = stub_.issuer() + "/jwks"};
  // Called directly, as an exchange would go on that was past the callback when the settings
  // changed.
  auto exchanged = run(service->complete_authorization_code("c1", started->redirect_uri, "verifier",
                                                            nonce, former, endpoints, nullptr));
  ASSERT_FALSE(exchanged);
  EXPECT_EQ(exchanged.error().message(),
            "Login settings changed during sign-in; start the sign-in again");
  auto status = run(service->status());
  EXPECT_FALSE(status.authenticated);
  EXPECT_FALSE(status.user.has_value());
  const auto stored = vault::get_quendrial_auth(*vault_);
  // The new settings are as they were saved: the late exchange neither brought the former client
  // back nor set the link.
  EXPECT_EQ(stored.client_id, "desktop-2");
  EXPECT_FALSE(stored.connected);
  // The answer held "rt-former", so this shows that it was not stored even under the former
  // provider's own key.
  EXPECT_FALSE(store->get_refresh_token(token_account_key(former))->has_value());
}

// A second stub serves only to occupy a port. The attempt has to fail and leave nothing pending,
// and it must not quietly move to another port, since the settings fix this one.
TEST_F(StubServiceTest, ABusyFixedRedirectPortIsNamedInTheError) {
  auto service = make_service();
  StubProvider busy;
  auto config = fixed_config();
  config.fixed_redirect_port =
      static_cast<std::uint16_t>(std::stoi(busy.issuer().substr(busy.issuer().rfind(':') + 1)));
  ASSERT_TRUE(run(service->update_config(config)));
  auto started = run(service->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "Failed to bind OAuth callback listener on 127.0.0.1:" +
                                           std::to_string(*config.fixed_redirect_port));
  EXPECT_NE(started.error().cause(), nullptr);
  EXPECT_FALSE(run(service->status()).login_in_progress);

  // Written straight to the vault, because update_config refuses a blank client. The port is still
  // taken, yet the error names the client, so that check comes before the port is bound.
  config.client_id = "  ";
  ASSERT_TRUE(vault::set_quendrial_auth(*vault_, config));
  auto no_client = run(service->start_login_with_options(std::nullopt, std::nullopt));
  ASSERT_FALSE(no_client);
  EXPECT_EQ(no_client.error().message(), "Client ID must be configured before login");
}

// Sets PATH for one test and restores it afterwards.
class ScopedPath {
 public:
  // Puts the directory in front of the old value, so a program there is found first while the
  // system's own stay within reach.
  explicit ScopedPath(const std::string& first) {
    // The value is copied before PATH is set, since setenv may invalidate the pointer that getenv
    // returned.
    const char* old = ::getenv("PATH");
    saved_ = old ? old : "";
    ::setenv("PATH", (first + ":" + saved_).c_str(), 1);
  }
  // Runs as well when a failed assertion leaves the test early, so later tests do not inherit the
  // changed PATH.
  ~ScopedPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Needs more than five seconds of real time. A status call and a read are left waiting on the
// hanging tool while the service is asked something else, which has to be answered at once.
TEST_F(StubServiceTest, AHangingSecretToolIsAbandonedAfterFiveSeconds) {
  varmello::base::testing::TempDir stubs;
  auto tool = stubs.path() / "secret-tool";
  // The tool sleeps for 8 seconds, longer than the service waits, so the timeout comes first. exec
  // puts sleep in the shell's place instead of starting a child. The temporary stream closes at
  // the end of the statement, so the script is complete before it is run.
  std::ofstream(tool) << "#!/bin/sh\nexec sleep 8\n";
  ::chmod(tool.c_str(), 0755);
  // Declared after the directory and so destroyed before it: PATH is back before the directory
  // goes.
  ScopedPath path(stubs.path().string());

  auto service = make_service(std::make_shared<OsKeyringStore>());
  auto started = std::chrono::steady_clock::now();
  auto status =
      boost::asio::co_spawn(context_, testing::wrapped(service->status()), boost::asio::use_future);
  auto read =
      boost::asio::co_spawn(context_, testing::wrapped(service->store_get_refresh_token("account")),
                            boost::asio::use_future);
  // Meanwhile the service goes on answering.
  auto resolved = run(service->discover_endpoints(fixed_config()));
  ASSERT_TRUE(resolved) << resolved.error();
  // A wait of zero seconds only looks: the discovery is done while the status call is still
  // waiting for the tool.
  EXPECT_EQ(status.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // A store that does not answer makes the status say that there is no token, instead of failing;
  // the read below reports the timeout as an error.
  auto answered = *status.get();
  EXPECT_FALSE(answered.has_refresh_token);
  EXPECT_FALSE(answered.authenticated);
  EXPECT_EQ(answered.storage_backend, "Linux Secret Service");
  auto timed_out = *read.get();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message(), "Timed out reading refresh token from token store");
  // Measured from before both calls. The lower bound shows that the service waited its full time
  // and did not give up early for some other reason.
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(5));
}

}  // namespace
}  // namespace varmello::auth
