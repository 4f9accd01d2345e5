/*
 * Stores connector messages in `connect_messages` and reads them back as `ConnectMessageDto`. Each
 * public function takes the database lock, works on the locked connection, and hands the first
 * error to its caller through TRY. Creation and import share `new_message`, which fills every
 * field before the database is touched, and the same insert statement. Functions that return a
 * single message select it by id under the same lock, so the caller gets the stored row and not
 * the request echoed back. Status changes rely on the connection's change count, which has to be
 * read before another statement runs on that connection.
 */
#include "vault/connectors/message_store.h"

#include <array>
#include <cstdint>

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Turns a negative integer into 0, so -5 reads as 0, and passes a value of another type through
// unchanged for the row reader to judge. The alias keeps the plain column name; SQLite resolves
// ORDER BY to it, so the list also sorts by the clamped value.
#define VARMELLO_CLAMPED_MS(col) \
  "CASE WHEN typeof(" col ") = 'integer' AND " col " < 0 THEN 0 ELSE " col " END AS " col

// Ends in a space because callers append their WHERE clause directly.
constexpr std::string_view kMessageSelect =
    "SELECT id, channel_id, direction, sender_kind, sender_label, subject, body, status, "
    "reply_to_id, metadata_json, " VARMELLO_CLAMPED_MS("created_at_ms") ", " VARMELLO_CLAMPED_MS(
        "updated_at_ms") " FROM connect_messages ";
#undef VARMELLO_CLAMPED_MS

// Compared exactly and with case. Statuses such as "deleted" or "sending" are absent, so a new
// message cannot start in them.
constexpr std::array<std::string_view, 5> kCreationStatuses = {"sent", "draft", "failed", "edited",
                                                               "received"};

std::string trimmed_message_text(std::string_view text) {
  return std::string(base::trim_white_space(text));
}

// Works on a connection the caller has already locked, which lets writers read back under their
// own lock. It does not filter on status, so a soft-deleted message is still found by id; an
// unknown id gives an empty optional.
base::Result<std::optional<ConnectMessageDto>> read_message(db::Connection& connection,
                                                            std::string_view id) {
  db::Statement statement = TRY(connection.prepare(std::string(kMessageSelect) + "WHERE id=?1"));
  TRY(statement.bind_all(id));
  return db::read_first_row<ConnectMessageDto>(statement);
}

// Status is settled before direction, because a blank direction takes its default from the final
// status.
ConnectMessageDto new_message(std::string_view channel_id, const CreateConnectMessageReq& request,
                              std::uint64_t now) {
  const std::string asked_status = trimmed_message_text(request.status);
  const std::string asked_direction = trimmed_message_text(request.direction);
  std::string status = "sent";
  for (std::string_view known : kCreationStatuses) {
    if (asked_status == known) status = asked_status;
  }
  // A draft direction only decides when the status was blank or unknown: "deleted" with "draft"
  // becomes a draft, while an explicit "sent" with "draft" stays sent.
  if (status == "sent" && asked_status != "sent" && asked_direction == "draft") status = "draft";
  std::string direction = asked_direction;
  // Only a blank direction is replaced; other text, such as "inbound", is stored trimmed and
  // otherwise as given.
  if (direction.empty()) direction = status == "draft" ? "draft" : "outbound";
  std::string sender_kind = trimmed_message_text(request.sender_kind);
  std::string metadata = trimmed_message_text(request.metadata_json);
  return ConnectMessageDto{
      .id = base::new_prefixed_id("cmsg_"),
      .channel_id = trimmed_message_text(channel_id),
      .direction = std::move(direction),
      .sender_kind = sender_kind.empty() ? "human" : std::move(sender_kind),
      .sender_label = trimmed_message_text(request.sender_label),
      .subject = trimmed_message_text(request.subject),
      .body = trimmed_message_text(request.body),
      .status = std::move(status),
      .reply_to_id = trimmed_message_text(request.reply_to_id),
      .metadata_json = metadata.empty() ? "{}" : std::move(metadata),
      .created_at_ms = now,
      .updated_at_ms = now,
  };
}

constexpr std::string_view kMessageInsert =
    "INSERT INTO connect_messages (id, channel_id, direction, sender_kind, sender_label, "
    "subject, body, status, reply_to_id, metadata_json, created_at_ms, updated_at_ms) VALUES "
    "(:id, :channel_id, :direction, :sender_kind, :sender_label, :subject, :body, :status, "
    ":reply_to_id, :metadata_json, :created_at_ms, :updated_at_ms)";

// Uses the trimmed channel id and the message's own creation time, so both rows carry the same
// stamp. This is another UPDATE, so it replaces the connection's change count.
void mark_channel_active(db::Connection& connection, const ConnectMessageDto& message) {
  // A channel that does not exist, or a failure here, leaves the message stored.
  (void)connection.execute("UPDATE connect_channels SET last_activity_ms=?1 WHERE id=?2",
                           static_cast<std::int64_t>(message.created_at_ms), message.channel_id);
}

}  // namespace

