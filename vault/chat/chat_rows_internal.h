#pragma once
// The row mapping shared by the chat stores: the column lists every channel and message read
// selects, and the readers that turn such rows into records.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "vault/chat/chat_records.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::chat_internal {

// The columns of a channel row, named for the record's fields.
inline constexpr std::string_view kChannelColumns =
    "id, name, topic, kind, project_id, linked_folder_uri, participants_json, meeting_notes, "
    "whiteboard_json AS whiteboard_strokes_json, created_at_ms, updated_at_ms, target_type, "
    "target_id, target_label, target_meta_json, created_by_device, created_by_sub";

inline constexpr std::string_view kMessageColumns =
    "id, channel_id, sender, kind, body, translated_body, lang, attachment_uri, attachment_name, "
    "created_at_ms, sender_type, sender_quendrial_id, sender_email, sender_verified, "
    "sender_device_id, sender_device_name, sender_device_os, sender_agent_id, "
    "sender_agent_provider, delivery_status, delivered_peers_json, sender_agent_model, "
    "attachments_json, sender_avatar_url";

// Every channel row of `statement`. Lists and metadata that do not read give empty ones; a
// blank target type reads as "room"; the visibility is worked out from the rest.
base::Result<std::vector<TalkChannelDto>> read_channel_rows(db::Statement& statement);

// On a locked connection: the channel, or none.
base::Result<std::optional<TalkChannelDto>> read_channel(db::Connection& connection,
                                                         std::string_view id);

// Every message row of `statement`; damaged lists read as empty ones.
base::Result<std::vector<TalkMessageDto>> read_message_rows(db::Statement& statement);

// The metadata as an object with "visibility" set to `visibility`; anything but an object
// becomes an empty object first.
base::json::Value with_visibility(const base::json::Value& meta, std::string_view visibility);

enum class Duplicate { fail, ignore };

// Inserts the message as given; with Duplicate::ignore an existing id leaves the stored row.
// True when a row was written.
base::Result<bool> insert_message(db::Connection& connection, const TalkMessageDto& message,
                                  Duplicate duplicate);

std::string trimmed(std::string_view text);
bool is_blank(std::string_view text);

}  // namespace varmello::vault::chat_internal
