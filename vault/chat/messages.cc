/*
 * Stores chat messages and reads them back by channel, by time or by attachment id. Each function
 * takes the database lock itself, and the reads share one column list and one row reader. Messages
 * are ordered by creation time with rowid breaking ties, so those made in the same millisecond
 * keep a stable order. Reads that want the newest messages select them in descending order and
 * then reverse the result, so callers get them oldest first.
 */
#include "vault/chat/messages.h"

#include <algorithm>

#include "base/ids.h"
#include "base/json.h"
#include "vault/chat/chat_rows_internal.h"
#include "vault/db/like_pattern.h"
#include "vault/db/record_rows.h"
#include "vault/db/row_count.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

using chat_internal::is_blank;

// The tail goes into the SQL text as it stands, so callers pass fixed clauses and bind values
// through placeholders.
std::string select_messages(std::string_view tail) {
  return "SELECT " + std::string(chat_internal::kMessageColumns) + " FROM talk_messages " +
         std::string(tail);
}

}  // namespace

base::Result<TalkMessageDto> add_talk_message(VaultManager& vault, std::string_view channel_id,
                                              CreateTalkMessageReq request) {
  // Only the body and attachment_uri count here: a request that names its files in `attachments`
  // alone is refused too.
  if (is_blank(request.body) && is_blank(request.attachment_uri)) {
    return base::Error::invalid("Message body and attachment cannot both be empty");
  }
  std::string sender = chat_internal::trimmed(request.sender);
  if (sender.empty()) sender = "Felhasználó";
  std::string sender_type = chat_internal::trimmed(request.sender_type);
  if (sender_type.empty()) sender_type = default_sender_type_user();
  TalkMessageDto message{
      .id = base::new_prefixed_id("msg_"),
      .channel_id = std::string(channel_id),
      .sender = std::move(sender),
      .kind = std::move(request.kind),
      .body = std::move(request.body),
      .translated_body = std::move(request.translated_body),
      .lang = std::move(request.lang),
      .attachment_uri = std::move(request.attachment_uri),
      .attachment_name = std::move(request.attachment_name),
      .attachments = std::move(request.attachments),
      .sender_type = std::move(sender_type),
      .sender_quendrial_id = std::move(request.sender_quendrial_id),
      .sender_avatar_url = std::move(request.sender_avatar_url),
      .sender_email = std::move(request.sender_email),
      .sender_verified = request.sender_verified,
      .sender_device_id = std::move(request.sender_device_id),
      .sender_device_name = std::move(request.sender_device_name),
      .sender_device_os = std::move(request.sender_device_os),
      .sender_agent_id = std::move(request.sender_agent_id),
      .sender_agent_provider = std::move(request.sender_agent_provider),
      .sender_agent_model = std::move(request.sender_agent_model),
      .delivery_status = default_delivery_status(),
      .delivered_peers = {},
      .created_at_ms = vault.now_ms(),
  };

  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The channel is checked before the transaction begins, so an unknown id ends the call with
  // nothing written.
  if (TRY(connection.query_int64("SELECT COUNT(*) FROM talk_channels WHERE id=?1", channel_id)) ==
      0) {
    return base::Error::not_found("Talk channel " + std::string(channel_id) + " not found");
  }
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  // The id was made just above, so a clash is reported as an error; storing a synced message
  // passes Duplicate::ignore instead, because the same record may arrive again.
  TRY(chat_internal::insert_message(connection, message, chat_internal::Duplicate::fail));
  // The channel takes the message's own time, even if its stored time is later; the synced path
  // uses MAX instead.
  TRY(connection.execute("UPDATE talk_channels SET updated_at_ms=?1 WHERE id=?2",
                         static_cast<std::int64_t>(message.created_at_ms), channel_id));
  TRY(transaction.commit());
  return message;
}

base::Result<std::vector<TalkMessageDto>> list_talk_messages(VaultManager& vault,
                                                             std::string_view channel_id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // The ascending order makes the limit cut off the newest messages, not the oldest. The 400 is
  // written out in the query and equals kChannelMessageLimit, so a change to one needs the same
  // change to the other.
  db::Statement statement = TRY(lock.connection().prepare(
      select_messages("WHERE channel_id=?1 ORDER BY created_at_ms ASC, rowid ASC LIMIT 400")));
  TRY(statement.bind_all(channel_id));
  return chat_internal::read_message_rows(statement);
}

