#pragma once
// Which addresses a request aimed by a web page or a peer may reach: public unicast addresses
// only. A host spelled as a number is read the way the system's resolver reads it ("127.1",
// "2130706433", "0x7f000001" and "0177.0.0.1" are all 127.0.0.1), and an IPv6 address that
// carries an IPv4 one (mapped, NAT64, 6to4) is judged by the address it carries. The HTTP
// client's `AddressPolicy::public_only` checks every connection it opens with
// `is_public_address`, which is what counts: a name may resolve anywhere.
//
// Not public: 0.0.0.0/8, 10/8, 100.64/10, 127/8, 169.254/16, 172.16/12, 192.0.0/24,
// 192.168/16, 198.18/15, 224/4 and 240/4 (broadcast included); ::/96 (unspecified, loopback and
// the deprecated IPv4-compatible form), 64:ff9b:1::/48, 100::/64, 2001::/23, fc00::/7,
// fe80::/10, fec0::/10 and ff00::/8; ::ffff:0:0/96, 64:ff9b::/96 and 2002::/16 as the IPv4
// address inside. The documentation ranges (192.0.2/24, 198.51.100/24, 203.0.113/24,
// 2001:db8::/32) lead nowhere inside the machine or its networks and count as public.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace varmello::auth {

// An IP address as 16 bytes; an IPv4 address in its mapped form (::ffff:a.b.c.d).
struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An IPv4 address in any spelling the resolver accepts: one to four parts separated by dots,
// each decimal, octal (a leading "0") or hexadecimal ("0x"), the last part filling the bytes
// that remain. None for any other text.
std::optional<IpAddress> parse_ipv4_as_resolver(std::string_view text);

// The address a URL host spells, if it spells one: an IPv6 address (brackets and a zone
// allowed) or an IPv4 address as `parse_ipv4_as_resolver` reads it; a trailing dot is ignored.
std::optional<IpAddress> parse_host_address(std::string_view host);

bool is_public_address(const IpAddress& address);
// For a socket address (AF_INET or AF_INET6); false for any other family.
bool is_public_address(const sockaddr* address);

// Whether the host of a URL is, as spelled, certain not to be public: empty, "localhost", a name
// ending ".localhost", ".local", ".lan" or ".internal" (any case, a trailing dot ignored), or an
// address that is not public. A name that is none of these may still resolve to a private
// address: only the connection check settles that.
bool host_spells_non_public_address(std::string_view host);

// The text form of an address for messages: dotted for IPv4 (and mapped IPv4), RFC 5952 for
// IPv6.
std::string address_text(const IpAddress& address);

}  // namespace varmello::auth
