#pragma once
// Seeding the peer node with the mesh peers the user entered by hand ("static_peers.json" in
// the sync settings folder), so that they are known from the first moment of a run: each
// peer's direct addresses go into the node's address book and a discovered-peer record into
// its discovered-peer table (RemoteP2pNode::register_static_vpn_peer), as if the peer had been
// found on the LAN.

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "net/address.h"
#include "net/node_id.h"
#include "sync/config/static_peers.h"

namespace varmello::daemon {

struct AppState;

// A peer as LAN discovery records it.
struct DiscoveredRemotePeer {
  std::string node_id;
  std::string short_id;
  std::string device_name;
  std::string os;
  std::uint32_t display_count = 1;
  std::string account_hash;
  std::string sync_key_hash;
  std::string account_tag;
  std::string sync_key_tag;
  std::string user_name;
  bool quendrial_verified = false;
  std::vector<std::string> share_code_hashes;
  std::string transport;
  std::uint64_t last_seen_ms = 0;
};
VARMELLO_RECORD(DiscoveredRemotePeer, JREQ(node_id), JREQ(short_id), JREQ(device_name), JREQ(os),
                JREQ(display_count), JREQ(account_hash), JREQ(sync_key_hash), JREQ(account_tag),
                JREQ(sync_key_tag), JREQ(user_name), JREQ(quendrial_verified),
                JREQ(share_code_hashes), JREQ(transport), JREQ(last_seen_ms));

// This node's own discovery tags: a static peer joins this node's account and sync group.
struct OwnDiscoveryTags {
  std::string account_tag;
  std::string sync_key_tag;
};

struct StaticPeerRegistration {
  // The node key with its direct addresses, sorted and without duplicates; absent when no
  // address parsed.
  std::optional<std::pair<net::NodeId, std::vector<net::SocketAddress>>> dial_entry;
  DiscoveredRemotePeer record;  // keyed by the node identifier as written in the file
};

// What each peer of the list registers, in list order; peers whose node identifier does not
// parse are skipped, address entries that do not parse are dropped.
std::vector<StaticPeerRegistration> static_peer_registrations(
    const std::vector<sync::StaticVpnPeer>& peers, const OwnDiscoveryTags& tags);

// The one-shot seeding task, detached. With the inert peer node nothing is started.
void spawn_static_peer_seeding(boost::asio::any_io_executor executor, const AppState& state);

}  // namespace varmello::daemon
