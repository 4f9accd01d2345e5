#include "sync/config/sovereign_endpoint.h"

#include <gtest/gtest.h>

#include <atomic>

#include "net/endpoint_memory.h"
#include "net/net_test_support.h"
#include "sync/config/config_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using Mode = NetworkSovereigntyMode;

TEST(SovereignPlanTest, PerMode) {
  NetworkSovereigntyProfile profile;
  profile.mode = Mode::EuVeyrholt;
  auto eu = plan_sovereign_endpoint(profile);
  ASSERT_TRUE(eu) << eu.error();
  EXPECT_EQ(eu->relay, net::RelayConfig::custom(hosted_eu_endpoints().relay_url));
  EXPECT_EQ(eu->pkarr_url, hosted_eu_endpoints().pkarr_url);
  EXPECT_EQ(eu->dns_origin, hosted_eu_endpoints().dns_origin);
  EXPECT_FALSE(eu->public_defaults);
  EXPECT_EQ(eu->bind_failure_context, "Failed to bind Varmello P2P endpoint (sovereign mode)");

  profile.mode = Mode::CustomSelfHosted;
  profile.relay_url = "OFF";
  profile.pkarr_url = "none";
  profile.dns_origin = "dns.mine.example";
  auto custom = plan_sovereign_endpoint(profile);
  ASSERT_TRUE(custom) << custom.error();
  EXPECT_EQ(custom->relay, net::RelayConfig::none());
  EXPECT_EQ(custom->pkarr_url, "");
  EXPECT_EQ(custom->dns_origin, "dns.mine.example");
  EXPECT_EQ(custom->bind_failure_context, "Failed to bind Varmello P2P endpoint (sovereign mode)");

  profile.mode = Mode::LocalOnly;
  auto local = plan_sovereign_endpoint(profile);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->relay, net::RelayConfig::none());
  EXPECT_EQ(local->pkarr_url, "");
  EXPECT_EQ(local->dns_origin, "");
  EXPECT_FALSE(local->public_defaults);
  EXPECT_EQ(local->bind_failure_context, "Failed to bind Varmello P2P endpoint (local_only mode)");

  profile.mode = Mode::Standard;
  auto standard = plan_sovereign_endpoint(profile);
  ASSERT_TRUE(standard);
  EXPECT_EQ(standard->relay, net::RelayConfig::default_servers());
  EXPECT_TRUE(standard->public_defaults);
  EXPECT_EQ(standard->bind_failure_context, "Failed to bind Varmello P2P endpoint (standard mode)");
}

TEST(SovereignPlanTest, RefusesUrlsThatDoNotParse) {
  const std::tuple<std::optional<std::string>, std::optional<std::string>, std::string> cases[] = {
      {"not a url", std::nullopt, "Invalid sovereign relay URL 'not a url'"},
      {"ftp://relay.example", std::nullopt, "Invalid sovereign relay URL 'ftp://relay.example'"},
      {std::nullopt, "not a url", "Invalid sovereign Pkarr URL 'not a url'"},
      {std::nullopt, " pkarr^relay ", "Invalid sovereign Pkarr URL 'pkarr^relay'"},
  };
  for (const auto& [relay, pkarr, message] : cases) {
    SCOPED_TRACE(message);
    NetworkSovereigntyProfile profile;
    profile.mode = Mode::CustomSelfHosted;
    profile.relay_url = relay;
    profile.pkarr_url = pkarr;
    auto plan = plan_sovereign_endpoint(profile);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), message);
    EXPECT_NE(plan.error().cause(), nullptr);
  }
}

// Services over the in-memory network that record what the binding asked for.
struct Recorder {
  std::shared_ptr<net::MemoryNetwork> network = std::make_shared<net::MemoryNetwork>();
  std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
  bool fail_bind = false;
  bool fail_mdns = false;

