// The network routes over a real configuration directory and vault, through the service's route
// table and router; the registry is a real HTTP server on loopback.

#include <gtest/gtest.h>

#include "auth/egress_guard.h"
#include "base/clock.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "daemon/network/web_embed_probe.h"
#include "sync/config/sovereignty.h"
#include "testing/loopback_server.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

using testing::error_of;
using testing::json_of;

// Each test runs on its own directory with the terms already accepted. Profiles are set through
// the route itself, so they pass the same checks and leave the same audit entries as a user's
// change.
class NetworkRoutesTest : public ::testing::Test {
 protected:
  // The modes' own rules for outside calls count once the terms are accepted.
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without
    // accepted terms.
    auto accepted = harness_.post("/api/terms/accept", nlohmann::json::object());
    ASSERT_EQ(accepted.status, 200u) << accepted.body;
  }
  // ASSERT leaves only this helper: the calling test is marked failed but runs on, so its later
  // failures may follow from this one.
  void set_profile(const nlohmann::json& profile) {
    auto saved = harness_.put("/api/network/sovereignty", profile);
    ASSERT_EQ(saved.status, 200u) << saved.body;
  }
  // Entries come newest first, at most 100. A failed query is recorded as a test failure, so its
  // empty list cannot pass for "nothing was audited".
  std::vector<vault::AuditChainEntryDto> audit(std::string_view action) {
    auto entries =
        vault::list_audit_chain_filtered(harness_.state().vault, 100, action, std::nullopt);
    EXPECT_TRUE(entries) << entries.error();
    return entries ? *entries : std::vector<vault::AuditChainEntryDto>{};
  }

  // Must stay declared before harness_, which takes its path and has to be destroyed before the
  // directory goes.
  varmello::base::testing::TempDir config_;
  testing::RouteHarness harness_{config_.path()};
};

TEST_F(NetworkRoutesTest, TheSovereigntyProfileIsCheckedSavedAndAudited) {
  // Nothing has been saved yet, so this is the default mode with its own relay.
  auto initial = json_of(harness_.get("/api/network/sovereignty"));
  EXPECT_EQ(initial["profile"]["mode"], "eu_veyrholt");
  EXPECT_FALSE(initial["effective"]["relay_url"].get<std::string>().empty());

  // An empty object is a valid profile made of defaults. Saving it is still audited, and gives the
  // older of the two entries counted below.
  auto saved = harness_.put("/api/network/sovereignty", nlohmann::json::object());
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_TRUE(saved.body.starts_with(R"({"effective":{)")) << saved.body;
  EXPECT_EQ(json_of(saved)["restart_recommended"], true);
  EXPECT_EQ(json_of(saved)["ok"], true);

  // The values sit at the edges of the checks. Plain http and ws pass because their hosts are
  // private addresses, "OFF" is taken in capitals, a blank URL is accepted, and "none" is allowed
  // where a domain name is otherwise required.
  nlohmann::json custom = {{"mode", "custom_self_hosted"},
                           {"relay_url", "http://192.168.1.10:3340"},
                           {"signal_ws_url", "ws://10.0.0.2/signal"},
                           {"registry_url", "OFF"},
                           {"updates_url", "   "},
                           {"turn_url", "turns:turn.corp.example:5349"},
                           {"dns_origin", "none"},
                           {"mesh_hub_enabled", true}};
  set_profile(custom);
  auto file = base::read_file(config_.path() / "network_sovereignty.json");
  ASSERT_TRUE(file);
  auto stored = base::json::from_json<sync::NetworkSovereigntyProfile>(*file);
  ASSERT_TRUE(stored);
  // The file keeps the values as typed, capitals and spaces included. That "OFF" means no registry
  // shows only in the effective endpoints, where registry_url is empty.
  EXPECT_EQ(stored->registry_url, "OFF");
  EXPECT_EQ(stored->updates_url, "   ");
  auto read_back = json_of(harness_.get("/api/network/sovereignty"));
  EXPECT_EQ(read_back["profile"]["mode"], "custom_self_hosted");
  EXPECT_EQ(read_back["profile"]["mesh_hub_enabled"], true);
  EXPECT_EQ(read_back["effective"]["registry_url"], "");

  auto entries = audit("sovereignty_mode_changed");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].actor, "user");
  EXPECT_EQ(entries[0].target, "custom_self_hosted");
  EXPECT_EQ(entries[0].detail_json, R"({"mesh_hub_enabled":true})");
}

