/*
 * Keeps one flag per channel in the linked_folder_from_peer column, written and read on a
 * connection the caller supplies.
 */
#include "vault/chat/linked_folder_origin.h"

#include <cstdint>

namespace varmello::vault::chat_internal {

base::Result<void> mark_linked_folder_from_peer(db::Connection& connection, std::string_view id,
                                                bool from_peer) {
  return connection.execute("UPDATE talk_channels SET linked_folder_from_peer=?1 WHERE id=?2",
                            static_cast<std::int64_t>(from_peer ? 1 : 0), id);
}

base::Result<bool> linked_folder_from_peer(db::Connection& connection, std::string_view id) {
  // Counting rows that match the id and carry the mark makes an unmarked channel and a missing one
  // both give 0, hence false.
  const std::int64_t marked = TRY(connection.query_int64(
      "SELECT COUNT(*) FROM talk_channels WHERE id=?1 AND linked_folder_from_peer<>0", id));
  return marked > 0;
}

}  // namespace varmello::vault::chat_internal
