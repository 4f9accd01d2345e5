/*
 * Builds the small pieces that chat replication sends: room names, acknowledgement texts and
 * envelopes that carry this machine as their sender.
 */
#include "chat/mesh_records.h"

#include "base/clock.h"

namespace varmello::chat {

std::string talk_room(std::string_view channel_id) {
  return std::string(kRoomPrefix) + std::string(channel_id);
}

std::string inserted_ack(bool inserted) {
  return inserted ? R"({"inserted":true,"ok":true})" : R"({"inserted":false,"ok":true})";
}

std::string updated_ack(bool updated) {
  return updated ? R"({"ok":true,"updated":true})" : R"({"ok":true,"updated":false})";
}

std::string ok_ack() { return R"({"ok":true})"; }

// Only the device id, name and system are taken from the identity; its e-mail, account id and
// verified flag do not enter the envelope's own fields. The strings are taken by value and moved,
// so a large payload passed as a temporary is not copied.
sync::TalkP2pEnvelope make_envelope(const MeshIdentity& identity, std::string event_type,
                                    std::string room, std::uint64_t since_ms,
                                    std::string payload_json) {
  sync::TalkP2pEnvelope envelope;
  envelope.event_type = std::move(event_type);
  envelope.room = std::move(room);
  envelope.sender_node_id = identity.device_id;
  envelope.sender_device_name = identity.device_name;
  envelope.sender_os = identity.device_os;
  envelope.since_ms = since_ms;
  envelope.payload_json = std::move(payload_json);
  return envelope;
}

std::uint64_t now_unix_ms() { return base::unix_ms(); }

}  // namespace varmello::chat
