#include "net/pkarr_packet_internal.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/url_user_info.h"
#include "crypto/ed25519.h"
#include "net/dns_message_internal.h"

namespace varmello::net::detail {
namespace {

constexpr std::string_view kZBase32Alphabet = "ybndrfg8ejkmcpqxot1uwisza345h769";
constexpr std::string_view kRecordLabel = "_varmello";

void append(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

std::string record_name(const NodeId& node_id) {
  return std::string(kRecordLabel) + "." + z_base32(node_id.bytes());
}

}  // namespace

std::string z_base32(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (uint8_t byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      text.push_back(kZBase32Alphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  if (bits > 0) text.push_back(kZBase32Alphabet[(buffer << (5 - bits)) & 31]);
  return text;
}

std::vector<uint8_t> pkarr_signable(std::uint64_t timestamp_us, std::span<const uint8_t> dns) {
  std::vector<uint8_t> out;
  out.reserve(dns.size() + 48);
  append(out, "3:seqi" + std::to_string(timestamp_us) + "e1:v" + std::to_string(dns.size()) + ":");
  out.insert(out.end(), dns.begin(), dns.end());
  return out;
}

base::Result<std::vector<uint8_t>> encode_pkarr_packet(const SecretKey& key,
                                                       std::uint64_t timestamp_us,
                                                       std::span<const uint8_t> dns) {
  if (dns.size() > kPkarrMaxDnsPacket) {
    return base::Error::invalid("pkarr DNS packet of " + std::to_string(dns.size()) +
                                " bytes is over the 1000-byte limit");
  }
  auto signature = key.sign(pkarr_signable(timestamp_us, dns));
  std::vector<uint8_t> out(signature.begin(), signature.end());
  for (int shift = 56; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(timestamp_us >> shift));
  }
  out.insert(out.end(), dns.begin(), dns.end());
  return out;
}

base::Result<PkarrPacket> decode_pkarr_packet(const NodeId& node_id, std::span<const uint8_t> body,
                                              const PkarrFreshness& freshness) {
  if (body.size() < kPkarrHeaderSize) {
    return base::Error::invalid("pkarr record of " + std::to_string(body.size()) +
                                " bytes is too short");
  }
  if (body.size() > kPkarrHeaderSize + kPkarrMaxDnsPacket) {
    return base::Error::invalid("pkarr record of " + std::to_string(body.size()) +
                                " bytes is over the size limit");
  }
  PkarrPacket packet;
  for (std::size_t i = kPkarrSignatureSize; i < kPkarrHeaderSize; ++i) {
    packet.timestamp_us = (packet.timestamp_us << 8) | body[i];
  }
  packet.dns.assign(body.begin() + kPkarrHeaderSize, body.end());
  crypto::Ed25519Signature signature;
  std::copy_n(body.begin(), kPkarrSignatureSize, signature.begin());
  if (!crypto::ed25519_verify(node_id.bytes(), pkarr_signable(packet.timestamp_us, packet.dns),
                              signature)) {
    return base::Error::invalid("pkarr record for " + node_id.short_text() +
                                " has no valid signature by that key");
  }
  // Compared as distances from now, never as sums: a timestamp is any 64-bit value, and one near
  // 2^64 plus the permitted age would wrap around to look old.
  auto max_age_us = static_cast<std::uint64_t>(freshness.max_age.count()) * 1'000'000;
  auto max_ahead_us = static_cast<std::uint64_t>(freshness.max_ahead.count()) * 1'000'000;
  if (packet.timestamp_us < freshness.now_us &&
      freshness.now_us - packet.timestamp_us > max_age_us) {
    return base::Error::invalid(
        "pkarr record for " + node_id.short_text() + " is stale (" +
        std::to_string((freshness.now_us - packet.timestamp_us) / 1'000'000) + " s old)");
  }
  if (packet.timestamp_us > freshness.now_us &&
      packet.timestamp_us - freshness.now_us > max_ahead_us) {
    return base::Error::invalid("pkarr record for " + node_id.short_text() +
                                " is dated in the future");
  }
  return packet;
}

namespace {

// The relay URL as published: without its user information. The record is public (any relay
// hands it to whoever asks for the key), and a self-hosted relay behind a password takes it in
// the URL ("https://user:password@relay.example/").
std::string published_relay_url(std::string_view url) {
  auto login = base::url_user_info(url);
  if (!login) return std::string(url);
  return std::string(url.substr(0, login->begin)) + std::string(url.substr(login->at + 1));
}

}  // namespace

std::vector<uint8_t> pkarr_dns_packet(const EndpointAddress& address, std::uint32_t ttl) {
  DnsMessage message;
  message.flags = kDnsFlagResponse | kDnsFlagAuthoritative;
  DnsRecord record;
  record.name = record_name(address.node_id);
  record.ttl = ttl;
  record.txt = address_txt(address.direct_addresses);
  if (address.relay_url) record.txt.push_back("relay=" + published_relay_url(*address.relay_url));
  message.answers.push_back(std::move(record));
  return encode_dns(message);
}

base::Result<std::vector<SocketAddress>> pkarr_addresses(const NodeId& node_id,
                                                         std::span<const uint8_t> dns) {
  auto message = decode_dns(dns);
  if (!message) {
    return base::Error::invalid("pkarr record for " + node_id.short_text() +
                                " holds no valid DNS packet: " + message.error().message());
  }
  std::string full_name = record_name(node_id);
  std::vector<SocketAddress> addresses;
  for (const auto& record : message->answers) {
    if (record.type != kDnsTypeTxt) continue;
    if (!dns_name_equal(record.name, full_name) && !dns_name_equal(record.name, kRecordLabel)) {
      continue;
    }
    for (const auto& found : addresses_from_txt(record.txt)) {
      if (std::find(addresses.begin(), addresses.end(), found) == addresses.end()) {
        addresses.push_back(found);
      }
    }
  }
  return addresses;
}

}  // namespace varmello::net::detail
