// The sign-in and session routes through the service's route table, signed in at the real
// OpenID Connect provider: the browser flow, a pasted callback, reuse, replacement and cancel,
// refresh, user information, sign-out, and the local-only network mode.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/url.h"
#include "daemon/account/account_test_support.h"
#include "profile/profile_store.h"
#include "testing/loopback_server.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::AccountRoutesTest;

std::string query_value(const std::string& url, std::string_view key) {
  auto parsed = base::parse_url(url);
  if (!parsed) return "";
  std::string value;
  for (auto& [name, text] : parsed->query_pairs()) {
    if (name == key) value = text;
  }
  return value;
}

std::uint16_t redirect_port(const json& start) {
  auto parsed = base::parse_url(start.value("redirect_uri", ""));
  return parsed && parsed->port() ? *parsed->port() : 0;
}

TEST_F(AccountRoutesTest, BrowserSignInRecordsTheAccountAndThisMachine) {
  const json before = status();
  EXPECT_FALSE(before["authenticated"]);
  EXPECT_FALSE(before["offline"]);

  const json start = sign_in();
  EXPECT_TRUE(start["started"]);
  EXPECT_TRUE(start["browser_warning"].is_null());
  const std::string auth_url = start["auth_url"];
  EXPECT_EQ(query_value(auth_url, "code_challenge_method"), "S256");
  EXPECT_EQ(query_value(auth_url, "redirect_uri"), start["redirect_uri"]);
  EXPECT_TRUE(browser_->opened().empty());  // "copy_only" opens nothing

  const json after = status();
  EXPECT_TRUE(after["authenticated"]) << after;
  EXPECT_FALSE(after["login_in_progress"]);
  EXPECT_EQ(after["user"]["sub"], "user-1");
  EXPECT_TRUE(after["has_refresh_token"]);

  // The status read recorded the account in the registry and this machine in the directory.
  auto devices = vault::list_devices(api_.state().vault);
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].owner_sub, "user-1");
}

TEST_F(AccountRoutesTest, APastedCallbackCompletesTheSignInInEachForm) {
  for (const std::string form : {"full", "query", "bare"}) {
    SCOPED_TRACE(form);
    auto started = api_.post("/api/auth/quendrial/login",
                             {{"browser_id", "copy_only"}, {"login_hint", "user-" + form}});
    ASSERT_EQ(started.status, 200u) << started.body;
    const std::string redirect = body_of(started)["redirect_uri"];
    // The browser stops before the loopback listener; the user copies the address.
    varmello::testing::TestBrowser browser;
    auto visit = browser.visit(body_of(started)["auth_url"],
                               [&](const std::string& url) { return url.starts_with(redirect); });
    ASSERT_TRUE(visit.stopped_at) << visit.failure << visit.body;
    std::string pasted = *visit.stopped_at;
    const std::string query = pasted.substr(pasted.find('?'));
    if (form == "query") pasted = query;
    if (form == "bare") pasted = query.substr(1);
    auto completed = api_.post("/api/auth/quendrial/complete-callback", {{"callback_url", pasted}});
    ASSERT_EQ(completed.status, 200u) << completed.body;
    EXPECT_TRUE(body_of(completed)["authenticated"]);
    EXPECT_EQ(body_of(completed)["user"]["sub"], "user-" + form);
    // A second completion finds the sign-in over.
    auto again = api_.post("/api/auth/quendrial/complete-callback", {{"callback_url", pasted}});
    EXPECT_EQ(again.status, 400u);
    EXPECT_EQ(body_of(again)["error"],
              "No Quendrial ID login is currently in progress. Start login first.");
  }
}

TEST_F(AccountRoutesTest, CompletionRefusalsAreTheRouteTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  ", "Callback URL cannot be empty"},
      {"?error=access_denied", "access_denied: Authentication cancelled or denied"},
      {"?state=x", "Missing authorization `code` parameter in callback URL"},
      {"code=abc&state=x", "No Quendrial ID login is currently in progress. Start login first."},
  };
  for (const auto& [pasted, expected] : cases) {
    SCOPED_TRACE(pasted);
    auto answer = api_.post("/api/auth/quendrial/complete-callback", {{"callback_url", pasted}});
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(body_of(answer)["error"], expected);
  }
  // The body is required.
  EXPECT_EQ(api_.call(http::Method::post, "/api/auth/quendrial/complete-callback", "{}",
                      {{"content-type", "text/plain"}})
                .status,
            415u);
}

