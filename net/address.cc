/*
 * Turns text into socket addresses and back. Parsing splits off the port, checks it, and leaves
 * the IP part to from_ip, which tries IPv4 and then IPv6; both end in the factory functions that
 * fill the fields. Printing puts IPv6 in brackets, as parsing requires, so printed text can be
 * read again.
 */
#include "net/address.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <charconv>
#include <ostream>

namespace varmello::net {
namespace {

base::Error invalid_address(std::string_view text) {
  return base::Error::invalid("invalid socket address '" + std::string(text) +
                              "': expected IPv4:port or [IPv6]:port");
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Five digits at most keep the value at 99999 or below, so the range check after parsing is
  // enough. Leading zeros pass ("00080" is 80); a sign does not.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

SocketAddress SocketAddress::ipv4(std::array<uint8_t, 4> address, std::uint16_t port) {
  SocketAddress result;
  result.family_ = Family::ipv4;
  // The other twelve bytes stay zero, which the defaulted comparison relies on, since it compares
  // the whole array.
  std::copy(address.begin(), address.end(), result.bytes_.begin());
  result.port_ = port;
  return result;
}

SocketAddress SocketAddress::ipv6(std::array<uint8_t, 16> address, std::uint16_t port,
                                  std::uint32_t scope_id) {
  SocketAddress result;
  result.family_ = Family::ipv6;
  result.bytes_ = address;
  result.port_ = port;
  result.scope_id_ = scope_id;
  return result;
}

base::Result<SocketAddress> SocketAddress::from_ip(std::string_view ip, std::uint16_t port) {
  std::string text(ip);
  std::uint32_t scope_id = 0;
  if (auto percent = text.find('%'); percent != std::string::npos) {
    std::string scope = text.substr(percent + 1);
    text.resize(percent);
    // The scope is taken as an interface name first; only when no interface has that name is it
    // read as a decimal index. An empty or partly numeric scope is refused.
    unsigned index = if_nametoindex(scope.c_str());
    if (index == 0) {
      auto [end, error] = std::from_chars(scope.data(), scope.data() + scope.size(), index);
      if (error != std::errc() || end != scope.data() + scope.size()) {
        return base::Error::invalid("invalid IP address '" + std::string(ip) + "'");
      }
    }
    scope_id = index;
  }
  std::array<uint8_t, 4> v4{};
  if (scope_id == 0 && inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return ipv4(v4, port);
  std::array<uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return ipv6(v6, port, scope_id);
  return base::Error::invalid("invalid IP address '" + std::string(ip) + "'");
}

base::Result<SocketAddress> SocketAddress::parse(std::string_view text) {
  std::string_view ip;
  std::string_view port;
  if (text.starts_with('[')) {
    // For "[::1]:5353" the mark is found at 4, so the address is the 3 characters from 1 and the
    // port starts at 6.
    auto close = text.find("]:");
    if (close == std::string_view::npos) return invalid_address(text);
    ip = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (ip.find(':') == std::string_view::npos) return invalid_address(text);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return invalid_address(text);
    ip = text.substr(0, colon);
    port = text.substr(colon + 1);
    // Unbracketed IPv6 is refused because its port cannot be told from its last group: "::1:80"
    // would split into "::1" and "80".
    if (ip.find(':') != std::string_view::npos) return invalid_address(text);
  }
  auto port_value = parse_port(port);
  if (!port_value) return invalid_address(text);
  auto address = from_ip(ip, *port_value);
  // The error is replaced so that it names the whole text, not just the IP part.
  if (!address) return invalid_address(text);
  return *address;
}

bool SocketAddress::is_unspecified() const {
  auto bytes = address_bytes();
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool SocketAddress::is_loopback() const {
  if (is_ipv4()) return bytes_[0] == 127;
  static constexpr std::array<uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 1};
  return bytes_ == kLoopback;
}

std::string SocketAddress::ip_string() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(is_ipv4() ? AF_INET : AF_INET6, bytes_.data(), buffer, sizeof buffer);
  std::string text = buffer;
  // The scope is printed as its index, even when it was parsed from an interface name.
  if (!is_ipv4() && scope_id_ != 0) text += "%" + std::to_string(scope_id_);
  return text;
}

std::string SocketAddress::to_string() const {
  if (is_ipv4()) return ip_string() + ":" + std::to_string(port_);
  return "[" + ip_string() + "]:" + std::to_string(port_);
}

std::ostream& operator<<(std::ostream& out, const SocketAddress& address) {
  return out << address.to_string();
}

}  // namespace varmello::net
