/*
 * Merges the sources into one machine list without reading a clock or any file: time and data come
 * in through PeerSources. Entries go in by priority, this machine, sync peers, mesh peers, then
 * directory devices, and a set of seen ids keeps the later passes from repeating a machine. Each
 * entry is tied to a directory device where an id or a normalised name matches, which supplies its
 * owner, group and colour.
 */
#include "daemon/monitor/network_peers.h"

#include "base/text.h"

namespace varmello::daemon {

namespace {

// The limit itself is outside the window: a device seen 299,999 ms ago is online, one seen 300,000
// ms ago is not.
constexpr std::uint64_t kOnlineWindowMs = 300'000;

using monitor::MonitorPeerLinkDto;

// Members 10 to 17: the matched device's, else the source's colour and empty texts.
void tie_to_device(MonitorPeerLinkDto& entry, const vault::DeviceDirectoryDto* device,
                   std::string default_color) {
  entry.color = std::move(default_color);
  if (!device) return;
  entry.device_id = device->id;
  entry.custom_name = device->custom_name;
  entry.group_name = device->group_name;
  // A matched device without a colour keeps the source's default set above.
  if (!device->color.empty()) entry.color = device->color;
  entry.owner_name = device->owner_name;
  entry.owner_contact_id = device->owner_contact_id;
  entry.owner_company_id = device->owner_company_id;
  entry.allowed_contact_ids = device->allowed_contact_ids;
}

}  // namespace

// Lower-casing comes before the ending test, so " Studio.LOCAL " becomes "studio.local" and then
// "studio". A bare ".lan" becomes empty, which callers must treat as no name.
std::string normalize_host_cmp(std::string_view name) {
  std::string text = base::ascii_lowercase(base::trim_white_space(name));
  if (text.size() >= 6 && text.ends_with(".local")) {
    text.resize(text.size() - 6);
  } else if (text.size() >= 4 && text.ends_with(".lan")) {
    text.resize(text.size() - 4);
  }
  return text;
}

// Ids are tried over the whole directory before any name, so an id match on a later device beats a
// name match on an earlier one. The first match wins. The result points into devices, so it is
// valid only while that vector is alive and unchanged.
const vault::DeviceDirectoryDto* match_device_for_peer(
    const std::vector<vault::DeviceDirectoryDto>& devices, std::string_view peer_id,
    std::string_view host_name) {
  if (!base::trim_white_space(peer_id).empty()) {
    for (const auto& device : devices) {
      if (device.id == peer_id || (!device.peer_id.empty() && device.peer_id == peer_id)) {
        return &device;
      }
    }
  }
  std::string host = normalize_host_cmp(host_name);
  // Without this stop, an empty host would match the first device whose name normalises to
  // nothing.
  if (host.empty()) return nullptr;
  for (const auto& device : devices) {
    if (normalize_host_cmp(device.device_name) == host) return &device;
  }
  return nullptr;
}

// The order of the tests is the rule: self wins over offline, and offline wins over the kind.
// Kinds are compared exactly, so an unknown or differently cased one falls through to internet.
std::string classify_reachability(bool is_self, bool online, std::string_view kind) {
  if (is_self) return "local";
  if (!online) return "offline";
  if (kind == "lan" || kind == "local" || kind == "direct" || kind == "vpn_mesh") return "lan";
  return "internet";
}

std::vector<MonitorPeerLinkDto> assemble_network_peers(const PeerSources& in) {
  std::vector<MonitorPeerLinkDto> peers;
  std::set<std::string> seen;
  auto ownership = [&](const std::string& id) {
    return in.partners.contains(id) ? "shared" : "own";
  };

  const auto* self_device = match_device_for_peer(in.devices, in.node_id, in.host_name);
  // Second try by machine label; the empty id skips the id pass, so names alone are compared.
  if (!self_device) self_device = match_device_for_peer(in.devices, "", in.machine_label);
  MonitorPeerLinkDto self{.id = in.node_id,
                          .name = in.host_name,
                          .os = in.os_name,
                          .online = true,
                          .connection_kind = "local",
                          .remote_addr = in.primary_lan_ip.value_or("127.0.0.1"),
                          .rtt_ms = 0,
                          .is_self = true,
                          .source = "self",
                          .ownership_kind = "self",
                          .reachability_kind = "local",
                          .last_seen_ms = in.now_ms};
  tie_to_device(self, self_device, "#1d6fe0");
  peers.push_back(std::move(self));
  seen.insert(in.node_id);

  for (const auto& peer : in.sync_peers) {
    // Recorded so that the mesh and directory passes skip this peer.
    seen.insert(peer.endpoint_id);
    const auto* device = match_device_for_peer(in.devices, peer.endpoint_id, peer.device_name);
    MonitorPeerLinkDto entry{
        .id = peer.endpoint_id,
        .name = peer.device_name,
        .os = device && !device->os.empty() ? device->os : "Varmello Sync Peer",
        .online = peer.online,
        .connection_kind = peer.connection_kind,
        .remote_addr = peer.remote_addr,
        .rtt_ms = peer.rtt_ms,
        .source = "sync",
        .ownership_kind = ownership(peer.endpoint_id),
        .reachability_kind = classify_reachability(false, peer.online, peer.connection_kind),
        .last_seen_ms = peer.last_seen_ms};
    tie_to_device(entry, device, "#10B981");
    peers.push_back(std::move(entry));
  }

  for (const auto& record : in.mesh_records) {
    // insert tests and records in one step, so this drops nodes already listed as well as repeated
    // mesh records.
    if (!seen.insert(record.node_id).second) continue;
    const auto* device = match_device_for_peer(in.devices, record.node_id, record.label);
    MonitorPeerLinkDto entry{.id = record.node_id,
                             .name = record.label,
                             .os = record.is_hub ? "Mesh Hub" : "Mesh Peer",
                             .online = true,
                             .connection_kind = "vpn_mesh",
                             .remote_addr = record.addrs.empty()
                                                ? std::nullopt
                                                : std::optional<std::string>(record.addrs.front()),
                             .source = "mesh",
                             .ownership_kind = ownership(record.node_id),
                             .reachability_kind = "lan",
                             .last_seen_ms = in.now_ms};
    tie_to_device(entry, device, "#0EA5E9");
    peers.push_back(std::move(entry));
  }

  std::string host = normalize_host_cmp(in.host_name);
  std::string label = normalize_host_cmp(in.machine_label);
  for (const auto& device : in.devices) {
    std::string name = normalize_host_cmp(device.device_name);
    if (seen.contains(device.id)) continue;
    if (!base::trim_white_space(device.peer_id).empty() && seen.contains(device.peer_id)) continue;
    // A directory entry for this very machine may carry an id that is not in seen, so its name is
    // checked too. Empty names are excluded because an empty host or label would equal them.
    if (!name.empty() && (name == host || name == label)) continue;
    // A time ahead of now_ms gives age 0 instead of an unsigned wrap. A last_seen_ms of 0 would
    // look recent when now_ms is small, so online tests it separately.
    std::uint64_t age = in.now_ms > device.last_seen_ms ? in.now_ms - device.last_seen_ms : 0;
    bool online = device.last_seen_ms != 0 && age < kOnlineWindowMs;
    // A blank peer id falls back to the directory id, and ownership is looked up under the id
    // chosen here.
    std::string id = base::trim_white_space(device.peer_id).empty() ? device.id : device.peer_id;
    MonitorPeerLinkDto entry{.id = id,
                             .name = device.device_name,
                             .os = device.os,
                             .online = online,
                             .connection_kind = online ? "directory" : "offline",
                             .source = "device",
                             .ownership_kind = ownership(id),
                             .reachability_kind = online ? "internet" : "offline",
                             .last_seen_ms = device.last_seen_ms};
    tie_to_device(entry, &device, "#64748B");
    peers.push_back(std::move(entry));
  }
  return peers;
}

}  // namespace varmello::daemon
