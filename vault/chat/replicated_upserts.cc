#include "vault/chat/replicated_upserts.h"

#include <algorithm>

#include "base/clock.h"
#include "vault/chat/channel_deletions_internal.h"
#include "vault/chat/channels.h"
#include "vault/chat/chat_rows_internal.h"
#include "vault/chat/linked_folder_origin.h"
#include "vault/chat/message_links.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

using chat_internal::is_blank;

template <class F>
base::Result<bool> in_transaction(VaultManager& vault, F&& merge) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Transaction transaction = TRY(db::Transaction::begin(lock.connection()));
  const bool changed = TRY(merge(lock.connection()));
  TRY(transaction.commit());
  return changed;
}

base::json::Value object_or_empty(const base::json::Value& value) {
  return value.is_object() ? value : base::json::Value::from_canonical_text("{}");
}

}  // namespace

base::Result<bool> upsert_talk_channel_synced_conn(db::Connection& connection,
                                                   const TalkChannelDto& incoming,
                                                   std::uint64_t now_ms) {
  // A copy dated further ahead of this machine's clock than clocks drift would win over every
  // later edit made here each time it came back: it never replaces a room this machine has, and
  // a room new here is dated now.
  const bool ahead = base::dated_too_far_ahead(incoming.updated_at_ms, now_ms);
  auto stored = TRY(chat_internal::read_channel(connection, incoming.id));
  if (!stored) {
    TalkChannelDto row = incoming;
    if (ahead) row.updated_at_ms = now_ms;
    if (is_blank(row.target_type)) row.target_type = default_target_type_room();
    row.target_meta = object_or_empty(incoming.target_meta);
    row.visibility =
        normalize_talk_visibility(incoming.visibility, row.target_type, row.target_meta);
    row.target_meta = chat_internal::with_visibility(row.target_meta, row.visibility);
    TRY(db::execute_record(
        connection,
        "INSERT INTO talk_channels (id, name, topic, kind, project_id, linked_folder_uri, "
        "participants_json, meeting_notes, whiteboard_json, created_at_ms, updated_at_ms, "
        "target_type, target_id, target_label, target_meta_json, created_by_device, "
        "created_by_sub) VALUES (:id, :name, :topic, :kind, :project_id, :linked_folder_uri, "
        ":participants_json, :meeting_notes, :whiteboard_strokes_json, :created_at_ms, "
        ":updated_at_ms, :target_type, :target_id, :target_label, :target_meta_json, "
        ":created_by_device, :created_by_sub)",
        row));
    TRY(chat_internal::mark_linked_folder_from_peer(connection, row.id,
                                                    !is_blank(row.linked_folder_uri)));
    return true;
  }
  TalkChannelDto merged = std::move(*stored);
  const bool placeholder = merged.topic == kSyncPlaceholderTopic;
  if (!placeholder && (ahead || merged.updated_at_ms >= incoming.updated_at_ms)) return false;
  // A placeholder stood in for a room whose messages came first: the room itself brings its
  // creator, who may see it when it is private, and its creation time. Only the stand-in the
  // message rule made names no creator; a room that names one keeps it, even when a copy gave it
  // the placeholder's topic, so no copy hands a room over to another creator.
  if (placeholder && is_blank(merged.created_by_device) && is_blank(merged.created_by_sub)) {
    merged.created_by_device = incoming.created_by_device;
    merged.created_by_sub = incoming.created_by_sub;
    merged.created_at_ms = incoming.created_at_ms;
  }
  for (const std::string& participant : incoming.participants) {
    if (is_blank(participant)) continue;
    if (std::find(merged.participants.begin(), merged.participants.end(), participant) ==
        merged.participants.end()) {
      merged.participants.push_back(participant);
    }
  }
  merged.name = incoming.name;
  merged.topic = incoming.topic;
  merged.kind = incoming.kind;
  merged.project_id = incoming.project_id;
  // A copy that names the folder this machine holds keeps where it came from; a copy that names
  // another one makes it a folder another machine named.
  const bool folder_renamed = merged.linked_folder_uri != incoming.linked_folder_uri;
  merged.linked_folder_uri = incoming.linked_folder_uri;
  if (!is_blank(incoming.meeting_notes)) merged.meeting_notes = incoming.meeting_notes;
  if (!incoming.whiteboard_strokes.empty()) merged.whiteboard_strokes = incoming.whiteboard_strokes;
  merged.updated_at_ms = std::max(merged.updated_at_ms, ahead ? now_ms : incoming.updated_at_ms);
  if (!is_blank(incoming.target_type)) merged.target_type = incoming.target_type;
  if (!is_blank(incoming.target_id)) merged.target_id = incoming.target_id;
  if (!is_blank(incoming.target_label)) merged.target_label = incoming.target_label;
  if (incoming.target_meta.is_object()) {
    merged.target_meta = incoming.target_meta;
  } else if (!incoming.target_meta.is_null() || !merged.target_meta.is_object()) {
    merged.target_meta = base::json::Value::from_canonical_text("{}");
  }
  merged.visibility =
      normalize_talk_visibility(incoming.visibility, merged.target_type, merged.target_meta);
  merged.target_meta = chat_internal::with_visibility(merged.target_meta, merged.visibility);
  TRY(db::execute_record(
      connection,
      "UPDATE talk_channels SET name=:name, topic=:topic, kind=:kind, project_id=:project_id, "
      "linked_folder_uri=:linked_folder_uri, participants_json=:participants_json, "
      "meeting_notes=:meeting_notes, whiteboard_json=:whiteboard_strokes_json, "
      "updated_at_ms=:updated_at_ms, target_type=:target_type, target_id=:target_id, "
      "target_label=:target_label, target_meta_json=:target_meta_json, "
      "created_by_device=:created_by_device, created_by_sub=:created_by_sub, "
      "created_at_ms=:created_at_ms WHERE id=:id",
      merged));
  if (folder_renamed) {
    TRY(chat_internal::mark_linked_folder_from_peer(connection, merged.id,
                                                    !is_blank(merged.linked_folder_uri)));
  }
  return true;
}

