#pragma once
// Merging channels and messages that arrive from other machines or from an imported snapshot.
// Each merge may arrive many times, by several routes and in any order, and only ever moves the
// local copy forward. True when the store changed.
//
// The locked forms run each merge in one transaction; the `_conn` forms work on a connection the
// caller holds (the snapshot import, inside its own transaction), with this machine's time: a
// record dated more than base::kMaxForeignClockAheadMs ahead of it never wins by time. The
// locked forms pass over copies and messages of a room deleted here that predate its deletion.
//
// A replicated attachment entry never makes this machine serve a local file: only the entries
// this machine recorded when its user attached them are sources (see attachments/). Nor does a
// replicated message keep a download path or sender picture its format does not allow
// (message_links.h).

#include "base/result.h"
#include "vault/chat/chat_records.h"

namespace varmello::vault {

class VaultManager;
namespace db {
class Connection;
}

// A placeholder channel, made for a message that came before its channel, carries this topic.
inline constexpr std::string_view kSyncPlaceholderTopic = "__sync_placeholder__";

base::Result<bool> upsert_talk_channel_synced(VaultManager& vault, const TalkChannelDto& channel);
base::Result<bool> upsert_talk_channel_synced_conn(db::Connection& connection,
                                                   const TalkChannelDto& channel,
                                                   std::uint64_t now_ms);

base::Result<bool> upsert_talk_message_synced(VaultManager& vault, const TalkMessageDto& message);
base::Result<bool> upsert_talk_message_synced_conn(db::Connection& connection,
                                                   const TalkMessageDto& message,
                                                   std::uint64_t now_ms);

}  // namespace varmello::vault
