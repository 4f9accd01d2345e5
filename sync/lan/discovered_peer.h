#pragma once
// A machine heard by beacon, read from a marker file in the sync folder, or entered as a mesh
// peer: the unit of the LAN peer table and of the discovery view. Its JSON form (pretty, keys in
// declaration order) is also the content of a marker file.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::sync {

// The transport word of peers known from marker files: they are reached through the
// peer-to-peer endpoint (relay or direct), not by the LAN beacon.
inline constexpr std::string_view kEndpointTransport = "p2p";
// Peers heard by beacon.
inline constexpr std::string_view kLanTransport = "lan";

struct DiscoveredRemotePeer {
  std::string node_id;
  std::string short_id;  // the first 12 characters of node_id
  std::string device_name;
  std::string os;
  std::uint32_t display_count = 0;
  // Raw hashes: records made by this system leave them empty; honoured when a stored record
  // carries them.
  std::string account_hash;
  std::string sync_key_hash;
  std::string account_tag;
  std::string sync_key_tag;
  std::string user_name;
  bool quendrial_verified = false;
  std::vector<std::string> share_code_hashes;
  std::string transport;
  std::uint64_t last_seen_ms = 0;

  friend bool operator==(const DiscoveredRemotePeer&, const DiscoveredRemotePeer&) = default;
};
VARMELLO_RECORD(DiscoveredRemotePeer, JREQ(node_id), JREQ(short_id), JREQ(device_name), JREQ(os),
                JREQ(display_count), JDEF(account_hash), JDEF(sync_key_hash), JDEF(account_tag),
                JDEF(sync_key_tag), JDEF(user_name), JDEF(quendrial_verified),
                JDEF(share_code_hashes), JREQ(transport), JREQ(last_seen_ms));

std::ostream& operator<<(std::ostream& out, const DiscoveredRemotePeer& peer);

// The first 12 characters of a node id (the whole id when shorter).
std::string discovery_short_id(std::string_view node_id);

// A marker file's text as a record; none when it is not a valid record.
std::optional<DiscoveredRemotePeer> parse_discovered_peer(std::string_view text);

// Whether the peer belongs to the local account or sync key: its account or sync-key tag is the
// tag of its own node id under the local secret, made within kTagBucketTolerance minutes of
// its `last_seen_ms`, or a stored raw hash equals the local one. Empty local secrets match
// nothing, so a node with neither an account nor a sync key matches no peer.
bool peer_matches_identity(const DiscoveredRemotePeer& peer, std::string_view local_account_secret,
                           std::string_view local_sync_key_hash);

}  // namespace varmello::sync
