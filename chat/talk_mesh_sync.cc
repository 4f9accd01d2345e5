// One round of the talk mesh's sync: the sync folder, every authorised peer's pull window, the
// cloud; what arrived is published on the local channel.
#include "chat/talk_mesh.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/blocking.h"
#include "base/json.h"
#include "base/with_timeout.h"
#include "chat/folder_files.h"
#include "chat/merge_steps.h"
#include "chat/sender_claims.h"
#include "chat/talk_mesh_internal.h"

namespace varmello::chat {

using namespace mesh_internal;

namespace {

// The pull replies asked of one peer in one round (400 messages each).
constexpr std::size_t kPullPagesPerRound = 16;

}  // namespace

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
      // Whether the peer proved the account decides whether the verified marks of what it
      // answers stand: its fresh answer's proofs, else the proof it last gave.
      bool account_proven = is_account_proven(peer.node_id);
      if (info_answer) {
        if (auto info = base::json::read_json<TalkPeerInfoDto>(*info_answer)) {
          const sync::CallerProofs proofs = co_await proofs_of(peer.node_id, *info);
          if (proofs.sync_key || proofs.account) {
            mark_proven(peer.node_id, proofs.account);
            account_proven = proofs.account;
          }
          take_in_peer_info(*info, proofs.account);
          if (hooks_.remember_peer) {
            auto remember = hooks_.remember_peer(peer.node_id, std::move(*info));
            co_await std::move(remember);
          }
        }
      }
      // A reply holds at most 400 messages, the oldest of the window: a longer backlog is asked
      // for again from the last creation time received, until a reply is not full or the
      // window stops moving. A round asks one peer for at most kPullPagesPerRound pages, so a
      // peer that keeps answering full pages cannot hold the round (the other peers, the cloud,
      // the sync-now answer) for ever; the next round goes on from where this one stopped, so
      // an outage of any length is still caught up, a few thousand messages a round.
      std::uint64_t window = since;
      {
        std::lock_guard lock(resume_mutex_);
        if (auto found = pull_resume_.find(peer.node_id); found != pull_resume_.end()) {
          window = std::max(since, found->second);
        }
      }
      // Where the next round is to ask from: kept when this round stops short of the end (the
      // page bound, a reply that did not come), dropped once a reply shows the peer caught up.
      bool caught_up = false;
      for (std::size_t page = 0; page < kPullPagesPerRound; ++page) {
        auto pulling =
            exchange(hooks_.node, peer.node_id,
                     make_envelope(identity, "sync_pull", "", window, ""), timings_.sync_pull);
        auto pull_answer = co_await std::move(pulling);
        std::optional<TalkPullPayload> payload;
        if (pull_answer) {
          if (auto read = base::json::read_json<TalkPullPayload>(*pull_answer)) {
            payload = std::move(*read);
          }
        }
        if (!payload) break;
        const bool full = payload->messages.size() >= kPullMessageLimit;
        const std::uint64_t next =
            payload->messages.empty() ? window : payload->messages.back().created_at_ms;
        if (page > 0) payload->channels.clear();  // the first page brought them
        // The account the peer proved is this machine's own: the marks of messages naming it
        // stand.
        std::optional<MeshIdentity> proven;
        if (account_proven) proven = identity;
        auto merge = [vault = hooks_.vault->clone(), records = std::move(*payload),
                      proven = std::move(proven), peer_id = peer.node_id]() mutable {
          return apply_pull_payload_blocking(vault, std::move(records), proven ? &*proven : nullptr,
                                             peer_id);
        };
        MergedChat merged = co_await base::blocking(std::move(merge));
        co_await publish_new_messages(merged, &result);
        if (!full || next <= window) {
          caught_up = true;
          break;
        }
        window = next;
      }
      {
        std::lock_guard lock(resume_mutex_);
        if (caught_up) {
          pull_resume_.erase(peer.node_id);
        } else if (window > since) {
          pull_resume_[peer.node_id] = window;
        }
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
