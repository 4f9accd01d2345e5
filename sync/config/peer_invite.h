#pragma once
// Peer invitation texts: "qv-peer://<node id>@<ip:port>[,<ip:port>...][?label=...&hub=1]".
// The mesh routes build this machine's invitation and turn a pasted one into a hand-added mesh
// peer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sync/config/static_peers.h"

namespace varmello::sync {

inline constexpr std::string_view kPeerInviteScheme = "qv-peer://";

// Whether the invitation marks its machine as a hub of the static mesh.
enum class MeshHub { no, yes };

// Decodes an invitation into a mesh peer stamped with the current time. The node id is kept as
// written (trimmed); addresses are printed back in canonical form, in order, duplicates kept.
base::Result<StaticVpnPeer> parse_qv_peer_uri(std::string_view text);

// Builds an invitation. Addresses are joined as given; a blank label is left out.
std::string format_qv_peer_uri(std::string_view node_id, const std::vector<std::string>& addrs,
                               const std::optional<std::string>& label, MeshHub hub);

}  // namespace varmello::sync
