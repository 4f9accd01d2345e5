// Nothing leaves before the user has chosen, and nothing leaves in the local-only mode: a census
// of every packet of a real service with sync switched on (as the desktop program starts it),
// inside a network namespace of this test program whose default route leads into a dead-end
// interface, with a logging name server at the address of /etc/resolv.conf.
//
// Every packet that interface carries and every question the name server hears is recorded;
// a packet counts as outside when its destination is neither private nor link-local multicast or
// broadcast. Each case waits for a condition of the service itself (its endpoints bound, the
// engine running, a refusal in the egress audit), never for a fixed time. A hosted-mode case
// after the terms is the census's own control: there the publisher is allowed out, and the
// name server hears its question.
//
// The last case runs the real quendrial-service program (not isolated, sync on), as a headless
// machine starts it, with its update check due at once: nothing of it, nor of the routes that
// reach outside hosts, leaves before the terms; after them the update check does.
//
// main() moves the program into the namespace before any thread starts; every case runs in a
// process of its own (ctest), with HOME pointing into the case's own folder. Without root or
// `ip` the tests skip.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "auth/egress_rules.h"
#include "base/blocking_pool_stop.h"
#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/service_test_support.h"
#include "net/dns_discovery.h"
#include "net/pkarr.h"
#include "sync/config/sovereignty.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"
#include "testing/network_namespace.h"
#include "testing/packet_census.h"

namespace varmello::daemon {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

std::unique_ptr<varmello::testing::NetworkNamespace>& program_namespace() {
  static std::unique_ptr<varmello::testing::NetworkNamespace> instance;
  return instance;
}
std::string& namespace_failure() {
  static std::string text;
  return text;
}

class LocalOnlyCensusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program_namespace()) GTEST_SKIP() << namespace_failure();
    // A fresh home: the sync settings, key and folder of this case only. Each case runs in a
    // process of its own, before any thread of a service exists.
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    ::unsetenv("VARMELLO_CONFIG_DIR");
    ::unsetenv("VARMELLO_NETWORK_MODE");
    ::unsetenv("QUENDRIAL_NETWORK_MODE");
    census_.emplace();
    resolver_.emplace(varmello::testing::resolv_conf_server());
  }
  std::filesystem::path config_dir() const { return dir_.path() / "config"; }

  // The profile the user saved before this start (as the desktop program finds it).
  void save_mode_before_start(sync::NetworkSovereigntyMode mode) {
    sync::NetworkSovereigntyProfile profile;
    profile.mode = mode;
    ASSERT_TRUE(sync::save_network_sovereignty_profile(config_dir(), profile));
  }
  void start() {
    service_.emplace(config_dir(), DaemonOptions{}, "test-token", "127.0.0.1:0",
                     [](DaemonConfig& config) { config.enable_sync = true; });
    ASSERT_TRUE(service_->started()) << service_->start_error();
  }
  testing::HttpReply call(const std::string& method, const std::string& target,
                          const json& body = nullptr) {
    std::map<std::string, std::string> headers = {{"x-varmello-token", service_->token()}};
    if (!body.is_null()) headers["content-type"] = "application/json";
    return testing::http_request(service_->port(), method, target, headers,
                                 body.is_null() ? std::string() : body.dump());
  }
  json audit() { return json::parse(call("GET", "/api/network/egress-audit").body); }
  std::string sync_mode() { return service_->run(service_->state().sync->mode_label()); }
  // The names of the peer node endpoint's address services.
  std::vector<std::string> peer_services() {
    std::vector<std::string> names;
    auto node = service_->state().remote_p2p;
    if (!node || !node->enabled()) return names;
    for (const auto& service : node->endpoint()->discovery()) names.emplace_back(service->name());
    return names;
  }
  bool peer_publishes_outside() {
    for (const auto& name : peer_services()) {
      if (name == "pkarr" || name == "dns") return true;
    }
    return false;
  }
  // Outside lookups made in the process, as a publisher or a lookup of the mode's own would
  // make them: the hosted pkarr relay, the hosted DNS origin through the system's name server.
  void attempt_outside_lookups() {
    auto hosted = sync::hosted_eu_endpoints();
    auto pkarr = net::PkarrDiscovery::create({{hosted.pkarr_url}, std::nullopt, 3s});
    ASSERT_TRUE(pkarr);
    auto dns = net::DnsDiscovery::create({hosted.dns_origin, std::nullopt});
    ASSERT_TRUE(dns);
    net::NodeId someone = net::SecretKey::generate().public_key();
    auto deadline = std::chrono::steady_clock::now() + 2s;
    auto looked_up = service_->run((*pkarr)->lookup(someone, deadline));
    EXPECT_FALSE(looked_up.has_value());
    auto asked = service_->run((*dns)->resolve(someone, deadline));
    EXPECT_FALSE(asked.has_value());
  }
  void expect_nothing_went_outside() {
    EXPECT_EQ(census_->outside([](const std::string& address) {
      return auth::is_private_or_vpn_address(address);
    }),
              std::vector<std::string>{});
    EXPECT_EQ(resolver_->questions(), std::vector<std::string>{});
  }
  std::vector<std::string> refused_services() {
    std::vector<std::string> services;
    json log = audit();
    for (const auto& event : log["recent_blocked"]) services.push_back(event["service"]);
    return services;
  }

  varmello::base::testing::TempDir dir_;
  std::optional<varmello::testing::PacketCensus> census_;
  std::optional<varmello::testing::LoggingResolver> resolver_;
  std::optional<testing::InProcessService> service_;
};

