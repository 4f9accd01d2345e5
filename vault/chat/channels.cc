/*
 * Creates, reads, changes and deletes rows of talk_channels under the database lock, using the
 * shared row readers of chat_internal. Visibility has no column: create and update settle it with
 * normalize_talk_visibility and write it into the target metadata, and the readers work it out
 * again from there. Writes bind a whole TalkChannelDto to one of the two SQL texts by parameter
 * name. Listing an empty table first writes a default room, so a call that looks like a plain read
 * can insert.
 */
#include "vault/chat/channels.h"

#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "base/json.h"
#include "base/json_value_nlohmann.h"
#include "base/text.h"
#include "vault/chat/channel_deletions_internal.h"
#include "vault/chat/chat_rows_internal.h"
#include "vault/chat/linked_folder_origin.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

using chat_internal::trimmed;

// Parameter names follow the record's fields, with a _json ending for lists and metadata, so
// :whiteboard_strokes_json fills the column whiteboard_json. Columns and values pair up by
// position: a new column goes at the same place in both lists.
constexpr std::string_view kInsertSql =
    "INSERT INTO talk_channels (id, name, topic, kind, project_id, linked_folder_uri, "
    "participants_json, meeting_notes, whiteboard_json, created_at_ms, updated_at_ms, "
    "target_type, target_id, target_label, target_meta_json, created_by_device, created_by_sub) "
    "VALUES (:id, :name, :topic, :kind, :project_id, :linked_folder_uri, :participants_json, "
    ":meeting_notes, :whiteboard_strokes_json, :created_at_ms, :updated_at_ms, :target_type, "
    ":target_id, :target_label, :target_meta_json, :created_by_device, :created_by_sub)";

// The creation time and the two creator columns are not set here, so an update keeps them whatever
// the bound record carries.
constexpr std::string_view kUpdateSql =
    "UPDATE talk_channels SET name=:name, topic=:topic, kind=:kind, project_id=:project_id, "
    "linked_folder_uri=:linked_folder_uri, participants_json=:participants_json, "
    "meeting_notes=:meeting_notes, whiteboard_json=:whiteboard_strokes_json, "
    "target_type=:target_type, target_id=:target_id, target_label=:target_label, "
    "target_meta_json=:target_meta_json, updated_at_ms=:updated_at_ms WHERE id=:id";

// Copied into the default room when that room is made; a changed text reaches rooms made
// afterwards, not those already stored.
constexpr std::string_view kGeneralNotes =
    "# Megbeszélés jegyzet\n\n- Kattints a diktálás / hangátírás ikonra a beszélőkhöz kötött "
    "jegyzeteléshez.\n- A beszélgetést 1 kattintással Haldervinor projektté vagy feladattá "
    "alakíthatod.";

// An empty string or list still counts as a value and clears the field; an absent one leaves it
// alone. The value is moved out of the request.
template <class T>
void apply(std::optional<T>& value, T& stored) {
  if (value) stored = std::move(*value);
}

// Expects the caller to hold the lock and to have found the table empty. The metadata carries no
// visibility key, yet the room reads back as "public" because its target type is "room".
base::Result<void> insert_general_channel(VaultManager& vault, db::Connection& connection) {
  const std::uint64_t now = vault.now_ms();
  TalkChannelDto general{
      .id = std::string(kGeneralChannelId),
      .name = "Általános · Quendrial Zozuz",
      .topic = "Csapatkommunikáció, élő hangátírás, fájlmegosztás és whiteboard",
      .kind = "channel",
      .project_id = {},
      .linked_folder_uri = {},
      .participants = {"Quendrial Zozuz"},
      .meeting_notes = std::string(kGeneralNotes),
      .whiteboard_strokes = {},
      .target_type = "room",
      .target_id = {},
      .target_label = {},
      .target_meta = base::json::Value::from_canonical_text("{}"),
      .visibility = "public",
      .created_by_device = {},
      .created_by_sub = {},
      .created_at_ms = now,
      .updated_at_ms = now,
  };
  return db::execute_record(connection, kInsertSql, general);
}

}  // namespace

std::string normalize_talk_visibility(std::optional<std::string_view> given,
                                      std::string_view target_type, const base::json::Value& meta) {
  // The comparison is exact: "Room" counts as another target type and gives "private", even when
  // the caller asked for "public". create_talk_channel trims the type before it calls.
  if (!target_type.empty() && target_type != "room") return "private";
  if (given) {
    std::string value = base::ascii_lowercase(base::trim_white_space(*given));
    // A value such as "secret" is not an error; it falls through and the metadata decides.
    if (value == "public" || value == "private") return value;
  }
  if (meta.is_object()) {
    const nlohmann::json tree = base::json::value_to_nlohmann(meta);
    auto entry = tree.find("visibility");
    // An entry that is not a string, such as true or 1, is passed over.
    if (entry != tree.end() && entry->is_string() &&
        base::ascii_lowercase(entry->get<std::string>()) == "private") {
      return "private";
    }
  }
  return "public";
}

base::Result<std::optional<TalkChannelDto>> get_talk_channel(VaultManager& vault,
                                                             std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return chat_internal::read_channel(lock.connection(), id);
}

