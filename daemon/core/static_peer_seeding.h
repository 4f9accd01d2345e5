#pragma once
// Seeding the peer node with the mesh peers the user entered by hand ("static_peers.json" in
// the configuration folder, where the mesh routes keep it), so that they are known from the first
// moment of a run: the node (RemoteP2pNode::register_static_vpn_peer) puts each peer's direct
// addresses into its address book and a discovered-peer record into its discovered-peer table, as
// if the peer had been found on the LAN.

#include <boost/asio/any_io_executor.hpp>

namespace varmello::daemon {

struct AppState;

// The one-shot seeding task, detached. With the inert peer node nothing is started.
void spawn_static_peer_seeding(boost::asio::any_io_executor executor, const AppState& state);

}  // namespace varmello::daemon
