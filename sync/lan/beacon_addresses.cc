/*
 * Works out the IPv4 addresses a LAN beacon lists, the endpoint port it names and the addresses it
 * is sent to. The address list starts with what the system's routing reports and grows by the
 * bound addresses; its texts are then parsed again to derive the broadcast destinations. The
 * functions keep no state between calls, and entries that fail a check are skipped rather than
 * reported.
 */
#include "sync/lan/beacon_addresses.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <memory>

#include "net/egress_gate.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;

bool is_announceable_ipv4(const net::SocketAddress& address) {
  return address.is_ipv4() && !address.is_unspecified() && !address.is_loopback();
}

}  // namespace

std::vector<std::string> detect_local_lan_ipv4s() {
  static constexpr std::string_view kProbeTargets[] = {"8.8.8.8", "192.168.0.1", "10.0.0.1",
                                                       "172.16.0.1"};
  std::vector<std::string> found;
  asio::io_context io;
  for (auto target : kProbeTargets) {
    boost::system::error_code error;
    asio::ip::udp::socket socket(io);
    socket.open(asio::ip::udp::v4(), error);
    if (error) continue;
    socket.bind({asio::ip::address_v4::any(), 0}, error);
    if (error) continue;
    // Connecting makes the kernel pick a route, and with it the source address that local_endpoint
    // reports below. Without a route to this target it fails, and the next one is tried.
    socket.connect({asio::ip::make_address_v4(std::string(target)), 80}, error);
    if (error) continue;
    auto local = socket.local_endpoint(error);
    if (error || !local.address().is_v4()) continue;
    auto bytes = local.address().to_v4().to_bytes();
    auto address = net::SocketAddress::ipv4(bytes, 0);
    if (!is_announceable_ipv4(address)) continue;
    std::string text = address.ip_string();
    if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(text);
  }
  return found;
}

std::vector<std::string> beacon_lan_ips(std::vector<std::string> detected,
                                        const std::vector<net::SocketAddress>& bound) {
  for (const auto& address : bound) {
    if (!is_announceable_ipv4(address)) continue;
    std::string text = address.ip_string();
    // Only additions are checked: duplicates already inside `detected` stay.
    if (std::find(detected.begin(), detected.end(), text) == detected.end()) {
      detected.push_back(std::move(text));
    }
  }
  return detected;
}

std::uint16_t beacon_endpoint_port(const std::vector<net::SocketAddress>& bound) {
  for (const auto& address : bound) {
    if (address.is_ipv4()) return address.port();
  }
  return bound.empty() ? 0 : bound.front().port();
}

std::vector<net::SocketAddress> beacon_destinations(const std::vector<std::string>& lan_ips,
                                                    std::uint16_t port, LimitedBroadcast limited) {
  std::vector<net::SocketAddress> destinations;
  if (limited == LimitedBroadcast::send) {
    destinations.push_back(net::SocketAddress::ipv4({255, 255, 255, 255}, port));
  }
  // In the local-only mode (and before the terms are accepted) a beacon stays on the private
  // networks: the limited broadcast never passes a router, but a.b.c.255 of an address outside
  // the private ranges may well be a host of the internet (the prefix need not be /24).
  const std::shared_ptr<const net::EgressGate> gate = net::egress_gate();
  // True only with a gate present, which is what lets the loop dereference `gate` after testing
  // this flag alone.
  const bool local_only = gate && gate->local_only();
  for (const auto& text : lan_ips) {
    auto address = net::SocketAddress::from_ip(text, port);
    if (!address || !address->is_ipv4()) continue;
    auto bytes = address->address_bytes();
    auto destination = net::SocketAddress::ipv4({bytes[0], bytes[1], bytes[2], 255}, port);
    if (local_only && !gate->allows_address(net::ip_text(destination))) continue;
    destinations.push_back(destination);
  }
  return destinations;
}

}  // namespace varmello::sync