using Mode = sync::NetworkSovereigntyMode;

// A fresh start in every mode: until the terms are accepted, the engine does not start (no sync
// key is made), the peer node runs on the local network only, and no packet and no question
// leaves.
TEST_F(LocalOnlyCensusTest, BeforeTheTermsNothingLeavesInAnyMode) {
  for (Mode mode : {Mode::EuVeyrholt, Mode::CustomSelfHosted, Mode::Standard, Mode::LocalOnly}) {
    SCOPED_TRACE(std::string(sync::mode_text(mode)));
    save_mode_before_start(mode);
    start();
    EXPECT_EQ(sync_mode(), "disabled");
    ASSERT_TRUE(service_->state().remote_p2p->enabled());
    EXPECT_FALSE(peer_publishes_outside());
    // Every lookup the node holds is asked, as a dial by node id would.
    net::NodeId someone = net::SecretKey::generate().public_key();
    for (const auto& service : service_->state().remote_p2p->endpoint()->discovery()) {
      (void)service_->run(service->resolve(someone, std::chrono::steady_clock::now() + 300ms));
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "home" / ".config" / "varmello" / ".env"));
    EXPECT_EQ(json::parse(call("GET", "/api/terms/status").body)["accepted"], false);
    service_->stop();
    service_.reset();
  }
  expect_nothing_went_outside();
}

// "Start offline": the acceptance saves local-only before the engine starts; the engine and the
// peer node run on the local network, and every outside attempt is refused by the guard, shown
// in the audit, and sends nothing (no question either).
TEST_F(LocalOnlyCensusTest, TermsAcceptedOfflineStartEverythingLocalOnly) {
  start();
  auto accepted = call("POST", "/api/terms/accept", {{"offline", true}});
  ASSERT_EQ(accepted.status, 200u) << accepted.body;
  EXPECT_TRUE(base::testing::eventually([&] { return sync_mode() == "embedded"; }, 30s));
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        auto dashboard = service_->run(service_->state().sync->dashboard());
        return !dashboard.status.endpoint_id.empty();
      },
      30s));
  EXPECT_FALSE(peer_publishes_outside());
  EXPECT_EQ(audit()["offline_locked"], true);

  attempt_outside_lookups();
  EXPECT_EQ(refused_services(), (std::vector<std::string>{"pkarr_lookup", "dns_discovery"}));
  EXPECT_EQ(audit()["blocked_count"], 2);
  expect_nothing_went_outside();
}

