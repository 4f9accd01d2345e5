#pragma once
// Taking in chat that came from a peer or from the cloud copy, and merging the local chat into
// the cloud copy before an upload.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chat/mesh_records.h"
#include "vault/chat/chat_records.h"
#include "vault/vault_manager.h"

namespace varmello::chat {

// A peer's pull answer: every message is stored as "received_p2p", and without its verified
// mark unless the peer proved the account and the message names it (`proven_account`: this
// machine's identity when the peer proved its account, else null; sender_claims.h); only new
// messages and changed channels are returned. `peer` names the peer in the log.
MergedChat apply_pull_payload_blocking(vault::VaultManager& vault, TalkPullPayload payload,
                                       const MeshIdentity* proven_account, std::string_view peer);

// The cloud copy's chat: messages stored as "local" or without a status become "cloud_synced";
// the copy is the account's own, so verified marks stay.
MergedChat apply_cloud_chat_blocking(vault::VaultManager& vault,
                                     std::vector<vault::TalkChannelDto> channels,
                                     std::vector<vault::TalkMessageDto> messages);

// Cloud and local channels by id; the local copy wins when it is as new or newer, or when the
// cloud's is dated more than base::kMaxForeignClockAheadMs after `now_ms` (written with a clock
// set wrong, it would win over every later edit made here); newest update first.
std::vector<vault::TalkChannelDto> merge_talk_channels_for_cloud(
    const std::vector<vault::TalkChannelDto>& cloud,
    const std::vector<vault::TalkChannelDto>& local, std::uint64_t now_ms);

// Cloud and local messages by id (a local copy always wins), oldest first by creation time then
// id, the most recent `cap` kept.
std::vector<vault::TalkMessageDto> merge_talk_messages_for_cloud(
    const std::vector<vault::TalkMessageDto>& cloud,
    const std::vector<vault::TalkMessageDto>& local, std::size_t cap);

}  // namespace varmello::chat