  SovereignBindServices services() const {
    SovereignBindServices services;
    auto network = this->network;
    auto calls = this->calls;
    bool fail = fail_bind;
    services.bind =
        [network, calls,
         fail](net::EndpointConfig config) -> asio::awaitable<base::Result<net::Endpoint>> {
      calls->push_back("bind with " + std::to_string(config.discovery.size()) + " services");
      if (fail) {
        return [](std::string) -> asio::awaitable<base::Result<net::Endpoint>> {
          co_return base::Error::io("address in use");
        }("");
      }
      return network->bind(std::move(config));
    };
    services.pkarr = [calls](
                         const std::string& url,
                         const net::SecretKey&) -> base::Result<std::shared_ptr<net::Discovery>> {
      calls->push_back("pkarr " + url);
      return std::make_shared<net::StaticDiscovery>();
    };
    services.dns =
        [calls](const std::string& origin) -> base::Result<std::shared_ptr<net::Discovery>> {
      calls->push_back("dns " + origin);
      return std::make_shared<net::StaticDiscovery>();
    };
    services.public_defaults = [calls] {
      calls->push_back("public defaults");
      return std::vector<std::shared_ptr<net::Discovery>>{std::make_shared<net::StaticDiscovery>()};
    };
    bool mdns_fails = fail_mdns;
    services.mdns = [calls, mdns_fails](const net::Endpoint&)
        -> asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> {
      calls->push_back("mdns");
      base::Result<std::shared_ptr<net::Discovery>> made =
          mdns_fails
              ? base::Result<std::shared_ptr<net::Discovery>>(base::Error::io("no multicast route"))
              : base::Result<std::shared_ptr<net::Discovery>>(
                    std::make_shared<net::StaticDiscovery>());
      return [](base::Result<std::shared_ptr<net::Discovery>> result)
                 -> asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> {
        co_return result;
      }(std::move(made));
    };
    return services;
  }
};

std::vector<std::string> alpns() { return {std::string(kRemoteAlpn)}; }

TEST(SovereignBindTest, LocalOnlyUsesNoOutsideService) {
  Recorder recorder;
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    NetworkSovereigntyProfile profile;
    profile.mode = Mode::LocalOnly;
    profile.relay_url = "https://ignored.example";
    net::SecretKey key = net::SecretKey::generate();
    net::NodeId expected_id = key.public_key();
    auto endpoint = co_await bind_sovereign_endpoint_with_profile(
        profile, std::move(key), alpns(), recorder.services(), MdnsFailure::silent);
    CO_ASSERT_OK(endpoint);
    EXPECT_EQ(endpoint->node_id(), expected_id);
    EXPECT_EQ(endpoint->alpns(), alpns());
    EXPECT_EQ(endpoint->relay(), net::RelayConfig::none());
    EXPECT_EQ(endpoint->discovery().size(), 1u);  // the multicast DNS lookup only
    EXPECT_EQ(*recorder.calls, (std::vector<std::string>{"bind with 0 services", "mdns"}));
    co_await endpoint->close();
  });
}

TEST(SovereignBindTest, SovereignModesUseTheProfilesServices) {
  Recorder recorder;
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    NetworkSovereigntyProfile profile;
    profile.mode = Mode::CustomSelfHosted;
    profile.relay_url = " https://relay.mine.example/ ";
    profile.pkarr_url = "https://pkarr.mine.example/pkarr/";
    profile.dns_origin = "off";
    auto endpoint = co_await bind_sovereign_endpoint_with_profile(
        profile, net::SecretKey::generate(), alpns(), recorder.services(), MdnsFailure::silent);
    CO_ASSERT_OK(endpoint);
    EXPECT_EQ(endpoint->relay(), net::RelayConfig::custom("https://relay.mine.example"));
    EXPECT_EQ(*recorder.calls, (std::vector<std::string>{"pkarr https://pkarr.mine.example/pkarr",
                                                         "bind with 1 services", "mdns"}));
    co_await endpoint->close();
  });
}

TEST(SovereignBindTest, StandardModeUsesThePublicDefaults) {
  Recorder recorder;
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    NetworkSovereigntyProfile profile;
    profile.mode = Mode::Standard;
    auto endpoint = co_await bind_sovereign_endpoint_with_profile(
        profile, net::SecretKey::generate(), alpns(), recorder.services(), MdnsFailure::silent);
    CO_ASSERT_OK(endpoint);
    EXPECT_EQ(endpoint->relay(), net::RelayConfig::default_servers());
    EXPECT_EQ(*recorder.calls,
              (std::vector<std::string>{"public defaults", "bind with 1 services", "mdns"}));
    co_await endpoint->close();
  });
}