// A local-only mode kept in the sync settings holds over a hosted profile saved through the
// route, and the answer says what is in force rather than what was asked for.
TEST_F(NetworkRoutesTest, TheAnswerOfASaveReportsTheEndpointsInForce) {
  // A second directory, so that the sync settings come from here while the profile is saved under
  // config_.
  varmello::base::testing::TempDir sync_settings;
  ASSERT_TRUE(base::write_file(sync_settings.path() / ".env",
                               "VARMELLO_KEY=VL-7Q2M-K8D4-X9PW-3HTR-6BNF-Z5CY\n"
                               "VARMELLO_NETWORK_MODE=local_only\n"));
  ::setenv("VARMELLO_CONFIG_DIR", sync_settings.path().c_str(), 1);
  // Both requests run while the variable is set, and it is cleared before the first ASSERT. An
  // ASSERT that left the test earlier would leak the setting into later tests of the same process.
  auto saved = harness_.put("/api/network/sovereignty", {{"mode", "eu_veyrholt"}});
  auto read_back = harness_.get("/api/network/sovereignty");
  ::unsetenv("VARMELLO_CONFIG_DIR");
  ASSERT_EQ(saved.status, 200u) << saved.body;
  // profile repeats what was saved, while effective shows the stricter mode that wins, with no
  // relay.
  EXPECT_EQ(json_of(saved)["profile"]["mode"], "eu_veyrholt");
  EXPECT_EQ(json_of(saved)["effective"]["mode"], "local_only") << saved.body;
  EXPECT_EQ(json_of(saved)["effective"]["relay_url"], "");
  EXPECT_EQ(json_of(saved)["effective"], json_of(read_back)["effective"]);
}

TEST_F(NetworkRoutesTest, InvalidProfilesAnswerTheFirstFailingCheck) {
  // Plain http fails here because the host is a public name. A private host does not excuse the
  // wrong kind of scheme, as https for the signal socket or ws for the registry. The turn_url
  // prefix is matched in lower case only, and dns_origin takes neither a port nor a space. The
  // last case has two bad fields and reports only pkarr_url, since checking stops at the first
  // failure.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"relay_url", "http://relay.example.com"}},
       "relay_url must use an encrypted https:// scheme"},
      {{{"signal_ws_url", "https://10.0.0.2/x"}},
       "signal_ws_url must use an encrypted wss:// scheme"},
      {{{"registry_url", "ws://10.0.0.2/x"}}, "registry_url must use an encrypted https:// scheme"},
      {{{"turn_url", "TURN:turn.example"}}, "turn_url must start with stun:, turn:, or turns:"},
      {{{"dns_origin", "dns.corp.example:53"}},
       "dns_origin must be a plain domain name (e.g. dns.corp.example)"},
      {{{"dns_origin", "dns corp"}},
       "dns_origin must be a plain domain name (e.g. dns.corp.example)"},
      {{{"pkarr_url", "http://pk.example"}, {"stun_url", "bad"}},
       "pkarr_url must use an encrypted https:// scheme"},
  };
  for (const auto& [profile, message] : cases) {
    SCOPED_TRACE(profile.dump());
    auto response = harness_.put("/api/network/sovereignty", profile);
    EXPECT_EQ(response.status, 400u);
    // The whole body is compared, so the answer may hold nothing besides the error.
    EXPECT_EQ(response.body, nlohmann::json({{"error", message}}).dump());
  }
  // "word" has no scheme and does not parse as a URL, which gives a different message from a wrong
  // scheme. Only its fixed beginning is checked.
  auto bare = harness_.put("/api/network/sovereignty", {{"models_base_url", "word"}});
  EXPECT_EQ(bare.status, 400u);
  EXPECT_TRUE(error_of(bare).starts_with("Invalid URL for models_base_url: ")) << bare.body;
  // An unknown mode answers 422, whereas a readable profile with a bad value answers 400.
  EXPECT_EQ(harness_.put("/api/network/sovereignty", {{"mode", "offline"}}).status, 422u);
  // No refused profile may leave a trace: neither the file nor an audit entry.
  EXPECT_FALSE(std::filesystem::exists(config_.path() / "network_sovereignty.json"));
  EXPECT_TRUE(audit("sovereignty_mode_changed").empty());
}