// The census sees a publisher that is allowed out: in the hosted mode, once the terms are
// accepted, the peer node's publisher asks the name server for the relay's host. Switching to
// local-only then stops both endpoints' publishing at once: the peer node drops its outside
// services, the engine starts again local-only, and from then on nothing leaves.
TEST_F(LocalOnlyCensusTest, ASwitchToLocalOnlyWhileRunningStopsEveryPublisherAtOnce) {
  save_mode_before_start(Mode::EuVeyrholt);
  start();
  ASSERT_EQ(call("POST", "/api/terms/accept", json::object()).status, 200u);
  EXPECT_TRUE(peer_publishes_outside());
  std::string relay_host = sync::hosted_eu_endpoints().pkarr_url.substr(8);
  relay_host = relay_host.substr(0, relay_host.find('/'));
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        for (const auto& question : resolver_->questions()) {
          if (question == relay_host) return true;
        }
        return false;
      },
      30s))
      << "the census heard no question for " << relay_host;
  EXPECT_TRUE(base::testing::eventually([&] { return sync_mode() == "embedded"; }, 30s));

  auto switched = call("PUT", "/api/network/sovereignty", {{"mode", "local_only"}});
  ASSERT_EQ(switched.status, 200u) << switched.body;
  // The answer comes once both endpoints follow: nothing is left to publish outside.
  EXPECT_FALSE(peer_publishes_outside());
  EXPECT_EQ(audit()["offline_locked"], true);
  census_->forget();
  resolver_->forget();
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        auto dashboard = service_->run(service_->state().sync->dashboard());
        return sync_mode() == "embedded" && !dashboard.status.endpoint_id.empty();
      },
      30s));

  attempt_outside_lookups();
  // A publisher of the engine that was stopped may still have been refused once on its way out:
  // whatever was refused is in the audit, and nothing left.
  auto refused = refused_services();
  EXPECT_NE(std::find(refused.begin(), refused.end(), "pkarr_lookup"), refused.end());
  EXPECT_NE(std::find(refused.begin(), refused.end(), "dns_discovery"), refused.end());
  EXPECT_EQ(audit()["blocked_count"], refused.size());
  expect_nothing_went_outside();
}

// The reverse mismatch: local-only in the sync settings, the hosted mode in the service's
// profile. Both endpoints, and the guard, run local-only.
TEST_F(LocalOnlyCensusTest, ALocalOnlySyncSettingHoldsForTheWholeProgram) {
  save_mode_before_start(Mode::EuVeyrholt);
  auto settings = dir_.path() / "home" / ".config" / "varmello";
  std::filesystem::create_directories(settings);
  ASSERT_TRUE(base::write_file(settings / ".env",
                               "VARMELLO_KEY=VL-7Q2M-K8D4-X9PW-3HTR-6BNF-Z5CY\n"
                               "VARMELLO_NETWORK_MODE=local_only\n"));
  start();
  ASSERT_EQ(call("POST", "/api/terms/accept", json::object()).status, 200u);
  EXPECT_TRUE(base::testing::eventually([&] { return sync_mode() == "embedded"; }, 30s));
  EXPECT_FALSE(peer_publishes_outside());
  EXPECT_EQ(audit()["offline_locked"], true);
  attempt_outside_lookups();
  EXPECT_EQ(audit()["blocked_count"], 2);
  expect_nothing_went_outside();
}

// A local-network name is judged private only by what the local network says about it: the
// hosts file and multicast DNS, never the unicast name server.
TEST_F(LocalOnlyCensusTest, ALocalNameIsNeverAskedOfTheNameServer) {
  save_mode_before_start(Mode::LocalOnly);
  start();
  auto probe = call("POST", "/api/skarvel/probe", {{"url", "https://nas-census.lan/"}});
  EXPECT_EQ(probe.status, 451u) << probe.body;
  EXPECT_EQ(refused_services(), std::vector<std::string>{"skarvel_probe"});
  expect_nothing_went_outside();
}

// The host part of an https URL.
std::string host_of(std::string url) {
  url = url.substr(url.find("://") + 3);
  return url.substr(0, url.find_first_of(":/"));
}

