#include "chat/talk_mesh.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/async.h"
#include "base/blocking.h"
#include "base/json.h"
#include "base/text.h"
#include "base/with_timeout.h"
#include "chat/folder_files.h"
#include "chat/merge_steps.h"
#include "sync/lan/identity_tags.h"
#include "sync/remote/rpc_auth.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/chat/replicated_upserts.h"

namespace varmello::chat {
namespace {

using boost::asio::awaitable;

bool blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// Tasks started together and awaited in start order.
template <class T>
struct Gathered {
  std::mutex mutex;
  std::vector<std::optional<T>> results;
  std::size_t done = 0;
  base::Notify notify;
};

template <class T>
awaitable<void> gather_one(std::shared_ptr<Gathered<T>> gathered, std::size_t index,
                           awaitable<T> task) {
  std::optional<T> value;
  try {
    value = co_await std::move(task);
  } catch (...) {
  }
  {
    std::lock_guard lock(gathered->mutex);
    gathered->results[index] = std::move(value);
    ++gathered->done;
  }
  gathered->notify.notify_all();
}

template <class T>
awaitable<std::vector<std::optional<T>>> run_all(boost::asio::any_io_executor executor,
                                                 std::vector<awaitable<T>> tasks) {
  auto gathered = std::make_shared<Gathered<T>>();
  gathered->results.resize(tasks.size());
  const std::size_t count = tasks.size();
  for (std::size_t index = 0; index < count; ++index) {
    boost::asio::co_spawn(executor, gather_one<T>(gathered, index, std::move(tasks[index])),
                          boost::asio::detached);
  }
  for (;;) {
    const std::uint64_t seen = gathered->notify.epoch();
    {
      std::lock_guard lock(gathered->mutex);
      if (gathered->done == count) co_return std::move(gathered->results);
    }
    co_await gathered->notify.wait(seen);
  }
}

// One exchange under a time limit: the answer text, or none.
awaitable<std::optional<std::string>> exchange(std::shared_ptr<sync::RemoteP2pNode> node,
                                               std::string node_id, sync::TalkP2pEnvelope envelope,
                                               std::chrono::milliseconds limit) {
  auto answer = co_await base::with_timeout(node->send_talk_exchange(node_id, envelope), limit);
  if (!answer || !*answer) co_return std::nullopt;
  co_return std::move(**answer);
}

awaitable<bool> delivered(std::shared_ptr<sync::RemoteP2pNode> node, std::string node_id,
                          sync::TalkP2pEnvelope envelope, std::chrono::milliseconds limit) {
  auto asking = exchange(std::move(node), std::move(node_id), std::move(envelope), limit);
  auto answer = co_await std::move(asking);
  co_return answer.has_value();
}

awaitable<void> send_and_forget(std::shared_ptr<sync::RemoteP2pNode> node, std::string node_id,
                                sync::TalkP2pEnvelope envelope, std::chrono::milliseconds limit) {
  auto asking = exchange(std::move(node), std::move(node_id), std::move(envelope), limit);
  co_await std::move(asking);
}

std::string peer_label(const sync::DiscoveredRemotePeer& peer) {
  return blank(peer.device_name) ? peer.short_id : peer.device_name;
}

std::string channel_name_of(vault::VaultManager& vault, const std::string& channel_id) {
  auto channel = vault::get_talk_channel(vault, channel_id);
  return channel && *channel ? (*channel)->name : std::string();
}

std::uint64_t pull_window_start() {
  const std::uint64_t now = now_unix_ms();
  return now > kPullWindowMs ? now - kPullWindowMs : 0;
}

// Fetches the small attachments of a new message one after the other.
awaitable<void> fetch_attachments(std::shared_ptr<TalkMesh> keep, TalkMeshHooks* hooks,
                                  std::vector<std::pair<std::string, std::string>> wanted) {
  (void)keep;
  for (auto& [attachment_id, channel_id] : wanted) {
    bool fetched = false;
    try {
      // Named first: g++ 12 destroys a temporary argument of a coroutine call twice.
      auto fetch = hooks->fetch_attachment(attachment_id);
      fetched = co_await std::move(fetch);
    } catch (...) {
      fetched = false;
    }
    if (!fetched || !hooks->publish_event) continue;
    nlohmann::json payload = {{"attachment_id", attachment_id}, {"channel_id", channel_id}};
    hooks->publish_event(talk_room(channel_id), "talk_attachment_ready", payload.dump(), false, "");
  }
}

awaitable<void> cloud_channel_push(std::shared_ptr<TalkMesh> mesh,
                                   std::chrono::milliseconds limit) {
  co_await base::with_timeout(mesh->cloud_upload(), limit);
}

}  // namespace

std::shared_ptr<TalkMesh> TalkMesh::create(TalkMeshHooks hooks, TalkMeshTimings timings) {
  return std::shared_ptr<TalkMesh>(new TalkMesh(std::move(hooks), timings));
}

TalkMesh::TalkMesh(TalkMeshHooks hooks, TalkMeshTimings timings)
    : hooks_(std::move(hooks)), timings_(timings) {
  if (hooks_.cloud_sync) {
    auto run = [this]() -> awaitable<bool> {
      CloudOutcome outcome = co_await hooks_.cloud_sync(false);
      co_return outcome.cloud_synced;
    };
    batcher_ = std::make_unique<CloudRelayBatcher>(hooks_.executor, std::move(run),
                                                   timings_.cloud_batch_interval);
  }
}

bool TalkMesh::node_active() const { return hooks_.node && hooks_.node->enabled(); }

void TalkMesh::mark_proven(const std::string& node_id) {
  if (node_id.empty()) return;
  std::lock_guard lock(proven_mutex_);
  proven_[node_id] = std::chrono::steady_clock::now() + timings_.proof_life;
}

bool TalkMesh::is_proven(const std::string& node_id) const {
  std::lock_guard lock(proven_mutex_);
  auto found = proven_.find(node_id);
  return found != proven_.end() && found->second > std::chrono::steady_clock::now();
}

awaitable<bool> TalkMesh::cloud_upload() {
  if (!batcher_) co_return false;
  co_return co_await batcher_->request_upload();
}

// Asks the candidate for its "peer_info" and checks the proof it carries: the peer node's
// proof, made by the candidate's node id (which the QUIC handshake proved) for ours.
awaitable<bool> TalkMesh::verify_peer(std::string node_id) {
  MeshIdentity identity = co_await hooks_.identity();
  auto envelope = make_envelope(identity, "peer_info", "", 0, "");
  auto asking = exchange(hooks_.node, node_id, std::move(envelope), timings_.peer_info);
  auto answer = co_await std::move(asking);
  if (!answer) co_return false;
  auto info = base::json::read_json<TalkPeerInfoDto>(*answer);
  if (!info) co_return false;
  const sync::RemoteIdentityState own = co_await hooks_.node->identity();
  const std::string& self = hooks_.node->node_id();
  const std::uint64_t now = sync::now_unix_ms_remote();
  const bool proven =
      (!own.sync_key_hash.empty() &&
       sync::verify_rpc_auth_proof(own.sync_key_hash, node_id, self, info->auth_proof_sync, now)) ||
      (!own.account_hash.empty() &&
       sync::verify_rpc_auth_proof(own.account_hash, node_id, self, info->auth_proof_account, now));
  if (!proven) co_return false;
  mark_proven(node_id);
  if (hooks_.remember_peer) {
    auto remember = hooks_.remember_peer(node_id, std::move(*info));
    co_await std::move(remember);
  }
  co_return true;
}

awaitable<std::vector<sync::DiscoveredRemotePeer>> TalkMesh::authorized_peers(
    const MeshIdentity& identity) {
  std::vector<sync::DiscoveredRemotePeer> authorised;
  if (!hooks_.node) co_return authorised;
  const sync::RemoteIdentityState own = co_await hooks_.node->identity();
  if (own.account_hash.empty() && own.sync_key_hash.empty()) co_return authorised;
  std::vector<sync::DiscoveredRemotePeer> candidates =
      co_await hooks_.node->discover_peers(identity.sync_dir);
  std::erase_if(candidates, [&](const sync::DiscoveredRemotePeer& peer) {
    return peer.node_id.empty() || peer.node_id == hooks_.node->node_id() ||
           !sync::peer_matches_identity(peer, own.account_hash, own.sync_key_hash);
  });
  if (!node_active()) co_return authorised;
  std::vector<awaitable<bool>> checks;
  std::vector<std::size_t> checked;
  std::vector<bool> ok(candidates.size(), false);
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    if (is_proven(candidates[index].node_id)) {
      ok[index] = true;
    } else {
      checks.push_back(verify_peer(candidates[index].node_id));
      checked.push_back(index);
    }
  }
  if (!checks.empty()) {
    auto results = co_await run_all(hooks_.executor, std::move(checks));
    for (std::size_t i = 0; i < checked.size(); ++i) {
      ok[checked[i]] = results[i].value_or(false);
    }
  }
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    if (ok[index]) authorised.push_back(std::move(candidates[index]));
  }
  co_return authorised;
}

