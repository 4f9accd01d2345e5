#include "sync/config/sovereign_endpoint.h"

#include <boost/url/parse.hpp>

#include <cstdio>

#include "base/blocking.h"
#include "base/log.h"
#include "base/text.h"
#include "net/relay_url.h"

namespace varmello::sync {
namespace {

base::Error unavailable(std::string_view service) {
  return base::Error::not_found(std::string(service) + " discovery is not available in this build");
}

// A relay is a TURN server named by a turn: URI or by the http(s) URL of its host.
base::Result<void> check_relay_url(const std::string& text) {
  auto server = net::parse_relay_url(text);
  if (!server) return std::move(server).error();
  return base::ok();
}

base::Result<void> check_url(const std::string& text) {
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url) return base::Error::invalid(url.error().message());
  return base::ok();
}

void add_service(std::vector<std::shared_ptr<net::Discovery>>& list, std::string_view what,
                 base::Result<std::shared_ptr<net::Discovery>> service) {
  if (service) {
    list.push_back(std::move(*service));
  } else {
    // The endpoint still works through its direct addresses; only the lookup is missing.
    base::log_warn("address service unavailable", {{"service", what}, {"error", service.error()}});
  }
}

// The address services that reach outside the local network, as the plan asks for them.
std::vector<std::shared_ptr<net::Discovery>> outside_services(
    const SovereignEndpointPlan& plan, const net::SecretKey& secret_key,
    const SovereignBindServices& services) {
  std::vector<std::shared_ptr<net::Discovery>> list;
  if (!plan.pkarr_url.empty() && services.pkarr) {
    add_service(list, "pkarr", services.pkarr(plan.pkarr_url, secret_key));
  }
  if (!plan.dns_origin.empty() && services.dns) {
    add_service(list, "dns", services.dns(plan.dns_origin));
  }
  if (plan.public_defaults && services.public_defaults) {
    for (auto& service : services.public_defaults()) list.push_back(std::move(service));
  }
  return list;
}

boost::asio::awaitable<base::Result<net::Endpoint>> bind_with_plan(SovereignEndpointPlan plan,
                                                                   net::SecretKey secret_key,
                                                                   std::vector<std::string> alpns,
                                                                   SovereignBindServices services,
                                                                   MdnsFailure mdns_failure) {
  if (!services.bind) co_return base::Error::internal("no endpoint binder given");
  net::EndpointConfig config;
  config.secret_key = std::move(secret_key);
  config.alpns = std::move(alpns);
  config.relay = plan.relay;
  if (plan.relay.mode == net::RelayMode::custom && services.relay_credentials) {
    auto read = services.relay_credentials;
    if (auto credentials = co_await base::blocking(std::move(read))) {
      config.relay_credentials = std::move(*credentials);
    }
  }
  config.discovery = outside_services(plan, config.secret_key, services);

  auto bound = co_await services.bind(std::move(config));
  if (!bound) {
    co_return base::Error(bound.error().kind(), plan.bind_failure_context)
        .with_cause(std::move(bound).error());
  }
  net::Endpoint endpoint = std::move(*bound);
  base::Result<std::shared_ptr<net::Discovery>> mdns =
      base::Result<std::shared_ptr<net::Discovery>>(unavailable("multicast DNS"));
  if (services.mdns) mdns = co_await services.mdns(endpoint);
  if (mdns) {
    endpoint.add_discovery(std::move(*mdns));
  } else if (mdns_failure == MdnsFailure::print) {
    std::string line = "[mdns] Local LAN discovery unavailable: " + mdns.error().to_string() + "\n";
    std::fputs(line.c_str(), stderr);
  }
  co_return endpoint;
}

boost::asio::awaitable<base::Result<net::Endpoint>> bind_with_profile(
    NetworkSovereigntyProfile profile, net::SecretKey secret_key, std::vector<std::string> alpns,
    SovereignBindServices services, MdnsFailure mdns_failure) {
  auto plan = plan_sovereign_endpoint(profile);
  if (!plan) co_return std::move(plan).error();
  co_return co_await bind_with_plan(std::move(*plan), std::move(secret_key), std::move(alpns),
                                    std::move(services), mdns_failure);
}

boost::asio::awaitable<base::Result<net::Endpoint>> bind_in_mode(
    net::SecretKey secret_key, std::vector<std::string> alpns, NetworkSovereigntyMode mode,
    std::optional<std::string> custom_relay_url, Environment env,
    std::optional<std::filesystem::path> profile_fallback, SovereignBindServices services) {
  if (services.profile) {
    // The program's one profile decides, whatever mode the caller's settings held.
    auto read = services.profile;
    NetworkSovereigntyProfile profile = co_await base::blocking(std::move(read));
    co_return co_await bind_with_profile(std::move(profile), std::move(secret_key),
                                         std::move(alpns), std::move(services), MdnsFailure::print);
  }
  NetworkSovereigntyProfile profile = co_await base::blocking([&env, &profile_fallback] {
    return load_active_network_sovereignty_profile(env, profile_fallback);
  });
  profile.mode = mode;
  if (custom_relay_url) {
    std::string_view relay = base::trim_white_space(*custom_relay_url);
    if (!relay.empty()) profile.relay_url = std::string(relay);
  }
  co_return co_await bind_with_profile(std::move(profile), std::move(secret_key), std::move(alpns),
                                       std::move(services), MdnsFailure::print);
}

}  // namespace

