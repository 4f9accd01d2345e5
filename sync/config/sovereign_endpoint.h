#pragma once
// Binding a peer-to-peer endpoint in a network mode: which relay and which address services it
// may use, from the effective endpoints of a sovereignty profile.
//
// "eu_veyrholt" / "custom_self_hosted": no relay or address service beyond the profile's relay,
// pkarr relay and DNS origin. "local_only": no relay, no outside service. "standard": the
// platform's public defaults. In every mode a multicast DNS lookup is added after the bind when
// it can be built.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/discovery.h"
#include "net/endpoint.h"
#include "sync/config/environment.h"
#include "sync/config/sovereignty.h"

namespace varmello::sync {

inline constexpr std::string_view kSyncAlpn = "varmello/sync/1";
inline constexpr std::string_view kRemoteAlpn = "quendrial/remote/1";

// What a profile asks of an endpoint: computed before anything is bound.
struct SovereignEndpointPlan {
  NetworkSovereigntyMode mode = NetworkSovereigntyMode::EuVeyrholt;
  net::RelayConfig relay;
  std::string pkarr_url;         // empty: no pkarr publishing or lookup
  std::string dns_origin;        // empty: no DNS lookup
  bool public_defaults = false;  // the standard mode's default address services
  // "Failed to bind Varmello P2P endpoint (sovereign mode)" and its standard and local twins.
  std::string bind_failure_context;
};

// The plan of a profile. An unparsable relay URL fails with "Invalid sovereign relay URL '{}'",
// an unparsable pkarr URL with "Invalid sovereign Pkarr URL '{}'" (the parse error as cause).
base::Result<SovereignEndpointPlan> plan_sovereign_endpoint(
    const NetworkSovereigntyProfile& profile);

// How the binding builds the pieces it needs. The defaults bind a QUIC endpoint; tests put in
// the in-memory network.
struct SovereignBindServices {
  using BindFn =
      std::function<boost::asio::awaitable<base::Result<net::Endpoint>>(net::EndpointConfig)>;
  BindFn bind;
  // A pkarr publisher (signing with the endpoint's key) and resolver at a URL.
  std::function<base::Result<std::shared_ptr<net::Discovery>>(const std::string& url,
                                                              const net::SecretKey& own_key)>
      pkarr;
  // Node address lookup under a DNS origin.
  std::function<base::Result<std::shared_ptr<net::Discovery>>(const std::string& origin)> dns;
  // The platform's default address services of the standard mode.
  std::function<std::vector<std::shared_ptr<net::Discovery>>()> public_defaults;
  // The local-network lookup by multicast DNS for a bound endpoint.
  std::function<boost::asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>>(
      const net::Endpoint&)>
      mdns;
  // The program's network profile (program_network.h), read at each bind. Given, the folder-
  // sync binding takes it as it stands instead of the active profile with the caller's mode, so
  // the engine binds in the one mode the whole program runs in.
  std::function<NetworkSovereigntyProfile()> profile;
  // The relay's credential (relay_credentials.h), read at each bind that names a relay.
  std::function<std::optional<net::RelayCredentials>()> relay_credentials;

  // What this build offers: QUIC binding, pkarr publishing and lookup, DNS lookup under an
  // origin, multicast DNS on the local network; the standard mode's public defaults are none
  // (there are no public relays or address servers of ours to point at).
  static SovereignBindServices platform();
};

// What happens to a multicast DNS lookup that cannot be built (the endpoint is returned anyway).
enum class MdnsFailure {
  print,   // "[mdns] Local LAN discovery unavailable: {}\n" on standard error
  silent,  // dropped
};

// The folder-sync engine's binding: the active profile (see load_active_network_sovereignty_
// profile) with the caller's mode and, when not blank, its custom relay URL.
boost::asio::awaitable<base::Result<net::Endpoint>> bind_sovereign_endpoint(
    net::SecretKey secret_key, std::vector<std::string> alpns, NetworkSovereigntyMode mode,
    std::optional<std::string> custom_relay_url);
boost::asio::awaitable<base::Result<net::Endpoint>> bind_sovereign_endpoint(
    net::SecretKey secret_key, std::vector<std::string> alpns, NetworkSovereigntyMode mode,
    std::optional<std::string> custom_relay_url, Environment env,
    std::optional<std::filesystem::path> profile_fallback, SovereignBindServices services);

// Brings a bound endpoint's outside address services (pkarr, DNS) in line with `profile`, at
// once: those the profile's mode does not allow are dropped (a publisher stops), those it asks
// for are built anew (signing with `secret_key`, which must be the endpoint's) and publish our
// address; the local-network services (multicast DNS, static) stay. Blocking: a dropped
// publisher may wait for its request in flight.
base::Result<void> apply_sovereign_profile(net::Endpoint& endpoint,
                                           const NetworkSovereigntyProfile& profile,
                                           const net::SecretKey& secret_key,
                                           const SovereignBindServices& services);

// The peer RPC node's binding, from a given profile. A multicast DNS failure is dropped unless
// `mdns_failure` says otherwise.
boost::asio::awaitable<base::Result<net::Endpoint>> bind_sovereign_endpoint_with_profile(
    NetworkSovereigntyProfile profile, net::SecretKey secret_key, std::vector<std::string> alpns);
boost::asio::awaitable<base::Result<net::Endpoint>> bind_sovereign_endpoint_with_profile(
    NetworkSovereigntyProfile profile, net::SecretKey secret_key, std::vector<std::string> alpns,
    SovereignBindServices services, MdnsFailure mdns_failure);

}  // namespace varmello::sync
