#pragma once
// The DNS message format (RFC 1035) as far as address discovery needs it: questions, and
// answers whose TXT strings carry a node's addresses. Used by mDNS, DNS and pkarr lookups.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/address.h"

namespace varmello::net::detail {

inline constexpr std::uint16_t kDnsTypeA = 1;
inline constexpr std::uint16_t kDnsTypeTxt = 16;
inline constexpr std::uint16_t kDnsTypeAaaa = 28;
inline constexpr std::uint16_t kDnsTypeAny = 255;
inline constexpr std::uint16_t kDnsClassIn = 1;
inline constexpr std::uint16_t kDnsFlagResponse = 0x8000;
inline constexpr std::uint16_t kDnsFlagAuthoritative = 0x0400;

struct DnsQuestion {
  std::string name;  // dotted, without the final dot
  std::uint16_t type = kDnsTypeTxt;
  std::uint16_t klass = kDnsClassIn;
};

struct DnsRecord {
  std::string name;
  std::uint16_t type = kDnsTypeTxt;
  std::uint16_t klass = kDnsClassIn;  // the mDNS cache-flush bit included
  std::uint32_t ttl = 0;
  std::vector<std::string> txt;  // TXT records: the character strings
  // A and AAAA records: the address (port 0).
  std::optional<SocketAddress> address;
};

struct DnsMessage {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<DnsQuestion> questions;
  std::vector<DnsRecord> answers;  // answers and additional records

  bool is_response() const { return (flags & kDnsFlagResponse) != 0; }
};

std::vector<uint8_t> encode_dns(const DnsMessage& message);
// Decodes a message (name compression included); A and AAAA records carry their address, records
// of other types than TXT are kept with empty `txt`. Malformed input is an invalid_input error.
base::Result<DnsMessage> decode_dns(std::span<const uint8_t> bytes);

// Case-insensitive comparison of DNS names.
bool dns_name_equal(std::string_view a, std::string_view b);

// The TXT strings that carry addresses: "addr=IP:PORT" for each.
std::vector<std::string> address_txt(const std::vector<SocketAddress>& addresses);
std::vector<SocketAddress> addresses_from_txt(const std::vector<std::string>& txt);

}  // namespace varmello::net::detail
