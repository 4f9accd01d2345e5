#include "sync/lan/discovery_view.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "base/file_io.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

// A marker file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMarkerMaxBytes = 256 * 1024;

void read_markers(const fs::path& folder, std::string_view own_node_id,
                  std::map<std::string, DiscoveredRemotePeer, std::less<>>& view) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const fs::path& path = it->path();
    if (path.extension() != ".json") continue;
    // Markers are plain files: a link could lead anywhere, and a pipe or a device under a
    // marker's name would hold the reading thread until someone wrote to it.
    std::error_code kind_error;
    if (!fs::is_regular_file(it->symlink_status(kind_error))) continue;
    auto text = base::read_file_limited(path, kMarkerMaxBytes);
    if (!text) continue;
    auto peer = parse_discovered_peer(*text);
    if (!peer || peer->node_id.empty() || peer->node_id == own_node_id) continue;
    peer->transport = std::string(kEndpointTransport);
    std::string key = peer->node_id;
    view.insert_or_assign(std::move(key), std::move(*peer));
  }
}

}  // namespace

std::vector<DiscoveredRemotePeer> discover_peers(LanPeerTable& table, std::string_view own_node_id,
                                                 const std::optional<fs::path>& sync_dir,
                                                 std::uint64_t now_ms) {
  std::map<std::string, DiscoveredRemotePeer, std::less<>> view;
  if (sync_dir) {
    // The markers' folder too is a real folder of the sync folder, never a link to elsewhere.
    const fs::path folder = *sync_dir / kRemoteNodesFolder;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(folder, error))) read_markers(folder, own_node_id, view);
  }
  for (auto& [key, peer] : table.prune_and_copy(now_ms)) {
    if (key == own_node_id) continue;
    view.insert_or_assign(key, std::move(peer));
  }
  std::vector<DiscoveredRemotePeer> peers;
  peers.reserve(view.size());
  for (auto& [key, peer] : view) peers.push_back(std::move(peer));
  std::stable_sort(peers.begin(), peers.end(),
                   [](const auto& a, const auto& b) { return a.device_name < b.device_name; });
  return peers;
}

}  // namespace varmello::sync
