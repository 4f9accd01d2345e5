/*
 * Decides whether a host text or a socket address lies outside the local and special-purpose
 * ranges listed here. A parsed address is held as 16 bytes, IPv4 in the mapped form
 * ::ffff:a.b.c.d, so is_public_ipv6 can judge both families and pass embedded IPv4 addresses to
 * is_public_ipv4. Host text goes through parse_host_address first, while socket addresses are
 * judged from their bytes. No DNS lookup is made, and the only shared data is constant.
 */
#include "auth/public_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <initializer_list>

#include "base/text.h"

namespace varmello::auth {

namespace {

using Bytes = std::array<std::uint8_t, 16>;

// Fills bytes 10 to 15 with the highest byte of the value first. The first ten must already be
// zero, or the mapped prefix will not be recognised later.
IpAddress mapped_ipv4(std::uint32_t value) {
  IpAddress address;
  address.bytes[10] = 0xff;
  address.bytes[11] = 0xff;
  for (int i = 0; i < 4; ++i) {
    address.bytes[12 + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
  return address;
}

int digit_value(char c, unsigned base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  // A digit the base lacks gives -1: "f" is 15 in base 16 but refused in base 10.
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// One part of an IPv4 spelling; none when it is empty, has a digit its base lacks, or passes
// 32 bits.
std::optional<std::uint64_t> parse_part(std::string_view part) {
  // The prefix picks the base: "0x7f" and "0177" are both 127, and "08" fails because 8 is no
  // octal digit. The size test leaves a lone "0" decimal.
  unsigned base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = digit_value(c, base);
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    // Tested after each digit, so the value fits 32 bits before the next multiplication and cannot
    // overflow 64.
    if (value > 0xffffffffu) return std::nullopt;
  }
  return value;
}

std::uint32_t embedded_ipv4(const Bytes& a, std::size_t at) {
  return (std::uint32_t{a[at]} << 24) | (std::uint32_t{a[at + 1]} << 16) |
         (std::uint32_t{a[at + 2]} << 8) | std::uint32_t{a[at + 3]};
}

bool in_ipv4_range(std::uint32_t value, std::uint32_t network, int prefix) {
  std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (value & mask) == network;
}

bool is_public_ipv4(std::uint32_t value) {
  struct Range {
    std::uint32_t network;
    int prefix;
  };
  static constexpr Range kNotPublic[] = {
      {0x00000000, 8},   // "this network", 0.0.0.0 included
      {0x0a000000, 8},   // private
      {0x64400000, 10},  // carrier-grade NAT, overlay VPNs
      {0x7f000000, 8},   // loopback
      {0xa9fe0000, 16},  // link-local, cloud metadata services
      {0xac100000, 12},  // private
      {0xc0000000, 24},  // IETF protocol assignments
      {0xc0a80000, 16},  // private
      {0xc6120000, 15},  // benchmarking
      {0xe0000000, 4},   // multicast
      {0xf0000000, 4},   // reserved, broadcast
  };
  for (const Range& range : kNotPublic) {
    if (in_ipv4_range(value, range.network, range.prefix)) return false;
  }
  return true;
}

// The prefix may have at most 16 bytes, since the index is not checked.
bool starts_with_bytes(const Bytes& a, std::initializer_list<std::uint8_t> prefix) {
  std::size_t i = 0;
  for (std::uint8_t byte : prefix) {
    if (a[i++] != byte) return false;
  }
  return true;
}

bool is_public_ipv6(const Bytes& a) {
  // ::ffff:0:0/96, the mapped form: the IPv4 address decides.
  if (starts_with_bytes(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff})) {
    return is_public_ipv4(embedded_ipv4(a, 12));
  }
  // ::/96: unspecified, loopback and the deprecated IPv4-compatible addresses.
  if (starts_with_bytes(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) return false;
  // 64:ff9b::/96, NAT64's well-known prefix, reaches the IPv4 address inside.
  if (starts_with_bytes(a, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) {
    return is_public_ipv4(embedded_ipv4(a, 12));
  }
  if (starts_with_bytes(a, {0x00, 0x64, 0xff, 0x9b, 0x00, 0x01})) return false;  // local NAT64
  if (starts_with_bytes(a, {0x01, 0x00, 0, 0, 0, 0, 0, 0})) return false;        // discard
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] < 0x02) return false;  // 2001::/23, Teredo included
  // 2002::/16, 6to4: the relay on the IPv4 address inside.
  if (a[0] == 0x20 && a[1] == 0x02) return is_public_ipv4(embedded_ipv4(a, 2));
  // The mask ignores the lowest bit, so both fc and fd match.
  if ((a[0] & 0xfe) == 0xfc) return false;                  // unique local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return false;  // link-local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return false;  // site-local (deprecated)
  return a[0] != 0xff;                                      // multicast
}

bool host_ends_with_any(std::string_view name, std::initializer_list<std::string_view> suffixes) {
  for (std::string_view suffix : suffixes) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

}  // namespace

// Accepts one to four parts, as the classic resolver functions do: "127.1" has 127 in the top byte
// and 1 in the other three, giving 127.0.0.1. An empty part fails the whole text.
std::optional<IpAddress> parse_ipv4_as_resolver(std::string_view text) {
  std::uint64_t parts[4] = {};
  std::size_t count = 0;
  while (true) {
    // Reached only after a further dot, so "1.2.3.4.5" is refused before a fifth part could be
    // written past the array.
    if (count == 4) return std::nullopt;
    std::size_t dot = text.find('.');
    auto part = parse_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[count++] = *part;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // Every part but the last is one byte; the last fills the bytes that remain.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xff) return std::nullopt;
    value |= static_cast<std::uint32_t>(parts[i]) << (24 - 8 * i);
  }
  // With three parts the last may fill two bytes: the shift by 16 leaves 65535, so "1.2.65535"
  // passes and "1.2.65536" does not.
  std::uint64_t last_limit = std::uint64_t{0xffffffff} >> (8 * (count - 1));
  if (parts[count - 1] > last_limit) return std::nullopt;
  value |= static_cast<std::uint32_t>(parts[count - 1]);
  return mapped_ipv4(value);
}

std::optional<IpAddress> parse_host_address(std::string_view host) {
  std::string_view text = base::trim_white_space(host);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  if (text.ends_with('.')) text.remove_suffix(1);
  if (text.find(':') != std::string_view::npos) {
    // Drops a zone such as "%eth0", which inet_pton does not accept.
    std::string copy(text.substr(0, text.find('%')));
    IpAddress address;
    if (::inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) != 1) return std::nullopt;
    return address;
  }
  return parse_ipv4_as_resolver(text);
}

bool is_public_address(const IpAddress& address) { return is_public_ipv6(address.bytes); }

// Null and families other than IPv4 and IPv6 are not public. The pointer must lead to a full
// structure of its family, because that many bytes are copied; copying also avoids alignment
// trouble.
bool is_public_address(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    // The socket address is in network byte order, while the range table is in host order.
    return is_public_ipv4(ntohl(in.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    IpAddress ip;
    std::memcpy(ip.bytes.data(), &in6.sin6_addr, 16);
    return is_public_address(ip);
  }
  return false;
}

// Strips every final dot, since parse_host_address removes just one and "10.0.0.1.." would
// otherwise not be read as an address. An empty name counts as non-public.
bool host_spells_non_public_address(std::string_view host) {
  std::string name = base::ascii_lowercase(base::trim_white_space(host));
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name == "localhost") return true;
  // The leading dots keep a name such as "mylocal" from matching; the lower-casing above makes the
  // comparison work for any capitals.
  if (host_ends_with_any(name, {".localhost", ".local", ".lan", ".internal"})) return true;
  auto address = parse_host_address(name);
  // Text that is no address gives false, which says nothing about where a DNS name resolves.
  return address && !is_public_address(*address);
}

std::string address_text(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const Bytes& a = address.bytes;
  if (starts_with_bytes(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff})) {
    ::inet_ntop(AF_INET, a.data() + 12, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, a.data(), text, sizeof text);
  }
  return text;
}

}  // namespace varmello::auth
