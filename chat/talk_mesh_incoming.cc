// The talk mesh's answers to a peer's envelope: a message, a channel, a pull, the peer's info and a
// signal frame.
#include "chat/talk_mesh.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/blocking.h"
#include "base/json.h"
#include "base/json_bounded_parse.h"
#include "base/log.h"
#include "chat/sender_claims.h"
#include "chat/talk_mesh_internal.h"
#include "sync/remote/rpc_auth.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/chat/replicated_upserts.h"

namespace varmello::chat {
namespace {

using namespace mesh_internal;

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

// A signalling frame from another machine goes onto this machine's event channel as it is, and
// the pages and the desktop shell read that channel by room and type. It may reach the clients
// of a call ("call:") or of one chat room ("talk:" and an id), as the frames the sending side
// relays do; never the room of this machine's own chat events ("talk:__all__", whose messages
// the pages show and the shell announces), nor as a chat message, which the sending side never
// relays. Anything else could show a message, with any sender, that was never sent.
bool remote_signal_may_be_published(const nlohmann::json& frame) {
  auto room = frame.find("room");
  if (room == frame.end() || !room->is_string()) return false;
  const std::string& name = room->get_ref<const std::string&>();
  if (!(name.starts_with("call:") || name.starts_with(kRoomPrefix)) || name == kAllTalkRoom) {
    return false;
  }
  auto frame_type = frame.find("type");
  return !(frame_type != frame.end() && frame_type->is_string() &&
           frame_type->get_ref<const std::string&>() == "talk_message");
}

}  // namespace

using namespace mesh_internal;

awaitable<base::Result<std::string>> TalkMesh::handle_incoming(sync::TalkP2pEnvelope envelope,
                                                               sync::CallerProofs caller) {
  auto keep = shared_from_this();
  if (caller.sync_key || caller.account) mark_proven(envelope.sender_node_id, caller.account);
  const std::string& type = envelope.event_type;
  if (type == "message") {
    auto decoded = base::json::read_json<vault::TalkMessageDto>(envelope.payload_json);
    if (!decoded) co_return base::Error::invalid(decoded.error().message());
    vault::TalkMessageDto message = std::move(*decoded);
    // The connection proved the sending machine: a message naming another one as its sender is
    // not its own, and is not stored.
    if (names_another_sender_device(message, envelope.sender_node_id)) {
      base::log_warn("Chat message refused: it names another machine than the one that sent it",
                     {{"message_id", message.id}, {"from", envelope.sender_node_id}});
      co_return base::Error::permission(std::string(kForeignSenderText));
    }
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
    // The account proof proves this machine's own account; the mark stands only for a message
    // naming that one.
    bool account_proven = false;
    if (caller.account) {
      const MeshIdentity own = co_await hooks_.identity();
      account_proven = names_only_own_account(message, own);
    }
    const bool unmarked = take_in_remote_message(message, account_proven);
    auto store = [vault = hooks_.vault->clone(),
                  copy = message]() mutable -> base::Result<std::pair<bool, std::string>> {
      const bool inserted = TRY(vault::upsert_talk_message_synced(vault, copy));
      return std::pair(inserted, inserted ? channel_name_of(vault, copy.channel_id) : "");
    };
    auto stored = co_await base::blocking(std::move(store));
    if (!stored) co_return stored.error();
    if (stored->first) {
      if (unmarked) log_unproven_verified_mark(message, envelope.sender_node_id);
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
    nlohmann::json frame = base::json::parse_bounded_tree(envelope.payload_json);
    if (frame.is_discarded() || !(frame.is_object() || frame.is_null())) co_return ok_ack();
    if (frame.is_null()) frame = nlohmann::json::object();
    frame["_from_remote"] = true;
    if (!frame.contains("room") && !envelope.room.empty()) frame["room"] = envelope.room;
    if (!remote_signal_may_be_published(frame)) {
      base::log_warn(
          "Call signal from another machine dropped: only call and room signals are "
          "published, never as a chat event",
          {{"from", envelope.sender_node_id}});
      co_return ok_ack();
    }
    if (hooks_.publish_signal) hooks_.publish_signal(frame.dump());
    co_return ok_ack();
  }
  co_return base::Error::invalid(std::string(kUnknownEventText) + type);
}

awaitable<void> TalkMesh::install_handler() {
  if (!hooks_.node) co_return;
  std::weak_ptr<TalkMesh> weak = weak_from_this();
  sync::TalkHandler handler =
      [weak](sync::TalkP2pEnvelope envelope, std::string, bool,
             sync::CallerProofs proofs) -> awaitable<base::Result<std::string>> {
    auto mesh = weak.lock();
    if (!mesh) co_return base::Error::internal(std::string(sync::kTalkSlotEmptyText));
    co_return co_await mesh->handle_incoming(std::move(envelope), proofs);
  };
  co_await hooks_.node->set_talk_handler(std::move(handler));
}

}  // namespace varmello::chat
