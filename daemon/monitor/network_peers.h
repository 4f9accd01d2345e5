#pragma once
// The monitor's list of machines: this one, the sync peers, the mesh peers and the directory
// devices that none of these names, each tied to its directory entry where one matches.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/records.h"
#include "sync/lan/mesh_peer_record.h"
#include "sync/service/dashboard_records.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {

// Trimmed, ASCII lower case, one ".local" or else one ".lan" ending dropped.
std::string normalize_host_cmp(std::string_view name);

// By id or peer id first, else by normalised device name.
const vault::DeviceDirectoryDto* match_device_for_peer(
    const std::vector<vault::DeviceDirectoryDto>& devices, std::string_view peer_id,
    std::string_view host_name);

std::string classify_reachability(bool is_self, bool online, std::string_view connection_kind);

struct PeerSources {
  std::string node_id;  // this node's identity
  std::string host_name;
  std::string os_name;
  std::optional<std::string> primary_lan_ip;
  std::string machine_label;
  std::vector<vault::DeviceDirectoryDto> devices;
  std::set<std::string> partners;  // node ids shared through partner grants
  std::vector<sync::SyncPeerDto> sync_peers;
  std::vector<sync::MeshPeerRecord> mesh_records;
  std::uint64_t now_ms = 0;
};
std::vector<monitor::MonitorPeerLinkDto> assemble_network_peers(const PeerSources& sources);

}  // namespace varmello::daemon