base::Result<std::vector<TalkMessageDto>> list_latest_talk_messages(VaultManager& vault,
                                                                    std::string_view channel_id,
                                                                    std::size_t limit) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      select_messages("WHERE channel_id=?1 ORDER BY created_at_ms DESC, rowid DESC LIMIT ?2")));
  TRY(statement.bind_all(channel_id, static_cast<std::int64_t>(limit)));
  auto messages = TRY(chat_internal::read_message_rows(statement));
  // With messages 1 to 5 and a limit of 2, the query yields 5, 4 and the reversal returns 4, 5.
  std::reverse(messages.begin(), messages.end());
  return messages;
}

base::Result<TalkMessagesSlice> list_talk_messages_slice(VaultManager& vault,
                                                         std::string_view channel_id,
                                                         std::uint64_t offset,
                                                         std::uint64_t limit) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TalkMessagesSlice slice;
  // The total covers the whole channel whatever the offset and limit, and is read under the same
  // lock as the page it goes with.
  slice.total = static_cast<std::uint64_t>(TRY(lock.connection().query_int64(
      "SELECT COUNT(*) FROM talk_messages WHERE channel_id=?1", channel_id)));
  // The offset counts from the newest message. With messages 1 to 10, an offset of 2 and a limit
  // of 3, the query skips 10 and 9 and reads 8, 7, 6, which are returned as 6, 7, 8. An offset
  // past the oldest message gives an empty page with the total still set.
  db::Statement statement = TRY(lock.connection().prepare(select_messages(
      "WHERE channel_id=?1 ORDER BY created_at_ms DESC, rowid DESC LIMIT ?2 OFFSET ?3")));
  TRY(statement.bind_all(channel_id, db::row_count_value(limit), db::row_count_value(offset)));
  slice.messages = TRY(chat_internal::read_message_rows(statement));
  std::reverse(slice.messages.begin(), slice.messages.end());
  return slice;
}

base::Result<std::vector<TalkMessageDto>> list_talk_messages_since(VaultManager& vault,
                                                                   std::int64_t since_ms,
                                                                   std::size_t limit) {
  // SQLite returns no rows for LIMIT 0, so zero is raised to one before the query.
  if (limit == 0) limit = 1;
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // The bound is inclusive: a caller that passes the time of the last message it saw gets that
  // message again, along with others of the same millisecond.
  db::Statement statement = TRY(lock.connection().prepare(
      select_messages("WHERE created_at_ms >= ?1 ORDER BY created_at_ms ASC, rowid ASC LIMIT ?2")));
  TRY(statement.bind_all(since_ms, static_cast<std::int64_t>(limit)));
  return chat_internal::read_message_rows(statement);
}

base::Result<std::optional<std::pair<TalkMessageDto, TalkAttachmentDto>>>
find_talk_attachment_by_id(VaultManager& vault, std::string_view attachment_id) {
  using Found = std::optional<std::pair<TalkMessageDto, TalkAttachmentDto>>;
  const std::string id = chat_internal::trimmed(attachment_id);
  // A blank id would turn the pattern below into a search for "" and match any empty string in the
  // JSON.
  if (id.empty()) return Found();
  // The id as written, quoted as the attachments' JSON holds it: a "%" or "_" in it is no
  // wildcard that would fill the candidates with other messages' attachments.
  const std::string pattern = "%\"" + db::like_escaped(id) + "\"%";
  // Declared outside the block so that the lock is released before the candidates are searched.
  std::vector<TalkMessageDto> candidates;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    // LIKE only narrows the search: it also matches when the quoted text is some other value in
    // the JSON, such as a file name, and it ignores ASCII case. The 32 newest matches are kept for
    // the exact comparison below.
    db::Statement statement = TRY(lock.connection().prepare(
        select_messages("WHERE attachments_json LIKE ?1 ESCAPE '\\' ORDER BY created_at_ms DESC, "
                        "rowid DESC LIMIT 32")));
    TRY(statement.bind_all(pattern));
    candidates = TRY(chat_internal::read_message_rows(statement));
  }
  // Candidates come newest first, so the first exact match belongs to the newest message among
  // them.
  for (TalkMessageDto& message : candidates) {
    for (const TalkAttachmentDto& attachment : message.attachments) {
      if (attachment.id == id) {
        // The entry is copied before the message is moved, because `attachment` refers to an
        // element inside that message.
        TalkAttachmentDto entry = attachment;
        return Found(std::pair(std::move(message), std::move(entry)));
      }
    }
  }
  return Found();
}

base::Result<void> update_talk_message_delivery(VaultManager& vault, std::string_view message_id,
                                                std::string_view status,
                                                const std::vector<std::string>& peers) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // Both columns are overwritten: `peers` replaces the stored list rather than adding to it, so
  // the caller passes the complete list.
  return lock.connection().execute(
      "UPDATE talk_messages SET delivery_status=?1, delivered_peers_json=?2 WHERE id=?3", status,
      base::json::to_json(peers), message_id);
}

}  // namespace varmello::vault