TEST_F(AccountRoutesTest, ReuseReplacementCancelAndReopen) {
  auto first = body_of(api_.post("/api/auth/quendrial/login", {{"browser_id", "default"}}));
  // Without a hint a pending sign-in is reused: the same address, no new listener.
  auto reused = body_of(api_.call(http::Method::post, "/api/auth/quendrial/login"));
  EXPECT_EQ(reused["auth_url"], first["auth_url"]);
  EXPECT_EQ(reused["redirect_uri"], first["redirect_uri"]);
  EXPECT_EQ(browser_->opened().size(), 2u);

  // A hint starts a new sign-in that replaces the first.
  auto second = body_of(api_.post("/api/auth/quendrial/login", {{"login_hint", "user-2"}}));
  EXPECT_NE(query_value(second["auth_url"], "state"), query_value(first["auth_url"], "state"));
  EXPECT_EQ(query_value(second["auth_url"], "login_hint"), "user-2");
  EXPECT_EQ(status()["pending_auth_url"], second["auth_url"]);

  auto reopened = api_.call(http::Method::post, "/api/auth/quendrial/open-browser");
  ASSERT_EQ(reopened.status, 200u) << reopened.body;
  EXPECT_EQ(body_of(reopened)["url"], second["auth_url"]);

  auto cancelled = api_.call(http::Method::post, "/api/auth/quendrial/login/cancel");
  ASSERT_EQ(cancelled.status, 200u);
  EXPECT_FALSE(body_of(cancelled)["login_in_progress"]);
  EXPECT_TRUE(body_of(cancelled)["pending_auth_url"].is_null());
  auto after_cancel = api_.call(http::Method::post, "/api/auth/quendrial/open-browser");
  EXPECT_EQ(after_cancel.status, 400u);
  EXPECT_EQ(body_of(after_cancel)["error"], "No pending login URL active");
}

TEST_F(AccountRoutesTest, RefreshUserinfoAndSignOut) {
  sign_in();
  const int tokens_before = provider_->count("token");
  // A fresh access token is kept without force; force runs the grant.
  auto kept = api_.call(http::Method::post, "/api/auth/quendrial/refresh");
  ASSERT_EQ(kept.status, 200u) << kept.body;
  EXPECT_EQ(provider_->count("token"), tokens_before);
  auto forced = api_.post("/api/auth/quendrial/refresh", {{"force", true}});
  ASSERT_EQ(forced.status, 200u) << forced.body;
  EXPECT_EQ(provider_->count("token"), tokens_before + 1);
  EXPECT_EQ(api_.call(http::Method::post, "/api/auth/quendrial/refresh", "force",
                      {{"content-type", "text/plain"}})
                .status,
            415u);

  auto userinfo = api_.call(http::Method::post, "/api/auth/quendrial/userinfo");
  ASSERT_EQ(userinfo.status, 200u) << userinfo.body;
  EXPECT_EQ(body_of(userinfo)["user"]["email"], "user-1@example.com");

  // An empty object keeps revocation on.
  const int revocations = provider_->count("revocation");
  auto out = api_.post("/api/auth/quendrial/logout", json::object());
  ASSERT_EQ(out.status, 200u) << out.body;
  EXPECT_EQ(provider_->count("revocation"), revocations + 1);
  const json signed_out = body_of(out);
  EXPECT_FALSE(signed_out["authenticated"]);
  EXPECT_FALSE(signed_out["connected"]);
  EXPECT_FALSE(signed_out["has_refresh_token"]);
  EXPECT_TRUE(signed_out["user"].is_null());
  EXPECT_EQ(signed_out["issuer_url"], provider_->issuer());

  // Without a body a sign-out does not revoke.
  sign_in();
  const int revocations_after = provider_->count("revocation");
  auto quiet = api_.call(http::Method::post, "/api/auth/quendrial/logout");
  ASSERT_EQ(quiet.status, 200u);
  EXPECT_EQ(provider_->count("revocation"), revocations_after);
  EXPECT_FALSE(body_of(quiet)["has_refresh_token"]);
}

