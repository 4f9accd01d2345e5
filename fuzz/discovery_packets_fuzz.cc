// The packets of address discovery as the receiving machine reads them: a DNS message (what an
// mDNS responder on the LAN, a unicast DNS server or the local name resolver's multicast query
// gets back) decoded with its names, TXT strings and addresses, each answer's name read as the
// mDNS responder reads it (a node id label before the service) and its TXT strings as node
// addresses; the same bytes as a pkarr relay's answer for a fixed node, which its signature
// refuses; and, signed by that node's key, as the DNS packet inside a valid pkarr record, so
// that the record's reader and its address reader see them.

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "net/dns_message_internal.h"
#include "net/node_id.h"
#include "net/pkarr_packet_internal.h"

namespace {

using namespace varmello;
using namespace std::chrono_literals;

constexpr std::uint64_t kNowUs = 1'767'225'600'000'000;  // 2026-01-01

const net::SecretKey& node_key() {
  static const net::SecretKey key = [] {
    crypto::Ed25519Seed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return net::SecretKey::from_seed(seed);
  }();
  return key;
}

// What the mDNS responder does with a message: questions compared with its own name, and each
// answer's first label read as a node id under the service name.
void read_as_responder(const net::detail::DnsMessage& message, std::string_view own_name) {
  for (const auto& question : message.questions) {
    (void)net::detail::dns_name_equal(question.name, own_name);
  }
  for (const auto& record : message.answers) {
    if (record.address) (void)record.address->to_string();
    if (record.type != net::detail::kDnsTypeTxt) continue;
    std::string_view name = record.name;
    auto dot = name.find('.');
    if (dot != std::string_view::npos &&
        net::detail::dns_name_equal(name.substr(dot + 1), "_varmello._udp.local")) {
      (void)net::NodeId::parse(name.substr(0, dot));
    }
    for (const auto& address : net::detail::addresses_from_txt(record.txt)) {
      (void)address.to_string();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const net::NodeId node = node_key().public_key();
  if (auto message = net::detail::decode_dns(bytes)) {
    read_as_responder(*message, node.to_base32() + "._varmello._udp.local");
  }

  const net::detail::PkarrFreshness freshness{kNowUs, 24h, 1h};
  (void)net::detail::decode_pkarr_packet(node, bytes, freshness);
  auto signed_record = net::detail::encode_pkarr_packet(node_key(), kNowUs, bytes);
  if (!signed_record) return 0;  // over the packet size limit
  auto record = net::detail::decode_pkarr_packet(node, *signed_record, freshness);
  if (!record) std::abort();  // our own fresh record must read back
  (void)net::detail::pkarr_addresses(node, record->dns);
  return 0;
}