base::Result<SovereignEndpointPlan> plan_sovereign_endpoint(
    const NetworkSovereigntyProfile& profile) {
  EffectiveSovereigntyEndpoints endpoints = profile.effective_endpoints();
  SovereignEndpointPlan plan;
  plan.mode = endpoints.mode;
  switch (endpoints.mode) {
    case NetworkSovereigntyMode::Standard:
      plan.relay = net::RelayConfig::default_servers();
      plan.public_defaults = true;
      plan.bind_failure_context = "Failed to bind Varmello P2P endpoint (standard mode)";
      return plan;
    case NetworkSovereigntyMode::LocalOnly:
      plan.relay = net::RelayConfig::none();
      plan.bind_failure_context = "Failed to bind Varmello P2P endpoint (local_only mode)";
      return plan;
    case NetworkSovereigntyMode::EuVeyrholt:
    case NetworkSovereigntyMode::CustomSelfHosted:
      break;
  }
  plan.bind_failure_context = "Failed to bind Varmello P2P endpoint (sovereign mode)";
  if (!endpoints.relay_url.empty()) {
    if (auto checked = check_relay_url(endpoints.relay_url); !checked) {
      return base::Error::invalid("Invalid sovereign relay URL '" + endpoints.relay_url + "'")
          .with_cause(std::move(checked).error());
    }
    plan.relay = net::RelayConfig::custom(endpoints.relay_url);
  }
  if (!endpoints.pkarr_url.empty()) {
    if (auto checked = check_url(endpoints.pkarr_url); !checked) {
      return base::Error::invalid("Invalid sovereign Pkarr URL '" + endpoints.pkarr_url + "'")
          .with_cause(std::move(checked).error());
    }
    plan.pkarr_url = endpoints.pkarr_url;
  }
  plan.dns_origin = endpoints.dns_origin;
  return plan;
}

boost::asio::awaitable<base::Result<net::Endpoint>> bind_sovereign_endpoint(
    net::SecretKey secret_key, std::vector<std::string> alpns, NetworkSovereigntyMode mode,
    std::optional<std::string> custom_relay_url, Environment env,
    std::optional<std::filesystem::path> profile_fallback, SovereignBindServices services) {
  return bind_in_mode(std::move(secret_key), std::move(alpns), mode, std::move(custom_relay_url),
                      std::move(env), std::move(profile_fallback), std::move(services));
}

base::Result<void> apply_sovereign_profile(net::Endpoint& endpoint,
                                           const NetworkSovereigntyProfile& profile,
                                           const net::SecretKey& secret_key,
                                           const SovereignBindServices& services) {
  if (secret_key.public_key() != endpoint.node_id()) {
    return base::Error::invalid("the key given is not the endpoint's");
  }
  auto plan = TRY(plan_sovereign_endpoint(profile));
  std::vector<std::shared_ptr<net::Discovery>> list;
  for (auto& service : endpoint.discovery()) {
    std::string_view name = service->name();
    if (name != "pkarr" && name != "dns") list.push_back(std::move(service));
  }
  for (auto& service : outside_services(plan, secret_key, services)) {
    list.push_back(std::move(service));
  }
  endpoint.replace_discovery(std::move(list));
  return base::ok();
}

boost::asio::awaitable<base::Result<net::Endpoint>> bind_sovereign_endpoint_with_profile(
    NetworkSovereigntyProfile profile, net::SecretKey secret_key, std::vector<std::string> alpns,
    SovereignBindServices services, MdnsFailure mdns_failure) {
  return bind_with_profile(std::move(profile), std::move(secret_key), std::move(alpns),
                           std::move(services), mdns_failure);
}

}  // namespace varmello::sync