base::Result<bool> upsert_talk_message_synced_conn(db::Connection& connection,
                                                   const TalkMessageDto& incoming,
                                                   std::uint64_t now_ms) {
  // The room's time follows its messages, but not to a time far ahead of this machine's clock:
  // such a room would head the list for good and refuse every later copy of itself.
  const std::uint64_t room_time =
      base::dated_too_far_ahead(incoming.created_at_ms, now_ms) ? now_ms : incoming.created_at_ms;
  if (TRY(connection.query_int64("SELECT COUNT(*) FROM talk_channels WHERE id=?1",
                                 incoming.channel_id)) == 0) {
    const bool named_by_device =
        !is_blank(incoming.sender_device_name) && incoming.channel_id.starts_with("chn_dm_");
    const std::string name =
        named_by_device ? incoming.sender_device_name : std::string("Szinkronizált szoba");
    TRY(connection.execute(
        "INSERT OR IGNORE INTO talk_channels (id, name, topic, kind, project_id, "
        "linked_folder_uri, participants_json, meeting_notes, whiteboard_json, created_at_ms, "
        "updated_at_ms, target_type) VALUES (?1, ?2, ?3, 'channel', '', '', '[]', '', '[]', ?4, "
        "?4, 'room')",
        incoming.channel_id, name, kSyncPlaceholderTopic, static_cast<std::int64_t>(room_time)));
  }
  TalkMessageDto row = incoming;
  // The record came from elsewhere: only the links its format allows are stored.
  keep_servable_links(row);
  if (is_blank(row.sender_type)) row.sender_type = default_sender_type_user();
  if (is_blank(row.delivery_status)) row.delivery_status = "received_p2p";
  if (!TRY(chat_internal::insert_message(connection, row, chat_internal::Duplicate::ignore))) {
    return false;
  }
  TRY(connection.execute(
      "UPDATE talk_channels SET updated_at_ms = MAX(updated_at_ms, ?1) WHERE id=?2",
      static_cast<std::int64_t>(room_time), incoming.channel_id));
  return true;
}

// Copies from other machines of a room deleted here made before the deletion are passed over
// while the room is gone, and so are its messages made before the deletion, even in a room of the
// same id made since (a direct chat keeps its id): they would bring back what the user removed.
// A room made again here merges copies of itself as any room does. The snapshot import (the
// `_conn` forms) brings back what the user chose to import.
base::Result<bool> upsert_talk_channel_synced(VaultManager& vault, const TalkChannelDto& channel) {
  const std::uint64_t now_ms = vault.now_ms();
  return in_transaction(vault, [&](db::Connection& connection) -> base::Result<bool> {
    if (!TRY(chat_internal::read_channel(connection, channel.id)) &&
        TRY(chat_internal::deleted_after(connection, channel.id, channel.updated_at_ms, now_ms))) {
      return false;
    }
    return upsert_talk_channel_synced_conn(connection, channel, now_ms);
  });
}

base::Result<bool> upsert_talk_message_synced(VaultManager& vault, const TalkMessageDto& message) {
  const std::uint64_t now_ms = vault.now_ms();
  return in_transaction(vault, [&](db::Connection& connection) -> base::Result<bool> {
    const bool room_here =
        TRY(connection.query_int64("SELECT COUNT(*) FROM talk_channels WHERE id=?1",
                                   message.channel_id)) > 0;
    // A room that is here keeps taking messages dated far ahead, as any room does.
    if (TRY(chat_internal::deleted_after(connection, message.channel_id, message.created_at_ms,
                                         now_ms, room_here))) {
      return false;
    }
    return upsert_talk_message_synced_conn(connection, message, now_ms);
  });
}

}  // namespace varmello::vault