awaitable<vault::TalkMessageDto> TalkMesh::broadcast_talk_message(vault::TalkMessageDto message) {
  auto keep = shared_from_this();
  const std::string room = talk_room(message.channel_id);
  const std::string json = base::json::to_json(message);
  if (hooks_.publish_event) hooks_.publish_event(room, "talk_message", json, false, "");
  MeshIdentity identity = co_await hooks_.identity();

  bool folder_ok = false;
  if (identity.sync_dir) {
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
        sends.push_back(delivered(hooks_.node, peer.node_id, envelope, timings_.message_send));
      }
      auto results = co_await run_all(hooks_.executor, std::move(sends));
      for (std::size_t index = 0; index < peers.size(); ++index) {
        if (!results[index].value_or(false)) continue;
        std::string label = peer_label(peers[index]);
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
    auto uploaded = co_await base::with_timeout(cloud_upload(), timings_.cloud_message);
    cloud_ok = uploaded && *uploaded;
  }

  std::string status = !delivered_peers.empty() ? std::string(kStatusP2pDelivered)
                       : folder_ok              ? std::string(kStatusMeshSynced)
                       : cloud_ok               ? std::string(kStatusCloudSynced)
                                                : std::string(kStatusLocal);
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

awaitable<void> TalkMesh::broadcast_talk_signal(std::string room, std::string frame) {
  if (!node_active()) co_return;
  MeshIdentity identity = co_await hooks_.identity();
  std::vector<sync::DiscoveredRemotePeer> peers = co_await authorized_peers(identity);
  if (peers.empty()) co_return;
  const sync::TalkP2pEnvelope envelope =
      make_envelope(identity, "signal", std::move(room), 0, std::move(frame));
  for (const sync::DiscoveredRemotePeer& peer : peers) {
    boost::asio::co_spawn(
        hooks_.executor, send_and_forget(hooks_.node, peer.node_id, envelope, timings_.signal_send),
        boost::asio::detached);
  }
}

awaitable<base::Result<std::string>> TalkMesh::handle_incoming(sync::TalkP2pEnvelope envelope,
                                                               bool caller_proven) {
  auto keep = shared_from_this();
  if (caller_proven) mark_proven(envelope.sender_node_id);
  const std::string& type = envelope.event_type;
  if (type == "message") {
    auto decoded = base::json::read_json<vault::TalkMessageDto>(envelope.payload_json);
    if (!decoded) co_return base::Error::invalid(decoded.error().message());
    vault::TalkMessageDto message = std::move(*decoded);
    if (blank(message.sender_device_name) && !blank(envelope.sender_device_name)) {
      message.sender_device_name = envelope.sender_device_name;
    }
    if (blank(message.sender_device_id) && !blank(envelope.sender_node_id)) {
      message.sender_device_id = envelope.sender_node_id;
    }
    if (blank(message.sender_device_os) && !blank(envelope.sender_os)) {
      message.sender_device_os = envelope.sender_os;
    }
    message.delivery_status = std::string(kStatusReceivedP2p);
    auto store = [vault = hooks_.vault->clone(),
                  copy = message]() mutable -> base::Result<std::pair<bool, std::string>> {
      const bool inserted = TRY(vault::upsert_talk_message_synced(vault, copy));
      return std::pair(inserted, inserted ? channel_name_of(vault, copy.channel_id) : "");
    };
    auto stored = co_await base::blocking(std::move(store));
    if (!stored) co_return stored.error();
    if (stored->first) {
      if (hooks_.publish_event) {
        hooks_.publish_event(talk_room(message.channel_id), "talk_message",
                             base::json::to_json(message), true, stored->second);
      }
      std::vector<std::pair<std::string, std::string>> wanted;
      for (const vault::TalkAttachmentDto& attachment : message.attachments) {
        if (attachment.is_dir || attachment.id.empty() ||
            attachment.size_bytes > kAutoFetchAttachmentBytes) {
          continue;
        }
        wanted.emplace_back(attachment.id, message.channel_id);
      }
      if (!wanted.empty() && hooks_.fetch_attachment) {
        boost::asio::co_spawn(hooks_.executor, fetch_attachments(keep, &hooks_, std::move(wanted)),
                              boost::asio::detached);
      }
    }
    co_return inserted_ack(stored->first);
  }
  if (type == "channel") {
    auto decoded = base::json::read_json<vault::TalkChannelDto>(envelope.payload_json);
    if (!decoded) co_return base::Error::invalid(decoded.error().message());
    auto store = [vault = hooks_.vault->clone(), copy = *decoded]() mutable {
      return vault::upsert_talk_channel_synced(vault, copy);
    };
    auto stored = co_await base::blocking(std::move(store));
    if (!stored) co_return stored.error();
    if (*stored && hooks_.publish_event) {
      hooks_.publish_event(talk_room(decoded->id), "talk_channel_updated",
                           base::json::to_json(*decoded), false, "");
    }
    co_return updated_ack(*stored);
  }
  if (type == "sync_pull") {
    auto list = [vault = hooks_.vault->clone(),
                 since = envelope.since_ms]() mutable -> base::Result<TalkPullPayload> {
      TalkPullPayload payload;
      payload.channels = TRY(vault::list_talk_channels(vault));
      payload.messages = TRY(vault::list_talk_messages_since(
          vault, static_cast<std::int64_t>(std::min<std::uint64_t>(since, INT64_MAX)),
          kPullMessageLimit));
      return payload;
    };
    auto payload = co_await base::blocking(std::move(list));
    if (!payload) co_return payload.error();
    co_return base::json::to_json(*payload);
  }
  if (type == "peer_info") {
    MeshIdentity identity = co_await hooks_.identity();
    TalkPeerInfoDto info{.node_id = identity.device_id,
                         .device_name = identity.device_name,
                         .device_os = identity.device_os,
                         .display_name = identity.display_name,
                         .quendrial_id = identity.quendrial_id,
                         .email = identity.email,
                         .verified = identity.verified,
                         .updated_at_ms = now_unix_ms(),
                         .auth_proof_sync = {},
                         .auth_proof_account = {}};
    if (hooks_.node && !envelope.sender_node_id.empty()) {
      const sync::RemoteIdentityState own = co_await hooks_.node->identity();
      const std::uint64_t bucket = sync::minute_bucket(sync::now_unix_ms_remote());
      info.auth_proof_sync = sync::compute_rpc_auth_proof(own.sync_key_hash, hooks_.node->node_id(),
                                                          envelope.sender_node_id, bucket);
      info.auth_proof_account = sync::compute_rpc_auth_proof(
          own.account_hash, hooks_.node->node_id(), envelope.sender_node_id, bucket);
    }
    co_return base::json::to_json(info);
  }
  if (type == "signal") {
    nlohmann::json frame = nlohmann::json::parse(envelope.payload_json, nullptr, false);
    if (frame.is_discarded() || !(frame.is_object() || frame.is_null())) co_return ok_ack();
    if (frame.is_null()) frame = nlohmann::json::object();
    frame["_from_remote"] = true;
    if (!frame.contains("room") && !envelope.room.empty()) frame["room"] = envelope.room;
    if (hooks_.publish_signal) hooks_.publish_signal(frame.dump());
    co_return ok_ack();
  }
  co_return base::Error::invalid(std::string(kUnknownEventText) + type);
}

awaitable<void> TalkMesh::install_handler() {
  if (!hooks_.node) co_return;
  std::weak_ptr<TalkMesh> weak = weak_from_this();
  sync::TalkHandler handler = [weak](sync::TalkP2pEnvelope envelope, std::string,
                                     bool allow_control) -> awaitable<base::Result<std::string>> {
    auto mesh = weak.lock();
    if (!mesh) co_return base::Error::internal(std::string(sync::kTalkSlotEmptyText));
    co_return co_await mesh->handle_incoming(std::move(envelope), allow_control);
  };
  co_await hooks_.node->set_talk_handler(std::move(handler));
}

void TalkMesh::publish_merged(const MergedChat& merged, TalkSyncResultDto* result,
                              std::map<std::string, std::string> names) {
  for (const vault::TalkChannelDto& channel : merged.channels) {
    if (result) ++result->pulled_channels;
    if (hooks_.publish_event) {
      hooks_.publish_event(talk_room(channel.id), "talk_channel_updated",
                           base::json::to_json(channel), false, "");
    }
  }
  for (const vault::TalkMessageDto& message : merged.messages) {
    if (result) ++result->pulled_messages;
    if (hooks_.publish_event) {
      hooks_.publish_event(talk_room(message.channel_id), "talk_message",
                           base::json::to_json(message), true, names[message.channel_id]);
    }
  }
}

awaitable<void> TalkMesh::publish_new_messages(const MergedChat& merged,
                                               TalkSyncResultDto* result) {
  std::vector<std::string> ids;
  for (const vault::TalkMessageDto& message : merged.messages) ids.push_back(message.channel_id);
  auto lookup = [vault = hooks_.vault->clone(), ids]() mutable {
    std::map<std::string, std::string> names;
    for (const std::string& id : ids) {
      if (!names.contains(id)) names[id] = channel_name_of(vault, id);
    }
    return names;
  };
  auto names = co_await base::blocking(std::move(lookup));
  publish_merged(merged, result, std::move(names));
}

awaitable<TalkSyncResultDto> TalkMesh::sync_once() {
  auto keep = shared_from_this();
  TalkSyncResultDto result;
  MeshIdentity identity = co_await hooks_.identity();
  if (identity.sync_dir) {
    result.sync_dir_active = true;
    auto ingest = [vault = hooks_.vault->clone(), dir = *identity.sync_dir]() mutable {
      return ingest_talk_from_sync_dir_blocking(vault, dir);
    };
    MergedChat merged = co_await base::blocking(std::move(ingest));
    co_await publish_new_messages(merged, &result);
    auto export_files = [vault = hooks_.vault->clone(), dir = *identity.sync_dir]() mutable {
      return export_talk_to_sync_dir_blocking(vault, dir);
    };
    auto exported = co_await base::blocking(std::move(export_files));
    if (exported) result.pushed_channels = *exported;
  }
  if (node_active()) {
    std::vector<sync::DiscoveredRemotePeer> peers = co_await authorized_peers(identity);
    const std::uint64_t since = pull_window_start();
    for (const sync::DiscoveredRemotePeer& peer : peers) {
      ++result.peers_contacted;
      auto asking = exchange(hooks_.node, peer.node_id,
                             make_envelope(identity, "peer_info", "", 0, ""), timings_.peer_info);
      auto info_answer = co_await std::move(asking);
      if (info_answer && hooks_.remember_peer) {
        if (auto info = base::json::read_json<TalkPeerInfoDto>(*info_answer)) {
          auto remember = hooks_.remember_peer(peer.node_id, std::move(*info));
          co_await std::move(remember);
        }
      }
      // A reply holds at most 400 messages, the oldest of the window: a longer backlog is asked
      // for again from the last creation time received, until a reply is not full or the
      // window stops moving, so an outage of any length is caught up in one round.
      std::uint64_t window = since;
      for (;;) {
        auto pulling =
            exchange(hooks_.node, peer.node_id,
                     make_envelope(identity, "sync_pull", "", window, ""), timings_.sync_pull);
        auto pull_answer = co_await std::move(pulling);
        if (!pull_answer) break;
        auto payload = base::json::read_json<TalkPullPayload>(*pull_answer);
        if (!payload) break;
        const bool full = payload->messages.size() >= kPullMessageLimit;
        const std::uint64_t next =
            payload->messages.empty() ? window : payload->messages.back().created_at_ms;
        if (window != since) payload->channels.clear();  // the first page brought them
        auto merge = [vault = hooks_.vault->clone(), records = std::move(*payload)]() mutable {
          return apply_pull_payload_blocking(vault, std::move(records));
        };
        MergedChat merged = co_await base::blocking(std::move(merge));
        co_await publish_new_messages(merged, &result);
        if (!full || next <= window) break;
        window = next;
      }
    }
  }
  if (hooks_.cloud_sync) {
    auto outcome = co_await base::with_timeout(hooks_.cloud_sync(true), timings_.cloud_round);
    if (outcome) {
      result.cloud_synced = outcome->cloud_synced;
      co_await publish_new_messages(outcome->pulled, &result);
    }
  }
  co_return result;
}

}  // namespace varmello::chat
