#pragma once
// The records of chat replication between the user's machines: what a peer answers to
// "peer_info" and "sync_pull", the acknowledgements of the other envelopes, the result of a pull
// round, and the delivery statuses a message can reach.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "sync/remote/rpc_records.h"
#include "vault/chat/chat_records.h"

namespace varmello::chat {

inline constexpr std::string_view kStatusLocal = "local";
inline constexpr std::string_view kStatusP2pDelivered = "p2p_delivered";
inline constexpr std::string_view kStatusMeshSynced = "mesh_synced";
inline constexpr std::string_view kStatusCloudSynced = "cloud_synced";
inline constexpr std::string_view kStatusReceivedP2p = "received_p2p";

inline constexpr std::string_view kRoomPrefix = "talk:";
// The room of every chat event of this machine, which the pages and the desktop shell read.
inline constexpr std::string_view kAllTalkRoom = "talk:__all__";
inline constexpr std::size_t kPullMessageLimit = 400;
inline constexpr std::uint64_t kPullWindowMs = 604'800'000;  // seven days
inline constexpr std::uint64_t kAutoFetchAttachmentBytes = 8'388'608;

inline constexpr std::string_view kUnknownEventText = "Unknown TalkP2pEnvelope event_type: ";
// The answer to a message that names another machine than the one that sent it.
inline constexpr std::string_view kForeignSenderText =
    "Elutasítva: az üzenet más gépet nevez meg küldőjeként, mint amelyik elküldte.";

// This machine and its user as chat sender, as the mesh needs them.
struct MeshIdentity {
  std::string display_name;
  std::string quendrial_id;
  std::string email;
  bool verified = false;
  std::string device_id;
  std::string device_name;
  std::string device_os;
  // The synchronised folder, only when it exists as a directory.
  std::optional<std::filesystem::path> sync_dir;
};

// The answer to "peer_info". The two proofs are this system's addition: the answering machine
// proves, with the peer node's own proof (keyed by the sync-key or account secret, bound to its
// node id, the asker's node id and the minute), that it belongs to the same user. Readers that
// do not know them skip them.
struct TalkPeerInfoDto {
  std::string node_id;
  std::string device_name;
  std::string device_os;
  std::string display_name;
  std::string quendrial_id;
  std::string email;
  bool verified = false;
  std::uint64_t updated_at_ms = 0;
  std::string auth_proof_sync;
  std::string auth_proof_account;
};
VARMELLO_RECORD(TalkPeerInfoDto, JREQ(node_id), JREQ(device_name), JREQ(device_os),
                JREQ(display_name), JREQ(quendrial_id), JREQ(email), JREQ(verified),
                JREQ(updated_at_ms), JDEF(auth_proof_sync), JDEF(auth_proof_account));

// The answer to "sync_pull".
struct TalkPullPayload {
  std::vector<vault::TalkChannelDto> channels;
  std::vector<vault::TalkMessageDto> messages;
};
VARMELLO_RECORD(TalkPullPayload, JDEF(channels), JDEF(messages));

// The answer of POST "/api/talk/sync".
struct TalkSyncResultDto {
  bool ok = true;
  std::uint64_t pulled_channels = 0;
  std::uint64_t pulled_messages = 0;
  std::uint64_t pushed_channels = 0;
  std::uint64_t peers_contacted = 0;
  bool sync_dir_active = false;
  bool cloud_synced = false;
};
VARMELLO_RECORD(TalkSyncResultDto, JREQ(ok), JREQ(pulled_channels), JREQ(pulled_messages),
                JREQ(pushed_channels), JREQ(peers_contacted), JREQ(sync_dir_active),
                JREQ(cloud_synced));

// What a merge changed: the channels it inserted or replaced and the messages it inserted.
struct MergedChat {
  std::vector<vault::TalkChannelDto> channels;
  std::vector<vault::TalkMessageDto> messages;
};

// "talk:" followed by the id.
std::string talk_room(std::string_view channel_id);

// Compact acknowledgements with their keys in alphabetical order.
std::string inserted_ack(bool inserted);
std::string updated_ack(bool updated);
std::string ok_ack();

// An envelope of this machine with the given type, room, window start and payload.
sync::TalkP2pEnvelope make_envelope(const MeshIdentity& identity, std::string event_type,
                                    std::string room, std::uint64_t since_ms,
                                    std::string payload_json);

// Unix milliseconds now (0 before 1970).
std::uint64_t now_unix_ms();

}  // namespace varmello::chat
