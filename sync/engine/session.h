#pragma once
// Sessions between two engines holding the same sync key: one connection with the ALPN
// "varmello/sync/1" and one stream. The dialing side sends Hello with a keyed proof, the
// acceptor answers HelloAck with its own, both send their manifests (what the other may see),
// then the dialing side pulls while the acceptor serves and the roles swap. A round dials every
// known peer at once, so that a peer that does not answer delays no other.
//
// The peer's identity is always the key its connection authenticated; no message names the
// sender. One session per peer at a time, across both roles: a new session the peer opens and
// proves replaces one it had answered (it lost that one: killed and restarted, say), at once
// instead of after the old one's time-out. The session lock lets one session
// at a time work on the folder state. An acceptor waits only a short, randomised while for that
// lock and otherwise refuses, so that machines dialling each other in a cycle never wait on one
// another until the frame time-out.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "base/result.h"
#include "sync/config/folder_permissions.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/engine/control_msg.h"
#include "sync/engine/engine_status.h"
#include "sync/engine/frames.h"
#include "sync/engine/node_context.h"

namespace varmello::net {
class Connection;
class Endpoint;
class NodeId;
}  // namespace varmello::net

namespace varmello::sync {

inline constexpr std::string_view kHelloLabel = "hello";         // 5 bytes
inline constexpr std::string_view kHelloAckLabel = "hello-ack";  // 9 bytes
inline constexpr std::string_view kResumeCapability = "resume-v1";
inline constexpr std::string_view kSessionBusyText = "Sync session already active with this peer";

struct SessionOptions {
  FrameTimeouts timeouts;
  std::chrono::milliseconds connect_timeout{15'000};
  // How long an acceptor waits for the session lock at most (a random share of it, at least
  // half), before it refuses the session as busy.
  std::chrono::milliseconds session_lock_wait{3'000};
  // The size of one manifest part with a peer that takes manifests in parts (tests shrink it).
  std::size_t manifest_part_bytes = 4 * 1024 * 1024;
  // Whether a round leaves out the peers this machine is in step with (NodeCtx::in_step_with):
  // the timer's and the watcher's rounds do, a round the user asked for does not.
  bool skip_peers_in_step = false;
  // Whether this side announces manifests of changes (tests turn it off to play a peer from
  // before them).
  bool manifest_changes = true;
};

// The records of `records` the peer may see: not reserved, readable for the peer.
template <class Record>
std::map<std::string, Record> filter_for_peer(const std::map<std::string, Record>& records,
                                              const FolderPermissions& permissions,
                                              const std::string& peer_id);

control::Manifest build_manifest(const SyncState& local, const FolderPermissions& permissions,
                                 const std::string& own_id, const std::string& peer_id);
// The peer's records as a state; its `last_synced_hashes` are the manifest's agreed hashes (the
// peer's, for the files it edited since it last agreed on them).
SyncState remote_state_of(const control::Manifest& manifest);

// The acceptor's side of one session; whether its pull phase changed the local folder.
boost::asio::awaitable<base::Result<bool>> handle_incoming_connection(NodeCtx& node,
                                                                      net::Connection connection,
                                                                      StatusWatch status,
                                                                      SessionOptions options = {});
// The task the accept loop starts for each connection: runs the session, then logs its error
// or updates the status.
boost::asio::awaitable<void> run_acceptor(std::shared_ptr<NodeCtx> node, net::Connection connection,
                                          StatusWatch status, SessionOptions options = {});

// The dialing side's session with one peer.
boost::asio::awaitable<base::Result<void>> run_outgoing_session(net::Endpoint& endpoint,
                                                                NodeCtx& node, StatusWatch status,
                                                                net::NodeId peer,
                                                                SessionOptions options = {});
// One round: a session with every peer of the store, all at once; ends when each has ended. A
// peer whose dial of an earlier round still waits for an answer is left to that dial. The
// round's reconciliation and its answered sessions count as the node's round work.
boost::asio::awaitable<void> run_sync_round(net::Endpoint& endpoint, NodeCtx& node,
                                            StatusWatch status, SessionOptions options = {});
// The same, for a round whose start the caller already counted as round work (`started`, given
// up once the sessions are under way).
boost::asio::awaitable<void> run_sync_round(net::Endpoint& endpoint, NodeCtx& node,
                                            StatusWatch status, SessionOptions options,
                                            WorkCount::Held started);

// The local time of day as "%H:%M:%S".
std::string local_time_of_day();

}  // namespace varmello::sync