TEST_F(NetworkRoutesTest, TheEgressLogAndTheComplianceReportCountRefusals) {
  set_profile({{"mode", "local_only"}});
  for (std::string url :
       {"https://203.0.113.7/", "https://203.0.113.8/", "https://example.com/x"}) {
    auto refused = harness_.post("/api/skarvel/probe", {{"url", url}});
    ASSERT_EQ(refused.status, 451u);
    EXPECT_EQ(json_of(refused)["code"], "offline_egress_blocked");
  }
  auto log = json_of(harness_.get("/api/network/egress-audit"));
  EXPECT_EQ(log["mode"], "local_only");
  EXPECT_EQ(log["offline_locked"], true);
  EXPECT_EQ(log["zero_internet_enforced"], true);
  EXPECT_EQ(log["blocked_count"], 3);
  EXPECT_EQ(log["zk_aead_enabled"], true);
  // No vault was set up in this test, yet the refusals are still written to the audit chain, as
  // the count below shows.
  EXPECT_EQ(log["vault_unlocked"], false);
  ASSERT_EQ(log["recent_blocked"].size(), 3u);
  // This list runs oldest first, unlike the audit query, so index 2 is the third refusal. The
  // target is the host alone, without scheme or path.
  EXPECT_EQ(log["recent_blocked"][2]["target"], "example.com");
  EXPECT_EQ(log["recent_blocked"][2]["service"], "skarvel_probe");
  EXPECT_EQ(audit("egress_blocked").size(), 3u);

  auto report = harness_.get("/api/network/compliance-report");
  ASSERT_EQ(report.status, 200u);
  auto json = json_of(report);
  // Pins the number of fields, so adding or dropping one in the report fails here.
  EXPECT_EQ(json.size(), 14u);
  EXPECT_EQ(json["sovereignty_mode"], "local_only");
  EXPECT_EQ(json["zero_internet_enforced"], true);
  EXPECT_EQ(json["blocked_egress_count"], 3);
  // Without an unlocked vault the key id is null in JSON; the Markdown form writes vault-locked in
  // its place.
  EXPECT_TRUE(json["pq_key_id"].is_null());
  EXPECT_EQ(json["audit_chain_valid"], true);
  EXPECT_EQ(json["audit_chain_entries"], 4);  // the mode change and three refusals

  // The format is matched without regard to case and after trimming: "MD" and " markdown " both
  // select Markdown.
  for (std::string query : {"?format=MD", "?format=%20markdown%20"}) {
    SCOPED_TRACE(query);
    auto markdown = harness_.get("/api/network/compliance-report" + query);
    EXPECT_EQ(markdown.header("content-type"), "text/markdown; charset=utf-8");
    EXPECT_TRUE(
        markdown.body.starts_with("# Quendrial Zozuz · Zero-Cloud & GDPR Compliance Report\n\n"));
    EXPECT_NE(markdown.body.find("- **Zero-Internet Kill Switch Enforced:** `true`\n"),
              std::string::npos);
    EXPECT_NE(markdown.body.find("| PQ Key ID | `vault-locked` |\n"), std::string::npos);
    EXPECT_NE(markdown.body.find("- **Blocked Outbound Egress Attempts (Session):** `3`\n"),
              std::string::npos);
    EXPECT_TRUE(markdown.body.ends_with("` |\n"));
  }
  // An unknown format falls back to the JSON report with its 14 fields instead of failing.
  EXPECT_EQ(json_of(harness_.get("/api/network/compliance-report?format=html")).size(), 14u);
}