TEST(SovereignBindTest, FailuresCarryTheirContext) {
  Recorder recorder;
  recorder.fail_bind = true;
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    NetworkSovereigntyProfile profile;
    profile.mode = Mode::LocalOnly;
    auto failed = co_await bind_sovereign_endpoint_with_profile(
        profile, net::SecretKey::generate(), alpns(), recorder.services(), MdnsFailure::silent);
    CO_ASSERT_TRUE(!failed);
    EXPECT_EQ(failed.error().message(), "Failed to bind Varmello P2P endpoint (local_only mode)");
    EXPECT_EQ(failed.error().to_string(),
              "Failed to bind Varmello P2P endpoint (local_only mode): address in use");

    recorder.calls->clear();
    profile.mode = Mode::CustomSelfHosted;
    profile.pkarr_url = "not a url";
    auto refused = co_await bind_sovereign_endpoint_with_profile(
        profile, net::SecretKey::generate(), alpns(), recorder.services(), MdnsFailure::silent);
    CO_ASSERT_TRUE(!refused);
    EXPECT_EQ(refused.error().message(), "Invalid sovereign Pkarr URL 'not a url'");
    EXPECT_TRUE(recorder.calls->empty());  // nothing was bound
  });
}

TEST(SovereignBindTest, MissingMulticastLookupStillGivesTheEndpoint) {
  Recorder recorder;
  recorder.fail_mdns = true;
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    NetworkSovereigntyProfile profile;
    profile.mode = Mode::LocalOnly;
    ::testing::internal::CaptureStderr();
    auto endpoint = co_await bind_sovereign_endpoint_with_profile(
        profile, net::SecretKey::generate(), alpns(), recorder.services(), MdnsFailure::print);
    std::string printed = ::testing::internal::GetCapturedStderr();
    CO_ASSERT_OK(endpoint);
    EXPECT_TRUE(endpoint->discovery().empty());
    EXPECT_EQ(printed, "[mdns] Local LAN discovery unavailable: no multicast route\n");
    co_await endpoint->close();
  });
}

TEST(SovereignBindServicesTest, PlatformBuildsItsAddressServices) {
  SovereignBindServices services = SovereignBindServices::platform();
  ASSERT_TRUE(services.bind);
  net::SecretKey key = net::SecretKey::generate();
  auto pkarr = services.pkarr("https://pkarr.example", key);
  ASSERT_TRUE(pkarr) << pkarr.error();
  EXPECT_EQ((*pkarr)->name(), "pkarr");
  EXPECT_FALSE(services.pkarr("not a url", key));
  EXPECT_TRUE(services.public_defaults().empty());
  ASSERT_TRUE(services.mdns);
}

class SovereignBindInModeTest : public testing::SandboxTest {};

TEST_F(SovereignBindInModeTest, CallersModeAndRelayReplaceTheActiveProfiles) {
  NetworkSovereigntyProfile active;
  active.mode = Mode::LocalOnly;
  active.pkarr_url = "https://pkarr.active.example";
  active.relay_url = "https://relay.active.example";
  ASSERT_TRUE(save_network_sovereignty_profile(root(), active));
  Environment env = Environment::from_map({{"VARMELLO_CONFIG_DIR", root().native()}});
  Recorder recorder;
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    std::vector<std::string> sync_alpns = {std::string(kSyncAlpn)};
    auto endpoint = co_await bind_sovereign_endpoint(
        net::SecretKey::generate(), sync_alpns, Mode::CustomSelfHosted,
        std::string(" https://relay.caller.example/ "), env, std::nullopt, recorder.services());
    CO_ASSERT_OK(endpoint);
    EXPECT_EQ(endpoint->relay(), net::RelayConfig::custom("https://relay.caller.example"));
    EXPECT_EQ(endpoint->alpns(), sync_alpns);
    EXPECT_EQ(*recorder.calls, (std::vector<std::string>{"pkarr https://pkarr.active.example",
                                                         "dns " + hosted_eu_endpoints().dns_origin,
                                                         "bind with 2 services", "mdns"}));
    co_await endpoint->close();

    recorder.calls->clear();
    auto blank_relay = co_await bind_sovereign_endpoint(net::SecretKey::generate(), sync_alpns,
                                                        Mode::EuVeyrholt, std::string("   "), env,
                                                        std::nullopt, recorder.services());
    CO_ASSERT_OK(blank_relay);
    EXPECT_EQ(blank_relay->relay(), net::RelayConfig::custom(hosted_eu_endpoints().relay_url));
    co_await blank_relay->close();
  });
}

