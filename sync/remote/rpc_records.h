#pragma once
// The records of the peer RPC: the request (an authentication block and one of twelve
// operations), the records the operations carry for other modules, and the response with the
// records it carries back. Compact JSON, every key written in the declared order; readers take
// keys in any order, skip unknown keys and refuse a key given twice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "sync/lan/mesh_peer_record.h"
#include "sync/screen/screen_records.h"

namespace varmello::sync {

// How a request proves its caller: proofs keyed by the shared sync-key or account secret, or a
// share code. The two hash members are always sent empty and never read.
struct RemoteRpcAuth {
  std::string account_hash;
  std::string sync_key_hash;
  std::string auth_proof_sync;
  std::string auth_proof_account;
  std::uint64_t auth_bucket_min = 0;
  std::string share_code;
  std::string viewer_name;
  friend bool operator==(const RemoteRpcAuth&, const RemoteRpcAuth&) = default;
};
VARMELLO_RECORD(RemoteRpcAuth, JDEF(account_hash), JDEF(sync_key_hash), JDEF(auth_proof_sync),
                JDEF(auth_proof_account), JDEF(auth_bucket_min), JDEF(share_code),
                JDEF(viewer_name));

// The chat replication message; its content is chat replication's.
struct TalkP2pEnvelope {
  std::string event_type;
  std::string room;
  std::string sender_node_id;
  std::string sender_device_name;
  std::string sender_os;
  std::uint64_t since_ms = 0;
  std::string payload_json;
  friend bool operator==(const TalkP2pEnvelope&, const TalkP2pEnvelope&) = default;
};
VARMELLO_RECORD(TalkP2pEnvelope, JREQ(event_type), JDEF(room), JDEF(sender_node_id),
                JDEF(sender_device_name), JDEF(sender_os), JDEF(since_ms), JDEF(payload_json));

// One job-queue shard to run on the serving machine; its content is the job queue's.
struct QueueShardExecReq {
  std::string job_id;
  std::string shard_id;
  std::string job_type;
  std::string model_id;
  std::string input_ref;
  std::string pq_envelope_id;
  std::string pq_ciphertext_hex;
  std::string sample_text;
  friend bool operator==(const QueueShardExecReq&, const QueueShardExecReq&) = default;
};
VARMELLO_RECORD(QueueShardExecReq, JREQ(job_id), JREQ(shard_id), JREQ(job_type), JDEF(model_id),
                JDEF(input_ref), JDEF(pq_envelope_id), JDEF(pq_ciphertext_hex), JDEF(sample_text));

// New system-monitor settings for the serving machine.
struct MonitorAdminUpdateReq {
  std::optional<std::string> custom_name;
  std::optional<std::string> group_name;
  std::optional<std::string> owner_name;
  std::optional<std::string> rules_json;
  friend bool operator==(const MonitorAdminUpdateReq&, const MonitorAdminUpdateReq&) = default;
};
VARMELLO_RECORD(MonitorAdminUpdateReq, JREQ(custom_name), JREQ(group_name), JREQ(owner_name),
                JREQ(rules_json));

// The twelve operations, one record each; the JSON form is the record with "op" first.
namespace rpc_op {

#define VARMELLO_EMPTY_OP_(Name)                                                \
  struct Name {                                                                 \
    friend bool operator==(const Name&, const Name&) = default;                 \
  };                                                                            \
  [[maybe_unused]] constexpr auto describe(::varmello::base::json::Tag<Name>) { \
    return ::varmello::base::json::record<Name>(#Name);                         \
  }                                                                             \
  static_assert(true)

VARMELLO_EMPTY_OP_(Ping);
VARMELLO_EMPTY_OP_(ListDisplays);
VARMELLO_EMPTY_OP_(ClipboardPull);
#undef VARMELLO_EMPTY_OP_

struct CaptureDisplay {
  std::uint32_t display_index = 0;
  std::uint32_t max_width = 0;
  friend bool operator==(const CaptureDisplay&, const CaptureDisplay&) = default;
};
VARMELLO_RECORD(CaptureDisplay, JREQ(display_index), JREQ(max_width));

struct CaptureAllDisplays {
  std::uint32_t max_width = 0;
  friend bool operator==(const CaptureAllDisplays&, const CaptureAllDisplays&) = default;
};
VARMELLO_RECORD(CaptureAllDisplays, JREQ(max_width));

struct SendInput {
  RemoteInputEvent event;
  friend bool operator==(const SendInput&, const SendInput&) = default;
};
VARMELLO_RECORD(SendInput, JREQ(event));

struct ClipboardPush {
  std::string text;
  friend bool operator==(const ClipboardPush&, const ClipboardPush&) = default;
};
VARMELLO_RECORD(ClipboardPush, JREQ(text));

struct TalkExchange {
  TalkP2pEnvelope envelope;
  friend bool operator==(const TalkExchange&, const TalkExchange&) = default;
};
VARMELLO_RECORD(TalkExchange, JREQ(envelope));

struct MeshGossipPeers {
  std::string sender_label;
  std::vector<std::string> sender_addrs;
  bool sender_is_hub = false;
  std::vector<MeshPeerRecord> known_peers;
  friend bool operator==(const MeshGossipPeers&, const MeshGossipPeers&) = default;
};
VARMELLO_RECORD(MeshGossipPeers, JREQ(sender_label), JREQ(sender_addrs), JREQ(sender_is_hub),
                JREQ(known_peers));

struct QueueExecuteShard {
  QueueShardExecReq req;
  friend bool operator==(const QueueExecuteShard&, const QueueExecuteShard&) = default;
};
VARMELLO_RECORD(QueueExecuteShard, JREQ(req));

struct MonitorAdminUpdate {
  MonitorAdminUpdateReq req;
  friend bool operator==(const MonitorAdminUpdate&, const MonitorAdminUpdate&) = default;
};
VARMELLO_RECORD(MonitorAdminUpdate, JREQ(req));

struct FetchTalkAttachment {
  std::string attachment_id;
  std::uint64_t offset = 0;
  std::uint32_t max_bytes = 0;
  friend bool operator==(const FetchTalkAttachment&, const FetchTalkAttachment&) = default;
};
VARMELLO_RECORD(FetchTalkAttachment, JREQ(attachment_id), JREQ(offset), JREQ(max_bytes));

// The tagged union's describe() lives beside its alternatives, where lookup finds it.
using RemoteRpcOp = std::variant<Ping, ListDisplays, CaptureDisplay, CaptureAllDisplays, SendInput,
                                 ClipboardPush, ClipboardPull, TalkExchange, MeshGossipPeers,
                                 QueueExecuteShard, MonitorAdminUpdate, FetchTalkAttachment>;
VARMELLO_TAGGED(RemoteRpcOp, "RemoteRpcOp", "op", "ping", "list_displays", "capture_display",
                "capture_all_displays", "send_input", "clipboard_push", "clipboard_pull",
                "talk_exchange", "mesh_gossip_peers", "queue_execute_shard", "monitor_admin_update",
                "fetch_talk_attachment");

}  // namespace rpc_op

using rpc_op::RemoteRpcOp;

}  // namespace varmello::sync

// The operation reads as its tagged union, and an operation object that names "op" twice is
// refused (the union's own reader would take the last).
template <>
struct varmello::base::json::Codec<varmello::sync::RemoteRpcOp> {
  static void read(Reader& reader, varmello::sync::RemoteRpcOp& out);
  static void write(Writer& writer, const varmello::sync::RemoteRpcOp& value) {
    write_tagged(writer, value);
  }
};

namespace varmello::sync {

// The operation's tag ("ping", ...).
std::string_view rpc_op_name(const RemoteRpcOp& op);

struct RemoteRpcReq {
  RemoteRpcAuth auth;
  RemoteRpcOp op;
};
VARMELLO_RECORD(RemoteRpcReq, JREQ(auth), JREQ(op));

// The authentication block of a request read from the first bytes of its JSON alone: the
// request's first key must be "auth" and its object must end within `json_prefix` (requests
// of this system write it first). None otherwise, or when the block is not a valid record.
std::optional<RemoteRpcAuth> leading_rpc_auth(std::string_view json_prefix);

// The header of one piece of a chat attachment; the piece's bytes are the frame payload.
struct TalkAttachmentChunkMeta {
  std::string attachment_id;
  std::string name;
  std::string mime;
  std::string sha256;  // of the whole attachment, lower-case hex
  std::uint64_t total_bytes = 0;
  std::uint64_t offset = 0;
  bool eof = false;
  friend bool operator==(const TalkAttachmentChunkMeta&, const TalkAttachmentChunkMeta&) = default;
};
VARMELLO_RECORD(TalkAttachmentChunkMeta, JREQ(attachment_id), JREQ(name), JREQ(mime), JDEF(sha256),
                JREQ(total_bytes), JREQ(offset), JREQ(eof));

// How a shard ran; "executed_via" holds one of these.
inline constexpr std::string_view kExecutedViaLocalSelf = "local_self";
inline constexpr std::string_view kExecutedViaPeer = "corvastine_p2p";
inline constexpr std::string_view kExecutedViaLocalFallback = "local_fallback";

struct QueueShardExecResp {
  bool ok = false;
  std::string worker_node_id;
  std::string worker_name;
  std::string output_blake3;
  std::string summary;
  std::uint64_t pii_redacted_count = 0;
  std::uint64_t elapsed_ms = 0;
  std::string executed_via;
  friend bool operator==(const QueueShardExecResp&, const QueueShardExecResp&) = default;
};
VARMELLO_RECORD(QueueShardExecResp, JREQ(ok), JREQ(worker_node_id), JREQ(worker_name),
                JREQ(output_blake3), JREQ(summary), JDEF(pii_redacted_count), JDEF(elapsed_ms),
                JDEF(executed_via));

// The answer to every operation: "ok" and "error", the serving node's identity, and the
// members of the operation that ran.
struct RemoteRpcResp {
  bool ok = false;
  std::string error;
  std::string device_name;
  std::string os;
  bool allow_control = false;
  std::vector<RemoteDisplayInfo> displays;
  std::vector<RemoteThumbMeta> thumbs;
  std::optional<RemoteInputResult> input_result;
  std::string text;
  std::vector<MeshPeerRecord> mesh_peers;
  std::optional<QueueShardExecResp> queue_result;
  std::optional<TalkAttachmentChunkMeta> attachment_chunk;

  // The error answer: "ok" false with the reason, everything else empty.
  static RemoteRpcResp err(std::string message);
  friend bool operator==(const RemoteRpcResp&, const RemoteRpcResp&) = default;
};
VARMELLO_RECORD(RemoteRpcResp, JREQ(ok), JDEF(error), JDEF(device_name), JDEF(os),
                JDEF(allow_control), JDEF(displays), JDEF(thumbs), JREQ(input_result), JDEF(text),
                JDEF(mesh_peers), JREQ(queue_result), JREQ(attachment_chunk));

}  // namespace varmello::sync