TEST(EgressAuditVaultState, ReadingItLeavesTheVaultsAutoLockRunning) {
  // Installed before the harness is built, so the vault's lock time is measured on this clock and
  // the test needs no real waiting.
  base::ManualClock clock(1'900'000'000'000);
  base::ScopedClockOverride override_clock(clock);
  varmello::base::testing::TempDir dir;
  testing::RouteHarness api(dir.path());
  // Unlocked, locking itself after 15 minutes without the user.
  ASSERT_EQ(api.post("/api/vault/init", {{"password", "secret-pass"}}).status, 200u);
  // Polls at minutes 1 to 14, all inside the 15-minute limit, and each must find the vault open.
  for (int minute = 1; minute < 15; ++minute) {
    clock.advance(std::chrono::minutes(1));
    ASSERT_EQ(json_of(api.get("/api/network/egress-audit"))["vault_unlocked"], true)
        << "minute " << minute;
  }
  // Minute 15 after the unlock, but only one minute after the last poll. If a poll counted as use,
  // the deadline would have moved to minute 29 and the vault would still be open here.
  clock.advance(std::chrono::minutes(1));
  EXPECT_EQ(json_of(api.get("/api/network/egress-audit"))["vault_unlocked"], false);
}

TEST_F(NetworkRoutesTest, TheRegistryProxyFetchesUnderTheModesRules) {
  // One path for each outcome: a good index, a page that is not JSON, a redirect to a public
  // address, and 404 for anything else.
  varmello::testing::LoopbackServer registry(
      [](http::Request& request) -> boost::asio::awaitable<http::Response> {
        if (request.path() == "/index.json") {
          co_return http::json_text_response(R"([{"z":1,"a":2}])");
        }
        if (request.path() == "/page") co_return http::html_response("<html></html>");
        if (request.path() == "/moved") {
          http::Response moved = http::empty_response(302);
          moved.set_header("location", "http://203.0.113.7/index.json");
          co_return moved;
        }
        co_return http::text_response(404, "no");
      });
  set_profile({{"mode", "custom_self_hosted"}, {"registry_url", registry.url("/index.json")}});
  auto fetched = harness_.get("/api/network/proxy/registry");
  EXPECT_EQ(fetched.status, 200u);
  // The keys went in as z, a and come out as a, z: the proxy parses the index and writes it anew
  // instead of passing the bytes through.
  EXPECT_EQ(fetched.body, R"([{"a":2,"z":1}])");

  set_profile({{"mode", "custom_self_hosted"}, {"registry_url", registry.url("/missing")}});
  auto missing = harness_.get("/api/network/proxy/registry");
  // A failure of the registry becomes 502 from this service, with the registry's own status in the
  // text.
  EXPECT_EQ(missing.status, 502u);
  EXPECT_EQ(error_of(missing), "Registry HTTP 404 Not Found");

  // Plain http on a private host stays on private addresses: a redirect out is not followed.
  set_profile({{"mode", "custom_self_hosted"}, {"registry_url", registry.url("/moved")}});
  auto moved = harness_.get("/api/network/proxy/registry");
  EXPECT_EQ(moved.status, 502u);
  // The message names the refused address, which tells this refusal apart from a connection that
  // merely failed.
  EXPECT_NE(error_of(moved).find("connection to a public address refused (203.0.113.7)"),
            std::string::npos)
      << error_of(moved);

  set_profile({{"mode", "custom_self_hosted"}, {"registry_url", registry.url("/page")}});
  // The page arrives with status 200, so it is the JSON parsing that turns it down.
  EXPECT_TRUE(
      error_of(harness_.get("/api/network/proxy/registry")).starts_with("Invalid registry JSON: "));

  std::string offline = "Offline / Air-Gapped mód aktív: a Marketplace Registry le van tiltva.";
  // The registry can be switched off by its own setting or by the mode, and both give the same
  // status and text.
  for (nlohmann::json profile :
       {nlohmann::json{{"mode", "custom_self_hosted"}, {"registry_url", "off"}},
        nlohmann::json{{"mode", "local_only"}}}) {
    set_profile(profile);
    auto refused = harness_.get("/api/network/proxy/registry");
    EXPECT_EQ(refused.status, 451u);
    EXPECT_EQ(error_of(refused), offline);
  }
  // Neither the two 451 answers nor the refused redirect counts as blocked egress, unlike the
  // refusals of the probe.
  EXPECT_EQ(json_of(harness_.get("/api/network/egress-audit"))["blocked_count"], 0);
}