base::Result<std::vector<TalkChannelDto>> list_talk_channels(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The count and the insert share one lock, so two lists running at once do not both find the
  // table empty and add the room.
  if (TRY(connection.query_int64("SELECT COUNT(*) FROM talk_channels")) == 0) {
    TRY(insert_general_channel(vault, connection));
  }
  // The rowid breaks ties: of two channels with the same update time, the one inserted later comes
  // first.
  db::Statement statement =
      TRY(connection.prepare("SELECT " + std::string(chat_internal::kChannelColumns) +
                             " FROM talk_channels ORDER BY updated_at_ms DESC, rowid DESC"));
  return chat_internal::read_channel_rows(statement);
}

base::Result<TalkChannelDto> create_talk_channel(VaultManager& vault,
                                                 CreateTalkChannelReq request) {
  std::string name = trimmed(request.name);
  if (name.empty()) return base::Error::invalid("Channel name cannot be empty");
  const std::uint64_t now = vault.now_ms();
  std::string target_type = trimmed(request.target_type);
  if (target_type.empty()) target_type = default_target_type_room();
  // Null metadata becomes an empty object, which gives the visibility a place to be stored.
  base::json::Value meta = request.target_meta.is_null()
                               ? base::json::Value::from_canonical_text("{}")
                               : std::move(request.target_meta);
  std::string visibility = normalize_talk_visibility(
      request.visibility ? std::optional<std::string_view>(*request.visibility) : std::nullopt,
      target_type, meta);
  // An array or a number has no place for the key and is stored unchanged. Type "room", metadata
  // [1] and a wished "private" therefore read back as "public".
  if (meta.is_object()) meta = chat_internal::with_visibility(meta, visibility);

  TalkChannelDto row{
      .id = base::new_prefixed_id("chn_"),
      .name = std::move(name),
      .topic = std::move(request.topic),
      .kind = std::move(request.kind),
      .project_id = std::move(request.project_id),
      .linked_folder_uri = std::move(request.linked_folder_uri),
      .participants = std::move(request.participants),
      .meeting_notes = std::move(request.meeting_notes),
      .whiteboard_strokes = {},
      .target_type = std::move(target_type),
      .target_id = std::move(request.target_id),
      .target_label = std::move(request.target_label),
      .target_meta = std::move(meta),
      .visibility = std::move(visibility),
      .created_by_device = std::move(request.created_by_device),
      .created_by_sub = std::move(request.created_by_sub),
      .created_at_ms = now,
      .updated_at_ms = now,
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  TRY(db::execute_record(connection, kInsertSql, row));
  // Reading the row back returns what later reads will see, with the visibility worked out from
  // the stored columns, rather than the record built above.
  auto stored = TRY(chat_internal::read_channel(connection, row.id));
  if (!stored) return base::Error::internal("Created talk channel missing");
  return std::move(*stored);
}

base::Result<TalkChannelDto> update_talk_channel(VaultManager& vault, std::string_view id,
                                                 UpdateTalkChannelReq request) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto current = TRY(chat_internal::read_channel(connection, id));
  if (!current) return base::Error::not_found("Talk channel " + std::string(id) + " not found");
  TalkChannelDto channel = std::move(*current);

  // Type and metadata come first because the visibility worked out below depends on both.
  apply(request.target_type, channel.target_type);
  apply(request.target_meta, channel.target_meta);
  if (!channel.target_meta.is_object()) {
    channel.target_meta = base::json::Value::from_canonical_text("{}");
  }
  // Without a visibility in the request, the stored one is passed on as the given value. Otherwise
  // new metadata of {} would turn a private room public, since the key that held it is gone.
  const std::string given = request.visibility ? *request.visibility : channel.visibility;
  channel.visibility = normalize_talk_visibility(given, channel.target_type, channel.target_meta);
  channel.target_meta = chat_internal::with_visibility(channel.target_meta, channel.visibility);
  if (request.name) {
    std::string name = trimmed(*request.name);
    // A blank name keeps the old one here, while on create it is an error.
    if (!name.empty()) channel.name = std::move(name);
  }
  apply(request.topic, channel.topic);
  apply(request.kind, channel.kind);
  apply(request.project_id, channel.project_id);
  // Sending the folder the channel already has counts too, and so does an empty string.
  const bool folder_set_here = request.linked_folder_uri.has_value();
  apply(request.linked_folder_uri, channel.linked_folder_uri);
  apply(request.participants, channel.participants);
  apply(request.meeting_notes, channel.meeting_notes);
  apply(request.whiteboard_strokes, channel.whiteboard_strokes);
  apply(request.target_id, channel.target_id);
  apply(request.target_label, channel.target_label);
  channel.updated_at_ms = vault.now_ms();
  TRY(db::execute_record(connection, kUpdateSql, channel));
  // The user set (or confirmed) the folder here: a conversion may now link it.
  if (folder_set_here) TRY(chat_internal::mark_linked_folder_from_peer(connection, id, false));
  return channel;
}

base::Result<bool> delete_talk_channel(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  TRY(connection.execute("DELETE FROM talk_messages WHERE channel_id=?1", id));
  TRY(connection.execute("DELETE FROM talk_channels WHERE id=?1", id));
  // Read right after the channel's DELETE, because SQLite counts the rows of the latest write and
  // the record written next would change the number. Messages without a channel row are deleted
  // too, but the result is then false.
  const bool removed = connection.changes() > 0;
  // Other machines still hold the room: their older copies must not bring it back.
  if (removed) TRY(chat_internal::record_channel_deletion(connection, id, vault.now_ms()));
  TRY(transaction.commit());
  return removed;
}

}  // namespace varmello::vault
