/*
 * Keeps one row per room id with its latest deletion time, against which stamps of copies and
 * messages are then compared.
 */
#include "vault/chat/channel_deletions_internal.h"

#include "base/clock.h"

namespace varmello::vault::chat_internal {

base::Result<void> record_channel_deletion(db::Connection& connection, std::string_view id,
                                           std::uint64_t deleted_at_ms) {
  // Recording 300 over a stored 500 leaves 500, so deletions may arrive in any order.
  TRY(connection.execute(
      "INSERT INTO talk_channel_deletions (id, deleted_at_ms) VALUES (?1, ?2) "
      "ON CONFLICT(id) DO UPDATE SET deleted_at_ms = MAX(deleted_at_ms, excluded.deleted_at_ms)",
      id, static_cast<std::int64_t>(deleted_at_ms)));
  return {};
}

base::Result<bool> deleted_after(db::Connection& connection, std::string_view id,
                                 std::uint64_t stamp_ms, std::uint64_t now_ms, bool trust_ahead) {
  // The aggregate yields a row even without a match; -1 then means never deleted, while 0 remains
  // a valid time.
  const std::int64_t deleted_at = TRY(connection.query_int64(
      "SELECT COALESCE(MAX(deleted_at_ms), -1) FROM talk_channel_deletions WHERE id=?1", id));
  if (deleted_at < 0) return false;
  if (!trust_ahead && base::dated_too_far_ahead(stamp_ms, now_ms)) return true;
  // A tie counts as before the deletion.
  return stamp_ms <= static_cast<std::uint64_t>(deleted_at);
}

}  // namespace varmello::vault::chat_internal