TEST_F(LocalOnlyCensusTest, TheRealServiceSendsNothingBeforeTheTermsAndChecksForUpdatesAfter) {
  const std::string update_host = host_of(sync::hosted_eu_endpoints().updates_url);
  testing::ServiceProcess program({"--bind", "127.0.0.1:0", "--config-dir", config_dir().string(),
                                   "--token", "test-token", "--sync"},
                                  dir_.path() / "stderr.txt",
                                  {{"QUENDRIAL_UPDATE_FIRST_CHECK_SECS", "0"},
                                   {"QUENDRIAL_CONFIG_DIR", ""},
                                   {"http_proxy", ""},
                                   {"https_proxy", ""},
                                   {"HTTPS_PROXY", ""},
                                   {"all_proxy", ""},
                                   {"ALL_PROXY", ""}});
  ASSERT_TRUE(program.wait_until_listening(60s)) << program.stderr_text();
  auto ask = [&](const std::string& method, const std::string& target, const json& body = nullptr) {
    std::map<std::string, std::string> headers = {{"x-varmello-token", "test-token"}};
    if (!body.is_null()) headers["content-type"] = "application/json";
    return testing::http_request(program.port(), method, target, headers,
                                 body.is_null() ? std::string() : body.dump());
  };
  auto heard = [&](const std::string& host) {
    auto questions = resolver_->questions();
    return std::find(questions.begin(), questions.end(), host) != questions.end();
  };

  auto audit = [&] { return json::parse(ask("GET", "/api/network/egress-audit").body); };
  auto refused_services = [&] {
    std::vector<std::string> services;
    const json log = audit();
    for (const auto& event : log["recent_blocked"]) services.push_back(event["service"]);
    return services;
  };
  auto refused = [&](const std::string& service) {
    auto services = refused_services();
    return std::find(services.begin(), services.end(), service) != services.end();
  };

  // The update check was due at once: it has come to the terms and waits. A loop that did not
  // wait would have asked for the feed's host, or been refused by the guard.
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        return program.stderr_text().find(
                   "automatic update check waits for the terms to be accepted") !=
                   std::string::npos ||
               heard(update_host) || refused("app_update_check");
      },
      60s))
      << program.stderr_text();
  EXPECT_FALSE(refused("app_update_check"));

  // The routes that reach outside hosts are refused by the guard, whatever the mode says, and
  // the audit counts them.
  auto registry = ask("GET", "/api/network/proxy/registry");
  EXPECT_EQ(registry.status, 451u) << registry.body;
  EXPECT_EQ(ask("GET", "/api/news/brellowick").status, 200u);
  EXPECT_EQ(ask("POST", "/api/monitor/speed-test", json::object()).status, 200u);
  json log = audit();
  for (const auto& event : log["recent_blocked"]) EXPECT_EQ(event["reason"], "terms_not_accepted");
  for (const char* service : {"marketplace_registry", "brellowick_news", "monitor_speed_test"}) {
    EXPECT_TRUE(refused(service)) << service;
  }
  EXPECT_EQ(log["blocked_count"], log["recent_blocked"].size());
  EXPECT_EQ(log["allowed_count"], 0);
  EXPECT_EQ(log["recent_allowed"], json::array());
  expect_nothing_went_outside();

  // Accepted in the default mode: the update check goes out, and the audit lists it.
  auto accepted = ask("POST", "/api/terms/accept", json::object());
  ASSERT_EQ(accepted.status, 200u) << accepted.body;
  EXPECT_TRUE(base::testing::eventually([&] { return heard(update_host); }, 60s))
      << "the name server heard no question for " << update_host;
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        const json log = audit();
        for (const auto& event : log["recent_allowed"]) {
          if (event["service"] == "app_update_check" && event["target"] == update_host &&
              event["mode"] == "eu_veyrholt" && event["timestamp_ms"].get<std::uint64_t>() > 0) {
            return true;
          }
        }
        return false;
      },
      30s));
}

}  // namespace
}  // namespace varmello::daemon

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (auto reason = varmello::testing::network_namespace_unavailable()) {
    varmello::daemon::namespace_failure() = *reason;
  } else if (auto made = varmello::testing::create_census_namespace(); !made) {
    varmello::daemon::namespace_failure() =
        "cannot set up a network namespace: " + made.error().to_string();
  } else if (auto entered = (*made)->enter_on_this_thread(); !entered) {
    varmello::daemon::namespace_failure() =
        "cannot enter the namespace: " + entered.error().to_string();
  } else {
    varmello::daemon::program_namespace() = std::move(*made);
  }
  int result = RUN_ALL_TESTS();
  // As base/test_main.cc does: the blocking pool's threads end while OpenSSL, which keeps state
  // per thread, is still set up, rather than at exit after its exit handler.
  varmello::base::stop_blocking_pool();
  varmello::daemon::program_namespace().reset();
  return result;
}
