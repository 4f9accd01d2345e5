/*
 * Turns channel and message rows into records and writes message rows. The readers step a
 * statement the caller has prepared with the shared column lists, fill each record, then replace
 * blank types and states with their defaults. A channel's visibility is worked out last, from the
 * target type and metadata just read. A failing step ends the whole read with an error, so no
 * partial list is returned.
 */
#include "vault/chat/chat_rows_internal.h"

#include <array>

#include <nlohmann/json.hpp>

#include "base/json_value_nlohmann.h"
#include "base/text.h"
#include "vault/chat/channels.h"
#include "vault/db/record_rows.h"

namespace varmello::vault::chat_internal {
namespace {

// These are record field names, not column names: "participants" stands for the column
// participants_json. The array size is part of the type, so it has to grow with the list.
constexpr std::array<std::string_view, 6> kLenientChannelFields = {
    "participants", "whiteboard_strokes", "target_meta",
    "target_type",  "target_id",          "target_label"};
constexpr std::array<std::string_view, 11> kLenientMessageFields = {
    "sender_type",           "sender_quendrial_id", "sender_email",     "sender_verified",
    "sender_device_id",      "sender_device_name",  "sender_device_os", "sender_agent_id",
    "sender_agent_provider", "delivered_peers",     "attachments"};

}  // namespace

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }
bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// Works on a copy and keeps the other keys: {"a":1} with "private" gives
// {"a":1,"visibility":"private"}, while [1] gives just the visibility. A caller that wants to keep
// an array has to check for it first, as create_talk_channel does.
base::json::Value with_visibility(const base::json::Value& meta, std::string_view visibility) {
  nlohmann::json tree =
      meta.is_object() ? base::json::value_to_nlohmann(meta) : nlohmann::json::object();
  tree["visibility"] = std::string(visibility);
  return base::json::value_from_nlohmann(tree);
}

base::Result<std::vector<TalkChannelDto>> read_channel_rows(db::Statement& statement) {
  std::vector<TalkChannelDto> channels;
  const db::RowReader<TalkChannelDto> reader(statement, kLenientChannelFields);
  while (TRY(statement.step())) {
    TalkChannelDto channel{};
    // A metadata text that does not read stays an empty object.
    channel.target_meta = base::json::Value::from_canonical_text("{}");
    TRY(reader.read_into(channel));
    if (channel.target_type.empty()) channel.target_type = default_target_type_room();
    // No given value is passed because no column holds one. A type such as "dm_user" gives
    // "private" whatever the metadata says; a room goes by its metadata.
    channel.visibility =
        normalize_talk_visibility(std::nullopt, channel.target_type, channel.target_meta);
    channels.push_back(std::move(channel));
  }
  return channels;
}

base::Result<std::optional<TalkChannelDto>> read_channel(db::Connection& connection,
                                                         std::string_view id) {
  db::Statement statement = TRY(connection.prepare("SELECT " + std::string(kChannelColumns) +
                                                   " FROM talk_channels WHERE id=?1"));
  TRY(statement.bind_all(id));
  auto rows = TRY(read_channel_rows(statement));
  // A missing channel is a success without a value, which lets callers tell it from a failed read.
  if (rows.empty()) return std::optional<TalkChannelDto>();
  return std::optional<TalkChannelDto>(std::move(rows.front()));
}

base::Result<std::vector<TalkMessageDto>> read_message_rows(db::Statement& statement) {
  std::vector<TalkMessageDto> messages;
  const db::RowReader<TalkMessageDto> reader(statement, kLenientMessageFields);
  while (TRY(statement.step())) {
    TalkMessageDto message = TRY(reader.read());
    // Blank columns get the same defaults that a missing JSON key would get.
    if (message.sender_type.empty()) message.sender_type = default_sender_type_user();
    if (message.delivery_status.empty()) message.delivery_status = default_delivery_status();
    messages.push_back(std::move(message));
  }
  return messages;
}

base::Result<bool> insert_message(db::Connection& connection, const TalkMessageDto& message,
                                  Duplicate duplicate) {
  // With plain INSERT an id already stored makes the statement fail, and TRY passes that error on;
  // with OR IGNORE SQLite skips the row and reports success.
  const std::string verb = duplicate == Duplicate::ignore ? "INSERT OR IGNORE" : "INSERT";
  TRY(db::execute_record(
      connection,
      verb + " INTO talk_messages (id, channel_id, sender, kind, body, translated_body, lang, "
             "attachment_uri, attachment_name, created_at_ms, sender_type, sender_quendrial_id, "
             "sender_email, sender_verified, sender_device_id, sender_device_name, "
             "sender_device_os, sender_agent_id, sender_agent_provider, sender_agent_model, "
             "delivery_status, delivered_peers_json, attachments_json, sender_avatar_url) VALUES "
             "(:id, :channel_id, :sender, :kind, :body, :translated_body, :lang, :attachment_uri, "
             ":attachment_name, :created_at_ms, :sender_type, :sender_quendrial_id, :sender_email, "
             ":sender_verified, :sender_device_id, :sender_device_name, :sender_device_os, "
             ":sender_agent_id, :sender_agent_provider, :sender_agent_model, :delivery_status, "
             ":delivered_peers_json, :attachments_json, :sender_avatar_url)",
      message));
  // A skipped row counts as 0 changes and gives false, which is how a caller learns that the
  // message was already there.
  return connection.changes() > 0;
}

}  // namespace varmello::vault::chat_internal