TEST_F(AccountRoutesTest, ConfigRefusesABlankClientId) {
  auto refused = api_.put("/api/auth/quendrial/config", {{"issuer_url", provider_->issuer()},
                                                         {"client_id", "  "},
                                                         {"allow_insecure_http_issuer", true}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(body_of(refused)["error"], "Client ID cannot be empty");
}

// Both settings routes (the vault's and the account's) end the session when the client or the
// issuer changes, and keep it for the same provider.
TEST_F(AccountRoutesTest, ANewClientThroughEitherSettingsRouteEndsTheSession) {
  for (const std::string route : {"/api/vault/quendrial", "/api/auth/quendrial/config"}) {
    SCOPED_TRACE(route);
    sign_in();
    ASSERT_TRUE(status()["authenticated"]);
    const json same = {{"issuer_url", provider_->issuer()},
                       {"client_id", varmello::testing::OidcProvider::kClientId},
                       {"allow_insecure_http_issuer", true},
                       {"connected", true},
                       {"subject_id", status()["user"]["sub"]}};
    ASSERT_EQ(api_.put(route, same).status, 200u);
    EXPECT_TRUE(status()["authenticated"]);

    json other = same;
    other["client_id"] = "another-client";
    ASSERT_EQ(api_.put(route, other).status, 200u);
    const json after = status();
    EXPECT_FALSE(after["authenticated"]) << after;
    EXPECT_FALSE(after["connected"]);
    EXPECT_TRUE(after["user"].is_null()) << after;
    // Back to the provider's client for the next round.
    ASSERT_EQ(api_.put(route, same).status, 200u);
  }
}
// In the local-only mode a sign-in does not start, and refresh, user information and sign-out
// make no call to an identity service outside the private networks: the status says offline.
TEST_F(AccountRoutesTest, LocalOnlyModeKeepsTheSessionOffline) {
  sign_in();
  auto saved = api_.put("/api/auth/quendrial/config",
                        {{"issuer_url", "https://id.example.com"},
                         {"client_id", varmello::testing::OidcProvider::kClientId}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  set_network_mode("local_only");

  auto login = api_.call(http::Method::post, "/api/auth/quendrial/login");
  EXPECT_EQ(login.status, 451u);
  EXPECT_EQ(body_of(login)["code"], "offline_egress_blocked");

  const std::size_t refusals =
      body_of(api_.get("/api/network/egress-audit")).value("blocked_count", 0);
  for (const char* path : {"/api/auth/quendrial/refresh", "/api/auth/quendrial/userinfo"}) {
    SCOPED_TRACE(path);
    auto answer = api_.post(path, {{"force", true}});
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_TRUE(body_of(answer)["offline"]);
  }
  EXPECT_TRUE(status()["offline"]);
  auto out = api_.post("/api/auth/quendrial/logout", {{"revoke", true}, {"browser_logout", true}});
  ASSERT_EQ(out.status, 200u) << out.body;
  EXPECT_FALSE(body_of(out)["authenticated"]);
  EXPECT_TRUE(browser_->opened().empty());
  // Nothing tried to leave: the guard refused nothing more.
  EXPECT_EQ(body_of(api_.get("/api/network/egress-audit")).value("blocked_count", 0), refusals);

  // A private issuer stays reachable in the local-only mode.
  set_network_mode("standard");
  auto local_issuer = api_.put("/api/auth/quendrial/config",
                               {{"issuer_url", provider_->issuer()},
                                {"client_id", varmello::testing::OidcProvider::kClientId},
                                {"allow_insecure_http_issuer", true}});
  ASSERT_EQ(local_issuer.status, 200u);
  set_network_mode("local_only");
  EXPECT_FALSE(status()["offline"]);
}

// A private identity service may name pages of a public host (fixed endpoints, or its discovery
// document). In the local-only mode the browser is sent to none of them: not the sign-in page
// again, and not the sign-out page, whose address carries the ID token.
TEST_F(AccountRoutesTest, LocalOnlyModeOpensNoPublicPageInTheBrowser) {
  const std::string public_host = "https://pages.example.com";
  auto configure = [&](json endpoints) {
    auto saved = api_.put("/api/auth/quendrial/config",
                          {{"issuer_url", provider_->issuer()},
                           {"client_id", varmello::testing::OidcProvider::kClientId},
                           {"allow_insecure_http_issuer", true},
                           {"custom_endpoints", std::move(endpoints)}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
  };
  auto opened = [&](const std::string& page) {
    int count = 0;
    for (const auto& url : browser_->opened()) count += url.starts_with(public_host + page) ? 1 : 0;
    return count;
  };

  configure({{"end_session_endpoint", public_host + "/session/end"}});
  const json browser_sign_out = {{"revoke", false}, {"browser_logout", true}};
  // Outside the local-only mode the sign-out page opens wherever it is.
  sign_in();
  ASSERT_EQ(api_.post("/api/auth/quendrial/logout", browser_sign_out).status, 200u);
  ASSERT_EQ(opened("/session/end"), 1);

  sign_in();
  ASSERT_TRUE(status()["authenticated"]);
  set_network_mode("local_only");
  ASSERT_FALSE(status()["offline"]);  // the issuer itself is on this machine
  auto out = api_.post("/api/auth/quendrial/logout", browser_sign_out);
  ASSERT_EQ(out.status, 200u) << out.body;
  EXPECT_FALSE(body_of(out)["authenticated"]);
  EXPECT_EQ(opened("/session/end"), 1) << browser_->opened().back();

  set_network_mode("standard");
  configure({{"authorization_endpoint", public_host + "/authorize"}});
  auto started = api_.post("/api/auth/quendrial/login", {{"browser_id", "default"}});
  ASSERT_EQ(started.status, 200u) << started.body;
  ASSERT_EQ(opened("/authorize"), 1);
  set_network_mode("local_only");
  auto reopened = api_.call(http::Method::post, "/api/auth/quendrial/open-browser");
  EXPECT_EQ(reopened.status, 451u) << reopened.body;
  EXPECT_EQ(body_of(reopened)["code"], "offline_egress_blocked");
  EXPECT_EQ(opened("/authorize"), 1);
}

// The service's stop ends a sign-in still waiting for the browser as a cancel does, and closes
// its loopback listener, and that of a sign-in it replaced (still in its grace for the browser's
// page), by the time the stop returns: nothing of a sign-in outlives the service.
TEST_F(AccountRoutesTest, AServiceStopEndsASignInWaitingForTheBrowser) {
  auto replaced = api_.post("/api/auth/quendrial/login",
                            {{"browser_id", "copy_only"}, {"login_hint", "user-a"}});
  ASSERT_EQ(replaced.status, 200u) << replaced.body;
  auto waiting = api_.post("/api/auth/quendrial/login",
                           {{"browser_id", "copy_only"}, {"login_hint", "user-b"}});
  ASSERT_EQ(waiting.status, 200u) << waiting.body;
  const std::uint16_t replaced_port = redirect_port(body_of(replaced));
  const std::uint16_t waiting_port = redirect_port(body_of(waiting));
  ASSERT_NE(replaced_port, 0);
  ASSERT_NE(waiting_port, 0);
  ASSERT_TRUE(varmello::testing::accepts_loopback_connections(waiting_port));
  ASSERT_TRUE(status()["login_in_progress"]);

  const auto auth = api_.state().auth;
  api_.stop();
  EXPECT_FALSE(varmello::testing::accepts_loopback_connections(waiting_port));
  EXPECT_FALSE(varmello::testing::accepts_loopback_connections(replaced_port));
  const auth::QuendrialSessionStatusDto after = api_.run(auth->status());
  EXPECT_FALSE(after.login_in_progress);
  EXPECT_EQ(after.last_error, "Login cancelled by user");
  EXPECT_FALSE(after.pending_auth_url);
  // A start that comes after the stop (a request caught in it) binds nothing that stays.
  auto late = api_.run(auth->start_login_with_options(std::string("user-c"), "copy_only"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(), "The sign-in cannot start: the service is stopping");
  EXPECT_FALSE(api_.run(auth->status()).login_in_progress);
}

TEST_F(AccountRoutesTest, BrowserListStartsWithDefaultAndEndsWithCopyOnly) {
  const json list = body_of(api_.get("/api/auth/quendrial/browsers"));
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.front(), json({{"id", "default"},
                                {"name", "System Default"},
                                {"available", true},
                                {"is_default", true}}));
  EXPECT_EQ(list.back()["id"], "copy_only");
}

}  // namespace
}  // namespace varmello::daemon
