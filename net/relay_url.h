#pragma once
// The relay a network mode names, as the endpoint reaches it: a TURN server (RFC 8656) on UDP.
// Its address reads as a TURN URI ("turn:relay.example.org", "turn:192.0.2.7:3478",
// "turn:[2001:db8::7]:3478?transport=udp", RFC 7065) or as the http(s) URL of the relay host
// that the sovereign modes carry ("https://relay.example.org", "https://relay.example.org:3478"):
// the host, with the URL's port when it has one, else TURN's port 3478. Credentials never
// travel in the address: a URL with a user part is refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::net {

inline constexpr std::uint16_t kTurnDefaultPort = 3478;

struct RelayServer {
  std::string host;  // a name or an IP address (IPv6 without brackets)
  std::uint16_t port = kTurnDefaultPort;
  friend bool operator==(const RelayServer&, const RelayServer&) = default;
};

// The relay server `url` names, or why it names none.
base::Result<RelayServer> parse_relay_url(std::string_view url);

}  // namespace varmello::net
