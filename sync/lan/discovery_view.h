#pragma once
// The discovery view: the machines heard by beacon (the LAN peer table) merged with the node
// marker files in the sync folder, one entry per node id, sorted by device name. Not filtered by
// account or sync key: callers that want the user's own machines keep those for which
// peer_matches_identity holds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "sync/lan/discovered_peer.h"
#include "sync/lan/peer_tables.h"

namespace varmello::sync {

// The folder of node marker files, directly inside the sync folder.
inline constexpr std::string_view kRemoteNodesFolder = ".quendrial-remote-nodes";

// Reads the marker files (only names ending ".json"; unreadable, malformed, own or id-less
// ones left out; transport set to kEndpointTransport whatever the file said), prunes the LAN
// peer table of entries 25 s old or older (for good), and lays the remaining table entries
// over the markers. Blocking file work: the node runs it on the blocking pool. Never fails.
std::vector<DiscoveredRemotePeer> discover_peers(
    LanPeerTable& table, std::string_view own_node_id,
    const std::optional<std::filesystem::path>& sync_dir, std::uint64_t now_ms);

}  // namespace varmello::sync
