/*
 * Takes chat records from a peer's answer or the cloud copy into the vault, and builds the merged
 * lists that go up to the cloud. Both intake functions end in apply_records, which differs between
 * the two roads only by the Source it is given: that decides the delivery status and whether a
 * verified mark may stay. The two cloud merges touch no vault and work on copies, keyed by id in a
 * map so that each id comes out once.
 */
#include "chat/merge_steps.h"

#include <algorithm>
#include <map>
#include <string>

#include "base/clock.h"
#include "base/text.h"
#include "chat/sender_claims.h"
#include "vault/chat/replicated_upserts.h"

namespace varmello::chat {
namespace {

bool blank(const std::string& text) { return base::trim_white_space(text).empty(); }

// Where records came from: a peer's pull answer (named, with the account it proved: this
// machine's, or none) or the cloud copy (the account's own, so its marks stand).
struct Source {
  bool from_peer = false;
  const MeshIdentity* proven_account = nullptr;
  std::string_view name;
};

// A peer without a proven account passes a null pointer and gets false, so the identity is
// dereferenced only when there is one.
bool marks_stand(const vault::TalkMessageDto& message, const Source& source) {
  if (!source.from_peer) return true;
  return source.proven_account && names_only_own_account(message, *source.proven_account);
}

MergedChat apply_records(vault::VaultManager& vault, std::vector<vault::TalkChannelDto> channels,
                         std::vector<vault::TalkMessageDto> messages, Source source) {
  MergedChat merged;
  for (vault::TalkChannelDto& channel : channels) {
    auto changed = vault::upsert_talk_channel_synced(vault, channel);
    // A failed upsert and one that changed nothing are treated alike: the channel is left out of
    // the result and the loop goes on. The move comes last because the upsert still needs the
    // record.
    if (changed && *changed) merged.channels.push_back(std::move(channel));
  }
  for (vault::TalkMessageDto& message : messages) {
    // A peer's own status is overwritten whatever it says. From the cloud only an empty or "local"
    // status is replaced, so a message that arrives as "mesh_synced" keeps that.
    if (source.from_peer) {
      message.delivery_status = std::string(kStatusReceivedP2p);
    } else if (message.delivery_status.empty() || message.delivery_status == kStatusLocal) {
      message.delivery_status = std::string(kStatusCloudSynced);
    }
    // This must run before the upsert, so that the stored row and the returned copy both lack a
    // mark that was not proven.
    const bool unmarked = take_in_remote_message(message, marks_stand(message, source));
    auto inserted = vault::upsert_talk_message_synced(vault, message);
    if (!inserted || !*inserted) continue;
    // Logged only after a real insert, so pulling the same message again does not repeat the line.
    if (unmarked) log_unproven_verified_mark(message, source.name);
    merged.messages.push_back(std::move(message));
  }
  return merged;
}

}  // namespace

MergedChat apply_pull_payload_blocking(vault::VaultManager& vault, TalkPullPayload payload,
                                       const MeshIdentity* proven_account, std::string_view peer) {
  return apply_records(vault, std::move(payload.channels), std::move(payload.messages),
                       Source{.from_peer = true, .proven_account = proven_account, .name = peer});
}

MergedChat apply_cloud_chat_blocking(vault::VaultManager& vault,
                                     std::vector<vault::TalkChannelDto> channels,
                                     std::vector<vault::TalkMessageDto> messages) {
  return apply_records(vault, std::move(channels), std::move(messages),
                       Source{.from_peer = false, .proven_account = nullptr, .name = "cloud"});
}

std::vector<vault::TalkChannelDto> merge_talk_channels_for_cloud(
    const std::vector<vault::TalkChannelDto>& cloud,
    const std::vector<vault::TalkChannelDto>& local, std::uint64_t now_ms) {
  std::map<std::string, vault::TalkChannelDto> by_id;
  for (const vault::TalkChannelDto& channel : cloud) {
    // Blank ids are left out, but the key is the id as written, not trimmed. If the cloud list
    // repeats an id, its last entry stays.
    if (!blank(channel.id)) by_id.insert_or_assign(channel.id, channel);
  }
  for (const vault::TalkChannelDto& channel : local) {
    if (blank(channel.id)) continue;
    auto found = by_id.find(channel.id);
    if (found == by_id.end()) {
      by_id.emplace(channel.id, channel);
    } else if (channel.updated_at_ms >= found->second.updated_at_ms ||
               base::dated_too_far_ahead(found->second.updated_at_ms, now_ms)) {
      found->second = channel;
    }
  }
  std::vector<vault::TalkChannelDto> merged;
  merged.reserve(by_id.size());
  for (auto& [id, channel] : by_id) merged.push_back(std::move(channel));
  // The map hands the channels over in id order, and the stable sort keeps that order among equal
  // times, so the same input gives the same list.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const auto& a, const auto& b) { return a.updated_at_ms > b.updated_at_ms; });
  return merged;
}

std::vector<vault::TalkMessageDto> merge_talk_messages_for_cloud(
    const std::vector<vault::TalkMessageDto>& cloud,
    const std::vector<vault::TalkMessageDto>& local, std::size_t cap) {
  std::map<std::string, vault::TalkMessageDto> by_id;
  // The order of the two lists is the rule: local comes second and overwrites the cloud's copy of
  // an id, whatever their times are.
  for (const auto* list : {&cloud, &local}) {
    for (const vault::TalkMessageDto& message : *list) {
      if (!blank(message.id)) by_id.insert_or_assign(message.id, message);
    }
  }
  std::vector<vault::TalkMessageDto> merged;
  merged.reserve(by_id.size());
  for (auto& [id, message] : by_id) merged.push_back(std::move(message));
  std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) {
    if (a.created_at_ms != b.created_at_ms) return a.created_at_ms < b.created_at_ms;
    // Ids are unique here, so this tie-break leaves no two messages equal and the cut below falls
    // at the same place each time.
    return a.id < b.id;
  });
  // The oldest messages are at the front, so the surplus is cut there: 451 messages with a cap of
  // 400 lose the first 51. The size check keeps the subtraction from reaching before the
  // beginning.
  if (merged.size() > cap) merged.erase(merged.begin(), merged.end() - static_cast<long>(cap));
  return merged;
}

}  // namespace varmello::chat
