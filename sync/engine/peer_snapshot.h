#pragma once
// What a node knows of each peer it has met (device name, reachability, path, last contact and
// the file records it held at its last completed session), kept in "peer_snapshots.json"; and
// the kind of network path a connection uses.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_describe.h"
#include "base/result.h"
#include "sync/engine/state.h"

namespace varmello::net {
class Connection;
struct PathInfo;
}  // namespace varmello::net

namespace varmello::sync {

struct PeerSnapshot {
  std::string endpoint_id;
  std::string device_name;
  bool online = false;
  std::string connection_kind;  // "lan", "direct", "relay", or "offline" for a placeholder
  std::optional<std::string> remote_addr;
  std::optional<std::uint64_t> rtt_ms;
  std::uint64_t last_seen_ms = 0;
  std::map<std::string, EntryState> manifest;
  friend bool operator==(const PeerSnapshot&, const PeerSnapshot&) = default;
};
VARMELLO_RECORD(PeerSnapshot, JREQ(endpoint_id), JREQ(device_name), JREQ(online),
                JREQ(connection_kind), JDEF(remote_addr), JDEF(rtt_ms), JREQ(last_seen_ms),
                JREQ(manifest));

using PeerSnapshotMap = std::map<std::string, PeerSnapshot>;

// Writes the map in the pretty form through "<name>.json.tmp" renamed over `path`.
base::Result<void> save_peer_snapshots(const std::filesystem::path& path,
                                       const PeerSnapshotMap& map);
// The map of the file; an absent, unreadable or damaged file gives an error.
base::Result<PeerSnapshotMap> load_peer_snapshots(const std::filesystem::path& path);

struct ConnectionPath {
  std::string kind;  // "lan", "direct" or "relay"
  std::optional<std::string> remote_addr;
  std::optional<std::uint64_t> rtt_ms;
  friend bool operator==(const ConnectionPath&, const ConnectionPath&) = default;
};

// The selected path, else the first IP path, else the first path; "relay" with nothing when the
// connection reports none. An IP path is "lan" for private, loopback and link-local addresses.
ConnectionPath classify_connection_path(const net::Connection& connection);
ConnectionPath classify_paths(const std::vector<net::PathInfo>& paths,
                              std::optional<std::uint64_t> selected_path_id);

// The file's modification time in unix milliseconds, or `fallback`.
std::uint64_t disk_modified_ms(const std::filesystem::path& path, std::uint64_t fallback);

}  // namespace varmello::sync
