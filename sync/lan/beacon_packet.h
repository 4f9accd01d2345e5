#pragma once
// The LAN beacon: one compact JSON object per UDP datagram, every 3 s to port 47839, and its
// turning into a DiscoveredRemotePeer on reception.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "sync/lan/discovered_peer.h"

namespace varmello::sync {

inline constexpr std::uint16_t kLanBeaconPort = 47839;
// The receiver reads at most this many bytes of a datagram.
inline constexpr std::size_t kLanBeaconMaxBytes = 4096;

struct LanBeaconPacket {
  std::uint8_t v = 2;
  std::string node_id;
  std::string device_name;
  std::string os;
  std::uint32_t display_count = 0;
  std::uint16_t endpoint_port = 0;  // the sender's peer-to-peer endpoint; 0 when it has none
  std::vector<std::string> lan_ips;
  std::string account_tag;
  std::string sync_key_tag;
  std::string user_name;
  bool quendrial_verified = false;
  std::vector<std::string> share_code_hashes;

  friend bool operator==(const LanBeaconPacket&, const LanBeaconPacket&) = default;
};
VARMELLO_RECORD(LanBeaconPacket, JREQ(v), JREQ(node_id), JREQ(device_name), JREQ(os),
                JREQ(display_count), JDEF(endpoint_port), JDEF(lan_ips), JDEF(account_tag),
                JDEF(sync_key_tag), JDEF(user_name), JDEF(quendrial_verified),
                JDEF(share_code_hashes));

std::ostream& operator<<(std::ostream& out, const LanBeaconPacket& packet);

// The datagram of a beacon, never longer than `max_bytes`: a beacon that would not fit loses,
// in this order, share hints and LAN addresses from the end, then characters of its user and
// device names, so that every beacon sent can be decoded. Trimmed fields are dropped whole
// (a name is cut at a character boundary).
std::string encode_beacon(LanBeaconPacket packet, std::size_t max_bytes = kLanBeaconMaxBytes);

// A datagram as a beacon; none when it is not a valid beacon (not a JSON object, a missing
// key among the first five, a key given twice, a wrong type, trailing bytes).
std::optional<LanBeaconPacket> decode_beacon(std::string_view datagram);

// The peer record of a beacon received at `now_ms`: transport "lan", raw hashes empty, a
// display count of 0 read as 1; the port and addresses are not part of it.
DiscoveredRemotePeer beacon_to_peer(const LanBeaconPacket& packet, std::uint64_t now_ms);

}  // namespace varmello::sync
