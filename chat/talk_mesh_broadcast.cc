// The talk mesh's sends: a message, a channel and a call's signal frame to every authorised peer,
// the sync folder and the cloud.
#include "chat/talk_mesh.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/blocking.h"
#include "base/json.h"
#include "base/with_timeout.h"
#include "chat/folder_files.h"
#include "chat/talk_mesh_internal.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"

namespace varmello::chat {
namespace {

using namespace mesh_internal;

// Takes the mesh by value, so the coroutine frame owns a reference and the mesh outlives the
// upload even when the caller of the broadcast has long returned. The answer of the upload is
// dropped.
awaitable<void> cloud_channel_push(std::shared_ptr<TalkMesh> mesh,
                                   std::chrono::milliseconds limit) {
  co_await base::with_timeout(mesh->cloud_upload(), limit);
}

}  // namespace

using namespace mesh_internal;

// Tries the folder first, then the peers, then the cloud, and reduces the three outcomes to one
// delivery status. The status is written to the vault and published; the returned message carries
// it too.
awaitable<vault::TalkMessageDto> TalkMesh::broadcast_talk_message(vault::TalkMessageDto message) {
  auto keep = shared_from_this();
  const std::string room = talk_room(message.channel_id);
  const std::string json = base::json::to_json(message);
  // Published before the first suspension, so this machine's own pages show the message without
  // waiting for the folder, a peer or the cloud.
  if (hooks_.publish_event) hooks_.publish_event(room, "talk_message", json, false, "");
  MeshIdentity identity = co_await hooks_.identity();

  bool folder_ok = false;
  if (identity.sync_dir) {
    // The lambda owns copies of the directory and the message, since it is handed to
    // base::blocking and must not refer to locals of this coroutine.
    auto write = [dir = *identity.sync_dir, copy = message] {
      return write_message_to_sync_dir(dir, copy);
    };
    folder_ok = co_await base::blocking(std::move(write));
  }

  std::vector<std::string> delivered_peers;
  if (node_active()) {
    std::vector<sync::DiscoveredRemotePeer> peers = co_await authorized_peers(identity);
    if (!peers.empty()) {
      const sync::TalkP2pEnvelope envelope = make_envelope(identity, "message", room, 0, json);
      std::vector<awaitable<bool>> sends;
      for (const sync::DiscoveredRemotePeer& peer : peers) {
        // Creating an awaitable does not run it; the exchanges begin only when run_all starts them
        // together, so one slow peer does not delay the start of the others.
        sends.push_back(delivered(hooks_.node, peer.node_id, envelope, timings_.message_send));
      }
      auto results = co_await run_all(hooks_.executor, std::move(sends));
      for (std::size_t index = 0; index < peers.size(); ++index) {
        // Results come back in start order, so the same index names the peer. A send that threw
        // has no value and counts as undelivered, like one that answered false.
        if (!results[index].value_or(false)) continue;
        std::string label = peer_label(peers[index]);
        // Labels need not be unique: two peers with the same label are listed once.
        if (std::find(delivered_peers.begin(), delivered_peers.end(), label) ==
            delivered_peers.end()) {
          delivered_peers.push_back(std::move(label));
        }
      }
    }
  }

  bool cloud_ok = false;
  // Without a usable cloud the batched upload would only hold the answer for its interval.
  const bool cloud_ready = batcher_ && (!hooks_.cloud_ready || co_await hooks_.cloud_ready());
  if (cloud_ready) {
    // Two things can go wrong here: no value when the time limit passed, and false when the upload
    // itself did not succeed.
    auto uploaded = co_await base::with_timeout(cloud_upload(), timings_.cloud_message);
    cloud_ok = uploaded && *uploaded;
  }

  // The first match wins, in the order peer, folder, cloud. A message that reached both the folder
  // and the cloud, but no peer, is therefore marked kStatusMeshSynced.
  std::string status = !delivered_peers.empty() ? std::string(kStatusP2pDelivered)
                       : folder_ok              ? std::string(kStatusMeshSynced)
                       : cloud_ok               ? std::string(kStatusCloudSynced)
                                                : std::string(kStatusLocal);
  // With the status unchanged and no peer reached there is nothing new to store or announce. A
  // delivery to a peer goes on regardless, because the list of peers may differ.
  if (status == message.delivery_status && delivered_peers.empty()) co_return message;
  message.delivery_status = status;
  message.delivered_peers = delivered_peers;
  auto store = [vault = hooks_.vault->clone(), id = message.id, status, delivered_peers]() mutable {
    return vault::update_talk_message_delivery(vault, id, status, delivered_peers);
  };
  auto stored = co_await base::blocking(std::move(store));
  (void)stored;  // the returned message and the event carry the new values all the same
  if (hooks_.publish_event) {
    nlohmann::json update = {{"channel_id", message.channel_id},
                             {"delivered_peers", delivered_peers},
                             {"delivery_status", status},
                             {"id", message.id}};
    hooks_.publish_event(room, "talk_delivery_update", update.dump(), false, "");
  }
  co_return message;
}

awaitable<void> TalkMesh::broadcast_talk_channel(vault::TalkChannelDto channel) {
  auto keep = shared_from_this();
  const std::string room = talk_room(channel.id);
  const std::string json = base::json::to_json(channel);
  if (hooks_.publish_event) hooks_.publish_event(room, "talk_channel_updated", json, false, "");
  MeshIdentity identity = co_await hooks_.identity();
  if (identity.sync_dir) {
    // As with a message, the write owns its copies. Its outcome is not looked at, as a channel
    // carries no delivery status.
    auto write = [dir = *identity.sync_dir, copy = channel] {
      return write_channel_to_sync_dir(dir, copy);
    };
    co_await base::blocking(std::move(write));
  }
  if (!node_active()) co_return;
  std::vector<sync::DiscoveredRemotePeer> peers = co_await authorized_peers(identity);
  if (peers.empty()) co_return;
  const sync::TalkP2pEnvelope envelope = make_envelope(identity, "channel", room, 0, json);
  std::vector<awaitable<bool>> sends;
  for (const sync::DiscoveredRemotePeer& peer : peers) {
    sends.push_back(delivered(hooks_.node, peer.node_id, envelope, timings_.channel_send));
  }
  co_await run_all(hooks_.executor, std::move(sends));
  if (batcher_) {
    boost::asio::co_spawn(hooks_.executor, cloud_channel_push(keep, timings_.cloud_channel),
                          boost::asio::detached);
  }
}

// A signal goes to the peers only: it is neither written to the folder or the cloud nor published
// locally here.
awaitable<void> TalkMesh::broadcast_talk_signal(std::string room, std::string frame) {
  if (!node_active()) co_return;
  MeshIdentity identity = co_await hooks_.identity();
  std::vector<sync::DiscoveredRemotePeer> peers = co_await authorized_peers(identity);
  if (peers.empty()) co_return;
  const sync::TalkP2pEnvelope envelope =
      make_envelope(identity, "signal", std::move(room), 0, std::move(frame));
  // Awaited together, so the caller learns when every machine took the frame or gave up.
  std::vector<awaitable<bool>> sends;
  for (const sync::DiscoveredRemotePeer& peer : peers) {
    sends.push_back(delivered(hooks_.node, peer.node_id, envelope, timings_.signal_send));
  }
  co_await run_all(hooks_.executor, std::move(sends));
}

}  // namespace varmello::chat
