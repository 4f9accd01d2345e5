#pragma once
// Rooms deleted on this machine. Other machines keep their copies of a deleted room and go on
// offering them (pull answers, sync-folder files, relayed events); a copy or message made before
// the deletion is what the user removed here and must not bring the room back, nor its messages
// back into a room of the same id made since. A copy edited after the deletion wins, as any
// later edit does.

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::chat_internal {

// On a locked connection: records that the room `id` was deleted at `deleted_at_ms`.
base::Result<void> record_channel_deletion(db::Connection& connection, std::string_view id,
                                           std::uint64_t deleted_at_ms);

// On a locked connection: whether a record of the room `id` stamped `stamp_ms` (a copy's update
// time, a message's creation time) predates that room's latest deletion here. When `trust_ahead`
// is false, a stamp too far ahead of `now_ms` to be trusted counts as older. False for a room
// never deleted here.
base::Result<bool> deleted_after(db::Connection& connection, std::string_view id,
                                 std::uint64_t stamp_ms, std::uint64_t now_ms,
                                 bool trust_ahead = false);

}  // namespace varmello::vault::chat_internal