TEST_F(NetworkRoutesTest, TheProbeRefusesBadAndLocalAddressesWithoutARequest) {
  std::string https_only = "Csak érvényes HTTPS URL nyitható meg a Skarvel böngészőben.";
  std::string local = "Helyi vagy belső hálózati cím nem szondázható.";
  // A zone identifier is refused for what it is, not as an address that is not HTTPS.
  std::string zone =
      "Az URL IPv6 zónaazonosítót tartalmaz (például %25eth0): a zóna ennek a gépnek egy hálózati "
      "csatolóját nevezi meg, ezért a gépet elhagyó címben nem szerepelhet.";
  // A port or surrounding spaces do not hide a local address. The zone is recognised both as
  // %25eth0 and as a bare %eth0, and its message takes precedence over the one for local
  // addresses.
  const std::pair<std::string, std::string> cases[] = {
      {"http://example.com/", https_only}, {"ftp://example.com/", https_only},
      {"not a url", https_only},           {"https://localhost/", local},
      {"https://printer.local/", local},   {"https://192.168.1.1/", local},
      {"https://[::1]:8443/", local},      {"  https://10.0.0.1/  ", local},
      {"https://[fe80::1%25eth0]/", zone}, {"https://[fe80::1%eth0]:8443/x", zone},
  };
  for (const auto& [url, message] : cases) {
    SCOPED_TRACE(url);
    auto response = harness_.post("/api/skarvel/probe", {{"url", url}});
    EXPECT_EQ(response.status, 400u);
    EXPECT_EQ(error_of(response), message);
  }
  auto checkout = harness_.post("/api/skarvel/probe", {{"url", "HTTPS://Checkout.Stripe.com"}});
  ASSERT_EQ(checkout.status, 200u) << checkout.body;
  auto verdict = json_of(checkout);
  // The URL comes back in normal form, with scheme and host in lower case and the root path added.
  EXPECT_EQ(verdict["url"], "https://checkout.stripe.com/");
  EXPECT_EQ(verdict["is_checkout_domain"], true);
  // A checkout domain gets a regular 200 answer whose verdict is not embeddable, rather than an
  // error.
  EXPECT_EQ(verdict["embeddable"], false);
  // A body without url answers 422, while a url that is present but unfit answers 400.
  EXPECT_EQ(harness_.post("/api/skarvel/probe", nlohmann::json::object()).status, 422u);
}

TEST_F(NetworkRoutesTest, TheProbeReachesOnlyTheOnePrivateOriginItWasStartedWith) {
  // Set directly on the state, in place of the value the service is started with.
  harness_.state().probe_private_origin = "https://127.0.0.1:9";
  // Each differs from the allowed origin in one part: the port, the host name, the scheme.
  // localhost is refused even though it usually means the same machine, so the origin is compared
  // as written and not by where it leads.
  for (std::string url : {"https://127.0.0.1:10/", "https://localhost:9/", "http://127.0.0.1:9/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(harness_.post("/api/skarvel/probe", {{"url", url}}).status, 400u);
  }
  // Port 9 (discard) has no listener here: the allowed origin is probed and, without an answer,
  // is not embeddable.
  auto probed = harness_.post("/api/skarvel/probe", {{"url", "https://127.0.0.1:9/page"}});
  // An unreachable page is a verdict and not an error, so the status is 200 and the reason says
  // why it cannot be framed.
  ASSERT_EQ(probed.status, 200u) << probed.body;
  auto verdict = json_of(probed);
  EXPECT_EQ(verdict["embeddable"], false);
  EXPECT_EQ(verdict["reason"], std::string(kUnreachableReason));
}

}  // namespace
}  // namespace varmello::daemon
