#pragma once
// The signed packets of pkarr: a node's DNS records signed by its Ed25519 key. On the wire (the
// relays' GET and PUT bodies) a packet is
//   signature (64 bytes) || timestamp (8 bytes, big-endian microseconds since 1970) || DNS packet
// where the signature covers the bencoded string "3:seqi<timestamp>e1:v<length>:<DNS packet>".
// Relays address packets by the z-base-32 text of the public key.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/address.h"
#include "net/node_id.h"

namespace varmello::net::detail {

inline constexpr std::size_t kPkarrSignatureSize = 64;
inline constexpr std::size_t kPkarrHeaderSize = kPkarrSignatureSize + 8;
inline constexpr std::size_t kPkarrMaxDnsPacket = 1000;

// z-base-32 (the human-oriented alphabet "ybndrfg8ejkmcpqxot1uwisza345h769"), no padding.
std::string z_base32(std::span<const uint8_t> bytes);

// The bytes the signature covers.
std::vector<uint8_t> pkarr_signable(std::uint64_t timestamp_us, std::span<const uint8_t> dns);

// The wire form of `dns` signed by `key` at `timestamp_us`; a DNS packet over 1000 bytes is an
// invalid_input error.
base::Result<std::vector<uint8_t>> encode_pkarr_packet(const SecretKey& key,
                                                       std::uint64_t timestamp_us,
                                                       std::span<const uint8_t> dns);

struct PkarrPacket {
  std::uint64_t timestamp_us = 0;
  std::vector<uint8_t> dns;
};

struct PkarrFreshness {
  std::uint64_t now_us = 0;
  std::chrono::seconds max_age{0};    // older packets are stale
  std::chrono::seconds max_ahead{0};  // packets dated further in the future are refused
};

// Checks a relay's body for `node_id`: its length, the signature by that key, the timestamp
// against `freshness`. Failures are invalid_input errors saying what was wrong.
base::Result<PkarrPacket> decode_pkarr_packet(const NodeId& node_id, std::span<const uint8_t> body,
                                              const PkarrFreshness& freshness);

// The DNS packet published for a node: an authoritative answer with the TXT record
// "_varmello.<z-base-32 key>" holding "addr=IP:PORT" per direct address and "relay=URL" (the
// relay's URL without its user information).
std::vector<uint8_t> pkarr_dns_packet(const EndpointAddress& address, std::uint32_t ttl);
// The direct addresses in such a packet (records named "_varmello" or "_varmello.<key>").
base::Result<std::vector<SocketAddress>> pkarr_addresses(const NodeId& node_id,
                                                         std::span<const uint8_t> dns);

}  // namespace varmello::net::detail
