// The binding with the platform's own services: the QUIC endpoint, and the address services the
// endpoint library offers. Kept apart from sovereign_endpoint.cc so that code binding through
// other services (the in-memory network of tests) does not link the QUIC endpoint.

#include "sync/config/sovereign_endpoint.h"

namespace varmello::sync {
namespace {

base::Error unavailable(std::string_view service) {
  return base::Error::not_found(std::string(service) + " discovery is not available in this build");
}

}  // namespace

SovereignBindServices SovereignBindServices::platform() {
  SovereignBindServices services;
  services.bind = [](net::EndpointConfig config) { return net::Endpoint::bind(std::move(config)); };
  services.pkarr = [](const std::string&) -> base::Result<std::shared_ptr<net::Discovery>> {
    return unavailable("pkarr");
  };
  services.dns = [](const std::string&) -> base::Result<std::shared_ptr<net::Discovery>> {
    return unavailable("DNS");
  };
  services.public_defaults = [] { return std::vector<std::shared_ptr<net::Discovery>>{}; };
  services.mdns = [](const net::Endpoint&) -> base::Result<std::shared_ptr<net::Discovery>> {
    return unavailable("multicast DNS");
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
