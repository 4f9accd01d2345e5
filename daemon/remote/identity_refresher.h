#pragma once
// The remote identity refresher: one refresh seeds the peer node's identity again (device name,
// sync key, signed-in account, display count) and publishes this machine's marker file into the
// sync folder (marker_files.h), so that a changed sync key, device name or sign-in reaches the
// proofs, the beacon and the user's other machines. The background loop runs a refresh 0.4 s
// after start and then every 30 s; share-code creation publishes through the same step.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>

#include "sync/config/environment.h"

namespace varmello::sync {
class RemoteP2pNode;
class SyncService;
}  // namespace varmello::sync

namespace varmello::daemon {

struct AppState;
class StopFlag;

// Writes the node's marker file into `sync_dir` by its rewrite rule, on the blocking pool; the
// inert node and a missing folder write nothing. A marker whose content changed (or that was
// missing) is sent to the peers at once by a round of `sync`; the folder sync leaves a rewrite of
// the same marker to its next session.
boost::asio::awaitable<void> publish_node_marker(std::shared_ptr<sync::RemoteP2pNode> node,
                                                 std::optional<std::filesystem::path> sync_dir,
                                                 std::shared_ptr<sync::SyncService> sync = nullptr);

// One refresh with the sync settings of `env`; answers the sync folder it published into (none
// without sync settings or on the inert node).
boost::asio::awaitable<std::optional<std::filesystem::path>> sync_remote_identity_once(
    AppState& state, const sync::Environment& env);

// The refresher loop: returns at once on the inert node, and when `stop` is raised (a refresh
// that has begun finishes first).
boost::asio::awaitable<void> refresh_peer_identity(AppState state, StopFlag stop);
// The same with the environment the sync settings are read with.
boost::asio::awaitable<void> refresh_peer_identity_in(AppState state, StopFlag stop,
                                                      sync::Environment env);

}  // namespace varmello::daemon