base::Result<std::optional<ConnectMessageDto>> get_connect_message(VaultManager& vault,
                                                                   std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return read_message(lock.connection(), id);
}

// `rowid` breaks ties between messages of one millisecond, so the last one written comes first. A
// limit of 0 returns nothing.
base::Result<std::vector<ConnectMessageDto>> list_connect_messages(VaultManager& vault,
                                                                   std::string_view channel_id,
                                                                   std::int64_t limit) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      std::string(kMessageSelect) +
      "WHERE channel_id=?1 AND status != 'deleted' ORDER BY created_at_ms DESC, rowid DESC "
      "LIMIT ?2"));
  TRY(statement.bind_all(channel_id, limit));
  return db::read_all_rows<ConnectMessageDto>(statement);
}

base::Result<ConnectMessageDto> create_connect_message(VaultManager& vault,
                                                       std::string_view channel_id,
                                                       const CreateConnectMessageReq& request) {
  ConnectMessageDto message = new_message(channel_id, request, vault.now_ms());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  TRY(db::execute_record(connection, kMessageInsert, message));
  mark_channel_active(connection, message);
  // Reading back needs the id generated in `new_message`, the only link between the inserted row
  // and this call.
  auto stored = TRY(read_message(connection, message.id));
  if (!stored) return base::Error::not_found("Query returned no rows");
  return std::move(*stored);
}

// An absent optional reaches COALESCE as NULL and keeps the column, while an empty string is a
// value and overwrites it. The status is written each time and is not held to the creation list,
// so updating a soft-deleted message gives it a new status and returns it to the channel's list.
base::Result<std::optional<ConnectMessageDto>> update_connect_message(
    VaultManager& vault, std::string_view id, const UpdateConnectMessageReq& request) {
  const auto now = static_cast<std::int64_t>(vault.now_ms());
  std::string status = request.status ? trimmed_message_text(*request.status) : std::string();
  if (status.empty()) status = "edited";
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  TRY(connection.execute(
      "UPDATE connect_messages SET subject=COALESCE(?1, subject), body=COALESCE(?2, body), "
      "status=?3, metadata_json=COALESCE(?4, metadata_json), updated_at_ms=?5 WHERE id=?6",
      request.subject, request.body, status, request.metadata_json, now, id));
  // SQLite counts matched rows even when their values stay the same, so zero means that no message
  // has this id.
  if (connection.changes() == 0) return std::optional<ConnectMessageDto>();
  return read_message(connection, id);
}

// True means the row exists, not that it was visible before: a second delete matches again and
// renews `updated_at_ms`.
base::Result<bool> soft_delete_connect_message(VaultManager& vault, std::string_view id) {
  const auto now = static_cast<std::int64_t>(vault.now_ms());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute(
      "UPDATE connect_messages SET status='deleted', updated_at_ms=?1 WHERE id=?2", now, id));
  return lock.connection().changes() > 0;
}

// `instr` looks for literal text, so % and _ in a token are ordinary characters. An empty token is
// found in any metadata, which makes the answer whether the channel has a message at all.
base::Result<bool> has_connect_message_metadata_token(VaultManager& vault,
                                                      std::string_view channel_id,
                                                      std::string_view token) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT 1 FROM connect_messages WHERE channel_id=?1 AND instr(metadata_json, ?2) > 0 "
      "LIMIT 1"));
  TRY(statement.bind_all(channel_id, token));
  return statement.step();
}

// The check of `from` and the write are a single statement, so no other writer can come between
// them. False covers both an unknown id and a message in another status.
base::Result<bool> transition_connect_message_status(VaultManager& vault, std::string_view id,
                                                     std::string_view from, std::string_view to) {
  const auto now = static_cast<std::int64_t>(vault.now_ms());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute(
      "UPDATE connect_messages SET status=?1, updated_at_ms=?2 WHERE id=?3 AND status=?4", to, now,
      id, from));
  return lock.connection().changes() > 0;
}

base::Result<std::optional<ConnectMessageDto>> import_connect_message_once(
    VaultManager& vault, std::string_view channel_id, std::string_view inbound_key,
    const CreateConnectMessageReq& request) {
  ConnectMessageDto message = new_message(channel_id, request, vault.now_ms());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // Declared after the lock, so the transaction object is destroyed while the lock is still held.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  // The key goes in first and acts as the gate: a duplicate is ignored and changes no row. The
  // message id already exists at this point, so the key row can point to a message that is
  // inserted next.
  TRY(connection.execute(
      "INSERT OR IGNORE INTO connect_inbound_keys (channel_id, inbound_key, message_id) VALUES "
      "(?1, ?2, ?3)",
      message.channel_id, inbound_key, message.id));
  // Must come straight after the key insert, before another statement changes the count. A known
  // key leaves here with nothing written.
  if (connection.changes() == 0) return std::optional<ConnectMessageDto>();
  TRY(db::execute_record(connection, kMessageInsert, message));
  mark_channel_active(connection, message);
  TRY(transaction.commit());
  return read_message(connection, message.id);
}

}  // namespace varmello::vault
