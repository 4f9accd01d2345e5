/*
 * Declares the chat aggregates, each followed by the list of fields its mappings use. JREQ marks a
 * key whose absence makes reading fail; JDEF marks one that may be missing, and the member then
 * keeps its initial value. Requests carry what a caller may choose, while ids and times stand in
 * the Dto records and are set by the stores. The default functions feed the member initialisers,
 * and the row readers use some of them for blank columns.
 */
#pragma once
// The chat records as every part of the system sees them: channels (rooms and direct
// conversations), messages with their attachment entries, and the requests that create and
// change them. Each record is declared once; its JSON reader and writer and its row mapping
// follow from the declaration.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_value.h"
#include "vault/projects/project_records.h"

namespace varmello::vault {

inline std::string default_channel_kind() { return "channel"; }
inline std::string default_talk_visibility() { return "public"; }
// Used for a missing JSON key, a blank type on create and a blank column on read, so these three
// end in the same value.
inline std::string default_target_type_room() { return "room"; }
inline std::string default_msg_kind() { return "text"; }
inline std::string default_lang_hu() { return "hu"; }
inline std::string default_sender_type_user() { return "user"; }
inline std::string default_delivery_status() { return "local"; }

// One chat channel. `visibility` has no column: it lives in `target_meta` and is worked out
// again on every read.
struct TalkChannelDto {
  // Stores and tests fill this record with designated initialisers, which C++ accepts in
  // declaration order alone, so moving a member breaks those places.
  std::string id;
  std::string name;
  std::string topic;
  std::string kind;
  std::string project_id;
  std::string linked_folder_uri;
  // Kept as JSON text in participants_json; a text that does not parse reads as an empty list.
  std::vector<std::string> participants;
  std::string meeting_notes;
  // Strokes stay raw JSON values, so the store does not depend on their shape.
  std::vector<base::json::Value> whiteboard_strokes;
  // Compared exactly: anything but "room" or blank makes the channel private.
  std::string target_type = default_target_type_room();
  std::string target_id;
  std::string target_label;
  // Null when the JSON had no such key; a record read from a row starts from {} instead.
  base::json::Value target_meta;
  std::string visibility = default_talk_visibility();
  std::string created_by_device;
  std::string created_by_sub;
  std::uint64_t created_at_ms = 0;
  // Moves with each update and each message posted here, and gives the order of the channel list.
  std::uint64_t updated_at_ms = 0;
  // Compares the times as well, so a channel equals an earlier copy of itself only while nothing
  // touched it.
  friend bool operator==(const TalkChannelDto&, const TalkChannelDto&) = default;
};
// A required key must be present even when its text is empty, as in "topic":"". A new member has
// to be added here too, or the JSON will not carry it.
VARMELLO_RECORD(TalkChannelDto, JREQ(id), JREQ(name), JREQ(topic), JREQ(kind), JREQ(project_id),
                JREQ(linked_folder_uri), JREQ(participants), JREQ(meeting_notes),
                JREQ(whiteboard_strokes), JDEF(target_type), JDEF(target_id), JDEF(target_label),
                JDEF(target_meta), JDEF(visibility), JDEF(created_by_device), JDEF(created_by_sub),
                JREQ(created_at_ms), JREQ(updated_at_ms));

// One file or folder attached to a message.
struct TalkAttachmentDto {
  // Lookups match this id exactly, including case; if several messages carry it, the newest
  // message wins.
  std::string id;
  std::string name;
  std::uint64_t size_bytes = 0;
  std::string mime;
  std::string sha256;
  bool is_dir = false;
  std::uint64_t file_count = 0;
  std::string kind;
  std::string source_uri;
  // On a replicated message this is kept when it is empty or exactly the service's own path for
  // this id; otherwise it is stored empty.
  std::string download_url;
  std::string origin_device_id;
  std::string origin_node_id;
  std::string inline_preview_b64;
  friend bool operator==(const TalkAttachmentDto&, const TalkAttachmentDto&) = default;
};
VARMELLO_RECORD(TalkAttachmentDto, JREQ(id), JREQ(name), JDEF(size_bytes), JDEF(mime), JDEF(sha256),
                JDEF(is_dir), JDEF(file_count), JDEF(kind), JDEF(source_uri), JDEF(download_url),
                JDEF(origin_device_id), JDEF(origin_node_id), JDEF(inline_preview_b64));

// One message of a channel.
struct TalkMessageDto {
  // Decides whether a replicated message is new: a copy with a stored id is not written, even if
  // its text differs.
  std::string id;
  std::string channel_id;
  std::string sender;
  std::string kind;
  std::string body;
  std::string translated_body;
  std::string lang;
  // Lets a message with a blank body through; without an attachment such a message is refused.
  std::string attachment_uri;
  std::string attachment_name;
  // Stored as JSON text in the message's own row, not in a table of attachments.
  std::vector<TalkAttachmentDto> attachments;
  std::string sender_type = default_sender_type_user();
  std::string sender_quendrial_id;
  std::string sender_avatar_url;
  std::string sender_email;
  bool sender_verified = false;
  std::string sender_device_id;
  std::string sender_device_name;
  std::string sender_device_os;
  std::string sender_agent_id;
  std::string sender_agent_provider;
  std::string sender_agent_model;
  // A message posted here starts as "local"; a replicated one with a blank status is stored as
  // "received_p2p".
  std::string delivery_status = default_delivery_status();
  std::vector<std::string> delivered_peers;
  std::uint64_t created_at_ms = 0;
  friend bool operator==(const TalkMessageDto&, const TalkMessageDto&) = default;
};
VARMELLO_RECORD(TalkMessageDto, JREQ(id), JREQ(channel_id), JREQ(sender), JREQ(kind), JREQ(body),
                JREQ(translated_body), JREQ(lang), JREQ(attachment_uri), JREQ(attachment_name),
                JDEF(attachments), JDEF(sender_type), JDEF(sender_quendrial_id),
                JDEF(sender_avatar_url), JDEF(sender_email), JDEF(sender_verified),
                JDEF(sender_device_id), JDEF(sender_device_name), JDEF(sender_device_os),
                JDEF(sender_agent_id), JDEF(sender_agent_provider), JDEF(sender_agent_model),
                JDEF(delivery_status), JDEF(delivered_peers), JREQ(created_at_ms));

// Has no id, times or strokes: the store makes the first two, and a new channel starts with an
// empty whiteboard.
struct CreateTalkChannelReq {
  std::string name;
  std::string topic;
  std::string kind = default_channel_kind();
  std::string project_id;
  std::string linked_folder_uri;
  std::vector<std::string> participants;
  std::string meeting_notes;
  std::string target_type = default_target_type_room();
  std::string target_id;
  std::string target_label;
  base::json::Value target_meta;
  // Optional so that no wish differs from "public": without one, the metadata may still ask for
  // "private".
  std::optional<std::string> visibility;
  std::string created_by_device;
  std::string created_by_sub;
};
VARMELLO_RECORD(CreateTalkChannelReq, JREQ(name), JDEF(topic), JDEF(kind), JDEF(project_id),
                JDEF(linked_folder_uri), JDEF(participants), JDEF(meeting_notes), JDEF(target_type),
                JDEF(target_id), JDEF(target_label), JDEF(target_meta), JDEF(visibility),
                JDEF(created_by_device), JDEF(created_by_sub));

// A partial change: an absent or null key leaves the stored value.
struct UpdateTalkChannelReq {
  // Blank text keeps the stored name, whereas a blank topic is stored as given.
  std::optional<std::string> name;
  std::optional<std::string> topic;
  std::optional<std::string> kind;
  std::optional<std::string> project_id;
  std::optional<std::string> linked_folder_uri;
  std::optional<std::vector<std::string>> participants;
  std::optional<std::string> meeting_notes;
  std::optional<std::vector<base::json::Value>> whiteboard_strokes;
  std::optional<std::string> target_type;
  std::optional<std::string> target_id;
  std::optional<std::string> target_label;
  std::optional<base::json::Value> target_meta;
  // When absent, the current visibility is carried over, even if the metadata is replaced in the
  // same request.
  std::optional<std::string> visibility;
};
VARMELLO_RECORD(UpdateTalkChannelReq, JDEF(name), JDEF(topic), JDEF(kind), JDEF(project_id),
                JDEF(linked_folder_uri), JDEF(participants), JDEF(meeting_notes),
                JDEF(whiteboard_strokes), JDEF(target_type), JDEF(target_id), JDEF(target_label),
                JDEF(target_meta), JDEF(visibility));

struct CreateTalkMessageReq {
  // The sender and body keys must be present but may be blank: a blank sender is replaced by a
  // default name.
  std::string sender;
  std::string kind = default_msg_kind();
  std::string body;
  std::string translated_body;
  std::string lang = default_lang_hu();
  std::string attachment_uri;
  std::string attachment_name;
  std::string sender_type = default_sender_type_user();
  std::string sender_quendrial_id;
  std::string sender_avatar_url;
  std::string sender_email;
  bool sender_verified = false;
  std::string sender_device_id;
  std::string sender_device_name;
  std::string sender_device_os;
  std::string sender_agent_id;
  std::string sender_agent_provider;
  std::string sender_agent_model;
  std::vector<TalkAttachmentDto> attachments;
};
VARMELLO_RECORD(CreateTalkMessageReq, JREQ(sender), JDEF(kind), JREQ(body), JDEF(translated_body),
                JDEF(lang), JDEF(attachment_uri), JDEF(attachment_name), JDEF(sender_type),
                JDEF(sender_quendrial_id), JDEF(sender_avatar_url), JDEF(sender_email),
                JDEF(sender_verified), JDEF(sender_device_id), JDEF(sender_device_name),
                JDEF(sender_device_os), JDEF(sender_agent_id), JDEF(sender_agent_provider),
                JDEF(sender_agent_model), JDEF(attachments));

struct ConvertTalkReq {
  // Case matters: "task" makes a task, while "Task" ends as a project.
  std::string target;
  // When absent, the channel's name serves as the title.
  std::optional<std::string> title;
  std::optional<std::string> project_id;
};
VARMELLO_RECORD(ConvertTalkReq, JREQ(target), JDEF(title), JDEF(project_id));

// `target` tells what was made; the matching member is filled and the other stays empty.
struct ConvertTalkResultDto {
  std::string target;
  std::optional<ProjectDto> project;
  std::optional<ProjectTaskDto> task;
};
VARMELLO_RECORD(ConvertTalkResultDto, JREQ(target), JDEF(project), JDEF(task));

}  // namespace varmello::vault

// Its reader and writer are compiled once (chat_records_codec.cc): the super-app snapshot and the
// routes hold lists of them.
VARMELLO_EXTERN_CODEC(varmello::vault::TalkMessageDto);
