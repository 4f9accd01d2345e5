#include "sync/lan/beacon_packet.h"

#include <algorithm>
#include <ostream>

namespace varmello::sync {
namespace {

// `text` cut to at most `bytes` bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const LanBeaconPacket& packet) {
  return out << base::json::to_json(packet);
}

std::string encode_beacon(LanBeaconPacket packet, std::size_t max_bytes) {
  std::string encoded = base::json::to_json(packet);
  while (encoded.size() > max_bytes) {
    // An escaped character takes up to six bytes of the text: cutting a sixth of the excess
    // from a name never cuts more than needed, and a few rounds reach the limit.
    std::size_t cut = std::max<std::size_t>(1, (encoded.size() - max_bytes) / 6);
    auto shorten = [cut](std::string& text) {
      cut_utf8(text, text.size() > cut ? text.size() - cut : 0);
    };
    if (!packet.share_code_hashes.empty()) {
      packet.share_code_hashes.pop_back();
    } else if (!packet.lan_ips.empty()) {
      packet.lan_ips.pop_back();
    } else if (!packet.user_name.empty()) {
      shorten(packet.user_name);
    } else if (!packet.device_name.empty()) {
      shorten(packet.device_name);
    } else if (!packet.os.empty()) {
      shorten(packet.os);
    } else {
      // Only the node id and the tags remain: a node id this long is not one of ours.
      packet.node_id.clear();
      packet.account_tag.clear();
      packet.sync_key_tag.clear();
    }
    encoded = base::json::to_json(packet);
  }
  return encoded;
}

std::optional<LanBeaconPacket> decode_beacon(std::string_view datagram) {
  auto trimmed = datagram.find_first_not_of(" \t\r\n");
  if (trimmed == std::string_view::npos || datagram[trimmed] != '{') return std::nullopt;
  auto packet = base::json::read_json<LanBeaconPacket>(datagram);
  if (!packet) return std::nullopt;
  return std::move(*packet);
}

DiscoveredRemotePeer beacon_to_peer(const LanBeaconPacket& packet, std::uint64_t now_ms) {
  DiscoveredRemotePeer peer;
  peer.node_id = packet.node_id;
  peer.short_id = discovery_short_id(packet.node_id);
  peer.device_name = packet.device_name;
  peer.os = packet.os;
  peer.display_count = packet.display_count == 0 ? 1 : packet.display_count;
  peer.account_tag = packet.account_tag;
  peer.sync_key_tag = packet.sync_key_tag;
  peer.user_name = packet.user_name;
  peer.quendrial_verified = packet.quendrial_verified;
  peer.share_code_hashes = packet.share_code_hashes;
  peer.transport = std::string(kLanTransport);
  peer.last_seen_ms = now_ms;
  return peer;
}

}  // namespace varmello::sync