TEST_F(SovereignBindInModeTest, TheProgramsProfileDecidesTheFolderSyncBinding) {
  // The caller's settings say the hosted mode; the program's one profile says local-only.
  Environment env = Environment::from_map({{"VARMELLO_CONFIG_DIR", root().native()}});
  Recorder recorder;
  SovereignBindServices services = recorder.services();
  services.profile = [] {
    NetworkSovereigntyProfile local;
    local.mode = Mode::LocalOnly;
    return local;
  };
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    std::vector<std::string> sync_alpns = {std::string(kSyncAlpn)};
    auto endpoint =
        co_await bind_sovereign_endpoint(net::SecretKey::generate(), sync_alpns, Mode::EuVeyrholt,
                                         std::nullopt, env, std::nullopt, services);
    CO_ASSERT_OK(endpoint);
    EXPECT_EQ(endpoint->relay(), net::RelayConfig::none());
    EXPECT_EQ(*recorder.calls, (std::vector<std::string>{"bind with 0 services", "mdns"}));
    co_await endpoint->close();
  });
}

// An address service that answers to a given name and counts what it was asked to publish.
class NamedDiscovery final : public net::Discovery {
 public:
  explicit NamedDiscovery(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void publish(const net::EndpointAddress&) override { ++published; }
  asio::awaitable<base::Result<std::vector<net::SocketAddress>>> resolve(
      net::NodeId, std::chrono::steady_clock::time_point) override {
    co_return std::vector<net::SocketAddress>{};
  }
  std::atomic<int> published = 0;

 private:
  std::string name_;
};

std::vector<std::string> service_names(const net::Endpoint& endpoint) {
  std::vector<std::string> names;
  for (const auto& service : endpoint.discovery()) names.emplace_back(service->name());
  return names;
}

TEST(SovereignApplyTest, AModeChangeSwapsTheOutsideServicesOfARunningEndpoint) {
  Recorder recorder;
  SovereignBindServices services = recorder.services();
  auto built = std::make_shared<std::vector<std::shared_ptr<NamedDiscovery>>>();
  services.pkarr = [built](const std::string&,
                           const net::SecretKey&) -> base::Result<std::shared_ptr<net::Discovery>> {
    built->push_back(std::make_shared<NamedDiscovery>("pkarr"));
    return built->back();
  };
  services.dns = [](const std::string&) -> base::Result<std::shared_ptr<net::Discovery>> {
    return std::make_shared<NamedDiscovery>("dns");
  };
  net::testing::run_coroutine([&]() -> asio::awaitable<void> {
    net::SecretKey key = net::SecretKey::generate();
    NetworkSovereigntyProfile hosted;
    hosted.mode = Mode::EuVeyrholt;
    auto endpoint = co_await bind_sovereign_endpoint_with_profile(hosted, key.clone(), alpns(),
                                                                  services, MdnsFailure::silent);
    CO_ASSERT_OK(endpoint);
    EXPECT_EQ(service_names(*endpoint), (std::vector<std::string>{"pkarr", "dns", "static"}));
    std::weak_ptr<NamedDiscovery> first_pkarr = built->at(0);
    built->clear();

    NetworkSovereigntyProfile local;
    local.mode = Mode::LocalOnly;
    CO_ASSERT_OK(apply_sovereign_profile(*endpoint, local, key, services));
    // Only the local-network lookup stays; the publisher is gone at once.
    EXPECT_EQ(service_names(*endpoint), std::vector<std::string>{"static"});
    EXPECT_TRUE(first_pkarr.expired());

    CO_ASSERT_OK(apply_sovereign_profile(*endpoint, hosted, key, services));
    EXPECT_EQ(service_names(*endpoint), (std::vector<std::string>{"static", "pkarr", "dns"}));
    CO_ASSERT_TRUE(built->size() == 1u);
    EXPECT_EQ(built->at(0)->published.load(), 1);  // our address, published at once

    auto wrong = apply_sovereign_profile(*endpoint, local, net::SecretKey::generate(), services);
    EXPECT_FALSE(wrong.has_value());
    EXPECT_EQ(service_names(*endpoint).size(), 3u);
    co_await endpoint->close();
  });
}

}  // namespace
}  // namespace varmello::sync
