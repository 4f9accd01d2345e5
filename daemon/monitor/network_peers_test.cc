// The monitor's machine list from fixed sources: self first, sync peers, mesh peers not seen
// yet, then directory devices that no entry names, with device ties and partner ownership.

#include <gtest/gtest.h>

#include "daemon/monitor/network_peers.h"

namespace varmello::daemon {
namespace {

// The table covers both endings, the trim and the lower-casing. "a.lan.local" keeps its ".lan"
// because one call drops a single ending, and ".lan" shows that the result can be empty.
TEST(NetworkPeers, HostNamesCompareWithoutLocalSuffixes) {
  const std::pair<std::string_view, std::string_view> cases[] = {{" Studio.LOCAL ", "studio"},
                                                                 {"desk.lan", "desk"},
                                                                 {"a.lan.local", "a.lan"},
                                                                 {".lan", ""},
                                                                 {"x.local", "x"},
                                                                 {"plain", "plain"}};
  for (const auto& [name, normalised] : cases) {
    // Adds the input name to a failure message, since the cases share one assertion.
    SCOPED_TRACE(name);
    EXPECT_EQ(normalize_host_cmp(name), normalised);
  }
  EXPECT_EQ(classify_reachability(false, true, "vpn_mesh"), "lan");
  // The kind is matched with its case, so "LAN" is not taken for "lan". The next two checks fix
  // the precedence: offline beats a local kind, and self beats offline.
  EXPECT_EQ(classify_reachability(false, true, "LAN"), "internet");
  EXPECT_EQ(classify_reachability(false, false, "lan"), "offline");
  EXPECT_EQ(classify_reachability(true, false, "x"), "local");
}

// One set of sources runs through each pass of the assembly, with now_ms at 1,000,000 so that the
// device ages are easy to work out.
TEST(NetworkPeers, AssemblyOrderMatchingAndOwnership) {
  PeerSources sources{.node_id = "node-self",
                      .host_name = "studio",
                      .os_name = "Debian",
                      .machine_label = "studio.local",
                      .now_ms = 1'000'000};
  // dev-self normalises to the host name, so it is tied to the self entry and left out of the
  // directory pass. dev-fresh has a blank peer id and is listed under its own id. dev-stale is
  // exactly as old as the online window, which already counts as offline.
  sources.devices = {
      {.id = "dev-self", .device_name = "Studio.local", .color = "#111111"},
      {.id = "dev-sync",
       .device_name = "laptop",
       .color = "",
       .os = "Fedora",
       .peer_id = "ep-1",
       .group_name = "Team"},
      {.id = "dev-fresh", .device_name = "tablet", .peer_id = "  ", .last_seen_ms = 900'001},
      {.id = "dev-stale", .device_name = "old", .color = "", .last_seen_ms = 700'000},
      {.id = "dev-mesh", .device_name = "hub", .peer_id = "mesh-1"}};
  sources.partners = {"mesh-1"};
  sources.sync_peers = {{.endpoint_id = "ep-1",
                         .device_name = "laptop",
                         .online = true,
                         .connection_kind = "relay",
                         .rtt_ms = 40,
                         .last_seen_ms = 5}};
  // The first record repeats the sync peer's id and must vanish. The second is listed, which in
  // turn keeps dev-mesh out, because that device's peer id has then been seen.
  sources.mesh_records = {
      {.node_id = "ep-1", .label = "dup"},
      {.node_id = "mesh-1", .label = "hub", .addrs = {"10.0.0.5:4000"}, .is_hub = true}};
  auto peers = assemble_network_peers(sources);
  std::vector<std::string> ids;
  for (const auto& peer : peers) ids.push_back(peer.id);
  // The order is part of the contract: the checks below index into the list by position.
  EXPECT_EQ(ids,
            (std::vector<std::string>{"node-self", "ep-1", "mesh-1", "dev-fresh", "dev-stale"}));

  EXPECT_EQ(peers[0].device_id, "dev-self");  // by the machine label
  EXPECT_EQ(peers[0].color, "#111111");
  EXPECT_EQ(peers[1].os, "Fedora");
  EXPECT_EQ(peers[1].group_name, "Team");
  EXPECT_EQ(peers[1].color, "#10B981");  // the device's colour is empty
  // The peer is online, but relay is not among the local kinds.
  EXPECT_EQ(peers[1].reachability_kind, "internet");
  EXPECT_EQ(peers[2].os, "Mesh Hub");
  // mesh-1 is the one id in partners.
  EXPECT_EQ(peers[2].ownership_kind, "shared");
  EXPECT_EQ(peers[2].remote_addr, "10.0.0.5:4000");
  EXPECT_TRUE(peers[3].online);  // seen 99,999 ms ago
  EXPECT_EQ(peers[3].connection_kind, "directory");
  EXPECT_FALSE(peers[4].online);  // 300,000 ms ago
  EXPECT_EQ(peers[4].reachability_kind, "offline");
  EXPECT_EQ(peers[4].color, "#64748B");
}

}  // namespace
}  // namespace varmello::daemon
