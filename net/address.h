#pragma once
// Addresses of the peer-to-peer endpoint: IP socket addresses, and the dial address of a peer
// (its node id with the transport addresses it may be reached at).

#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/node_id.h"

namespace varmello::net {

// An IPv4 or IPv6 address with a port.
class SocketAddress {
 public:
  enum class Family : std::uint8_t { ipv4, ipv6 };

  SocketAddress() = default;  // 0.0.0.0:0
  static SocketAddress ipv4(std::array<uint8_t, 4> address, std::uint16_t port);
  static SocketAddress ipv6(std::array<uint8_t, 16> address, std::uint16_t port,
                            std::uint32_t scope_id = 0);
  static SocketAddress loopback_v4(std::uint16_t port = 0) { return ipv4({127, 0, 0, 1}, port); }
  // Reads "192.168.1.7:4433" or "[fe80::1%2]:4433" / "[::1]:4433".
  static base::Result<SocketAddress> parse(std::string_view text);
  // Reads an address without a port ("10.0.0.1", "::1") and gives it `port`.
  static base::Result<SocketAddress> from_ip(std::string_view ip, std::uint16_t port);

  Family family() const { return family_; }
  bool is_ipv4() const { return family_ == Family::ipv4; }
  // The address bytes: 4 for IPv4, 16 for IPv6.
  std::span<const uint8_t> address_bytes() const {
    return {bytes_.data(), is_ipv4() ? std::size_t{4} : std::size_t{16}};
  }
  std::uint16_t port() const { return port_; }
  std::uint32_t scope_id() const { return scope_id_; }
  void set_port(std::uint16_t port) { port_ = port; }
  bool is_unspecified() const;
  bool is_loopback() const;

  // "1.2.3.4:5" or "[::1]:5": the usual socket-address text.
  std::string to_string() const;
  // The address without the port.
  std::string ip_string() const;

  friend auto operator<=>(const SocketAddress&, const SocketAddress&) = default;

 private:
  Family family_ = Family::ipv4;
  std::array<uint8_t, 16> bytes_{};
  std::uint16_t port_ = 0;
  std::uint32_t scope_id_ = 0;
};

std::ostream& operator<<(std::ostream& out, const SocketAddress& address);

// Where a peer can be dialled: its node id, the relay it is reachable through (if any) and its
// direct socket addresses.
struct EndpointAddress {
  NodeId node_id;
  std::optional<std::string> relay_url;
  std::vector<SocketAddress> direct_addresses;

  friend bool operator==(const EndpointAddress&, const EndpointAddress&) = default;
};

}  // namespace varmello::net
