#pragma once
// TalkMesh: chat replication between the user's own machines. It carries every new message,
// room change and call signal to the authorised peers over the peer RPC node, into the
// synchronised folder and through the cloud relay; it answers the envelopes peers send; and a
// pull round takes in what this machine missed from all three roads.
//
// Authorised peers: the discovered machines whose tags match are only candidates. A candidate
// receives chat once it has proven, with the peer node's own proof, that it holds this user's
// sync-key or account secret: either by calling us (the node admits chat calls only on such a
// proof) or by the proof in its "peer_info" answer. A host that repeats another machine's
// announcements under its own node id cannot make that proof and is sent nothing.
//
// The mesh knows nothing of the local service: what it needs of it comes in `TalkMeshHooks`.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "chat/cloud_batcher.h"
#include "chat/mesh_records.h"
#include "sync/lan/discovered_peer.h"
#include "sync/remote/remote_p2p_node.h"
#include "vault/vault_manager.h"

namespace varmello::chat {

// What one cloud relay run brought: the records its merge stored, and whether it uploaded.
struct CloudOutcome {
  MergedChat pulled;
  bool cloud_synced = false;
};

struct TalkMeshHooks {
  boost::asio::any_io_executor executor;
  std::optional<vault::VaultManager> vault;
  std::shared_ptr<sync::RemoteP2pNode> node;
  std::function<boost::asio::awaitable<MeshIdentity>()> identity;
  // A chat event for the pages: room, type, payload as JSON text, incoming, channel name.
  std::function<void(std::string room, std::string type, std::string payload_json, bool incoming,
                     std::string channel_name)>
      publish_event;
  // A call-signalling frame from a peer, as the text to put on the event channel.
  std::function<void(std::string text)> publish_signal;
  // One cloud relay run (merge the cloud copy first when the flag is set); empty: no cloud road.
  std::function<boost::asio::awaitable<CloudOutcome>(bool merge)> cloud_sync;
  // Whether the cloud road can carry a message now (cloud sync on, its endpoint reachable, a
  // sign-in); a message skips the batched upload when not. Absent: always tried.
  std::function<boost::asio::awaitable<bool>()> cloud_ready;
  // Gets a small attachment of a new message onto this machine, taking at most
  // kAutoFetchAttachmentBytes from a peer (the size the message claims is only a claim); empty:
  // none are fetched.
  std::function<boost::asio::awaitable<bool>(std::string attachment_id)> fetch_attachment;
  // Keeps a peer's "peer_info" answer (the chat directory reads it); empty: not kept.
  std::function<boost::asio::awaitable<void>(std::string node_id, TalkPeerInfoDto info)>
      remember_peer;
};

// Time limits of the roads.
struct TalkMeshTimings {
  std::chrono::milliseconds message_send{4'000};
  std::chrono::milliseconds channel_send{4'000};
  std::chrono::milliseconds signal_send{3'000};
  std::chrono::milliseconds peer_info{4'000};
  std::chrono::milliseconds sync_pull{6'000};
  std::chrono::milliseconds cloud_message{5'000};
  std::chrono::milliseconds cloud_channel{6'000};
  std::chrono::milliseconds cloud_round{10'000};
  // Uploads of the batched cloud relay are at least this far apart.
  std::chrono::milliseconds cloud_batch_interval{3'000};
  // How long a peer's proof keeps it authorised.
  std::chrono::milliseconds proof_life{600'000};
};

class TalkMesh : public std::enable_shared_from_this<TalkMesh> {
 public:
  static std::shared_ptr<TalkMesh> create(TalkMeshHooks hooks, TalkMeshTimings timings = {});

  // The candidates that have proven themselves (see above), sorted by device name.
  boost::asio::awaitable<std::vector<sync::DiscoveredRemotePeer>> authorized_peers(
      const MeshIdentity& identity);

  // Carries a stored message along the three roads and stores its delivery status; returns the
  // message with the new status. Agents, automations and the chat route call this to post.
  boost::asio::awaitable<vault::TalkMessageDto> broadcast_talk_message(
      vault::TalkMessageDto message);
  // A new or changed room: event, folder file, peers, then a cloud upload in the background.
  boost::asio::awaitable<void> broadcast_talk_channel(vault::TalkChannelDto channel);
  // One call-signalling frame to the authorised peers; returns once each took it or timed out.
  boost::asio::awaitable<void> broadcast_talk_signal(std::string room, std::string frame);

  // The receiving end of "talk_exchange": the answer text or the failure for the sender.
  // `caller` is what the connection proved (the node admits chat calls only on a proof); a
  // message is held against it (sender_claims.h).
  boost::asio::awaitable<base::Result<std::string>> handle_incoming(sync::TalkP2pEnvelope envelope,
                                                                    sync::CallerProofs caller);
  // Installs the envelope handler in the peer node's chat slot.
  boost::asio::awaitable<void> install_handler();

  // One pull round: folder, peers one by one, cloud.
  boost::asio::awaitable<TalkSyncResultDto> sync_once();

  // The batched cloud upload; true when a run after the request uploaded.
  boost::asio::awaitable<bool> cloud_upload();

  // Marks a node as proven (its proof was checked elsewhere), and whether that proof was the
  // account's; the latest proof counts.
  void mark_proven(const std::string& node_id, bool account);
  bool is_proven(const std::string& node_id) const;
  // Whether the node's standing proof is the account's.
  bool is_account_proven(const std::string& node_id) const;

  // Where the mesh runs its tasks.
  const boost::asio::any_io_executor& executor() const { return hooks_.executor; }

 private:
  TalkMesh(TalkMeshHooks hooks, TalkMeshTimings timings);
  boost::asio::awaitable<bool> verify_peer(std::string node_id);
  // Which secrets a "peer_info" answer of `node_id` proves (its proofs, made for our node).
  boost::asio::awaitable<sync::CallerProofs> proofs_of(const std::string& node_id,
                                                       const TalkPeerInfoDto& info);
  void publish_merged(const MergedChat& merged, TalkSyncResultDto* result,
                      std::map<std::string, std::string> names);
  boost::asio::awaitable<void> publish_new_messages(const MergedChat& merged,
                                                    TalkSyncResultDto* result);
  bool node_active() const;

  TalkMeshHooks hooks_;
  TalkMeshTimings timings_;
  std::unique_ptr<CloudRelayBatcher> batcher_;
  struct Standing {
    std::chrono::steady_clock::time_point until;
    bool account = false;
  };
  mutable std::mutex proven_mutex_;
  std::map<std::string, Standing> proven_;
  // Where a peer's pull stopped at the round's page bound: the next round asks from there.
  std::mutex resume_mutex_;
  std::map<std::string, std::uint64_t> pull_resume_;
};

}  // namespace varmello::chat
