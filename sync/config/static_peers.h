#pragma once
// Mesh peers the user entered by hand (usually from a "qv-peer://" invitation), kept as the
// list "static_peers.json" in the folder the caller names (the application's configuration
// directory).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::sync {

inline constexpr std::string_view kStaticPeersFileName = "static_peers.json";

struct StaticVpnPeer {
  std::string node_id;             // the peer's Ed25519 public key in node-id text form
  std::vector<std::string> addrs;  // "IP:port" socket addresses
  std::string label;
  bool is_hub = false;
  std::uint64_t added_at_ms = 0;

  friend bool operator==(const StaticVpnPeer&, const StaticVpnPeer&) = default;
};
VARMELLO_RECORD(StaticVpnPeer, JREQ(node_id), JREQ(addrs), JDEF(label), JDEF(is_hub),
                JDEF(added_at_ms));

// The saved list; a missing, unreadable or malformed file (one bad element included) gives the
// empty list. Never fails.
std::vector<StaticVpnPeer> load_static_vpn_peers(const std::filesystem::path& folder);

// Writes the list in the given order (pretty JSON, no final line end), creating the folder,
// through "static_peers.json.tmp" renamed over the target. A present file that does not decode
// is first renamed to a "...corrupt-<ms>" sibling rather than lost.
base::Result<void> save_static_vpn_peers(const std::filesystem::path& folder,
                                         const std::vector<StaticVpnPeer>& peers);

}  // namespace varmello::sync
