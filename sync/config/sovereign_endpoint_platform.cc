// The binding with the platform's own services: the QUIC endpoint, pkarr, DNS and multicast DNS
// address services. Kept apart from sovereign_endpoint.cc so that code binding through
// other services (the in-memory network of tests) does not link the QUIC endpoint.

#include "sync/config/sovereign_endpoint.h"

#include "net/dns_discovery.h"
#include "net/mdns.h"
#include "net/pkarr.h"
#include "sync/config/relay_credentials.h"

namespace varmello::sync {
namespace {

boost::asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> create_mdns(net::NodeId id) {
  auto made = co_await net::MdnsDiscovery::create(id);
  if (!made) co_return std::unexpected(made.error());
  co_return std::shared_ptr<net::Discovery>(std::move(*made));
}

}  // namespace

SovereignBindServices SovereignBindServices::platform() {
  SovereignBindServices services;
  services.bind = [](net::EndpointConfig config) { return net::Endpoint::bind(std::move(config)); };
  services.pkarr =
      [](const std::string& url,
         const net::SecretKey& own_key) -> base::Result<std::shared_ptr<net::Discovery>> {
    net::PkarrOptions options;
    options.urls = {url};
    options.own_key = own_key.clone();
    return net::PkarrDiscovery::create(std::move(options));
  };
  services.dns = [](const std::string& origin) -> base::Result<std::shared_ptr<net::Discovery>> {
    net::DnsDiscoveryOptions options;
    options.origin = origin;
    return net::DnsDiscovery::create(std::move(options));
  };
  services.public_defaults = [] { return std::vector<std::shared_ptr<net::Discovery>>{}; };
  services.relay_credentials = [] { return load_relay_credentials(); };
  services.mdns = [](const net::Endpoint& endpoint)
      -> boost::asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> {
    return create_mdns(endpoint.node_id());
  };
  return services;
}

boost::asio::awaitable<base::Result<net::Endpoint>> bind_sovereign_endpoint(
    net::SecretKey secret_key, std::vector<std::string> alpns, NetworkSovereigntyMode mode,
    std::optional<std::string> custom_relay_url) {
  return bind_sovereign_endpoint(std::move(secret_key), std::move(alpns), mode,
                                 std::move(custom_relay_url), Environment::process(), std::nullopt,
                                 SovereignBindServices::platform());
}

boost::asio::awaitable<base::Result<net::Endpoint>> bind_sovereign_endpoint_with_profile(
    NetworkSovereigntyProfile profile, net::SecretKey secret_key, std::vector<std::string> alpns) {
  return bind_sovereign_endpoint_with_profile(std::move(profile), std::move(secret_key),
                                              std::move(alpns), SovereignBindServices::platform(),
                                              MdnsFailure::silent);
}

}  // namespace varmello::sync
