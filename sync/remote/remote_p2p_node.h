#pragma once
// RemoteP2pNode: the peer RPC node. It wraps the bound peer-to-peer endpoint (application
// protocol "quendrial/remote/1") and holds what the serving and the calling side share: this
// machine's identity and share codes, the tables of known peers and their dial addresses, the
// cache of open connections, the four handler slots other modules fill, and the screen host.
//
// Calling side: `call_peer` sends one request on a new stream of the cached connection and
// returns the answer and its payload, or the serving node's refusal as the error; the typed
// calls (`send_talk_exchange`, `fetch_talk_attachment_full`, `execute_remote_queue_shard`,
// `send_monitor_admin_update`, `gossip_with_peer`) are thin layers over it.
//
// Serving side: the accept loop serves every stream of every incoming connection as one call:
// read the request frame, admit the caller (sync-key proof, account proof, or an approved and
// unexpired share code), run the operation, write the answer frame.
//
// The inert node (`disabled`) has no endpoint: every peer call fails at once with
// "Corvastine P2P végpont nincs elindítva"; identity, share codes, tables and slots work in
// memory.
//
// Every member function may be called from any thread; the node's tables sit behind
// asynchronous locks held only to copy or change them, never across a network wait.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "net/address.h"
#include "net/endpoint.h"
#include "sync/config/static_peers.h"
#include "sync/lan/discovered_peer.h"
#include "sync/lan/lan_identity.h"
#include "sync/lan/mesh_peer_record.h"
#include "sync/lan/peer_tables.h"
#include "sync/remote/request_budget.h"
#include "sync/remote/rpc_frame.h"
#include "sync/remote/rpc_records.h"
#include "sync/screen/host_backend.h"

namespace varmello::sync {

// Whose machine a hand-added peer is: one of this user's, or another owner's.
enum class PeerOwner { this_user, outside };

class RemoteP2pNode;

inline constexpr std::string_view kShareStatusWaiting = "waiting";
inline constexpr std::string_view kShareStatusActive = "active";
inline constexpr std::string_view kShareStatusDenied = "denied";

// A share code this node accepts (in memory only).
struct ActiveShareGrant {
  std::string code;       // "1234-5678-9012" for a 12-digit code, else the text as registered
  std::string code_hash;  // SHA-256 of the code's digits
  std::string viewer_name;
  // The node that asked under this code first (canonical id text); empty until one asks. Only
  // this node may rename the viewer, and only this node is admitted once the owner approves.
  std::string viewer_node_id;
  std::string status;  // "waiting", "active" or "denied"
  std::uint64_t expires_at_ms = 0;
  bool allow_control = false;
  friend bool operator==(const ActiveShareGrant&, const ActiveShareGrant&) = default;
};
VARMELLO_RECORD(ActiveShareGrant, JREQ(code), JREQ(code_hash), JREQ(viewer_name),
                JDEF(viewer_node_id), JREQ(status), JREQ(expires_at_ms), JREQ(allow_control));

// What this node announces and how it proves itself. The two secrets key the proofs and are
// never sent.
struct RemoteIdentityState {
  std::string device_name;
  std::string os;
  std::string account_hash;   // the account secret (see rpc_auth.h), or empty
  std::string sync_key_hash;  // the sync-key secret, or empty
  std::string user_name;
  std::string clipboard_text;
  std::map<std::string, ActiveShareGrant> share_grants;  // keyed by the code's digits
  std::uint32_t display_count = 0;
  bool verified = false;
};

// Arguments of update_identity; an absent member leaves its field as it is.
struct IdentityUpdate {
  std::optional<std::string> device_name;
  // The signed-in account id with the secret the user's machines share for it (the cloud sync
  // key); the account proof is keyed by both, and stays off while either is missing.
  std::optional<std::string> account_id;
  std::vector<std::uint8_t> account_shared_key;
  std::optional<std::string> sync_key;
  std::optional<std::uint32_t> display_count;
};

// A piece of a chat attachment as the chunk server gives it.
struct TalkAttachmentChunk {
  TalkAttachmentChunkMeta meta;
  std::vector<std::uint8_t> bytes;
};

// Which of this machine's secrets a caller proved with its request (see rpc_auth.h): the sync
// key, which every machine of the synchronised folder holds whoever is signed in there, and the
// account secret of the account signed in here. Neither, for a share code's holder.
struct CallerProofs {
  bool sync_key = false;
  bool account = false;
};

// The handler slots. The text is the request's viewer name as received (the caller's node id
// for the attachment server); the flag says whether the caller may control this machine. The
// chat slot also learns which secrets the caller proved, so that what a message says of its
// sender can be held against it.
using TalkHandler = std::function<boost::asio::awaitable<base::Result<std::string>>(
    TalkP2pEnvelope envelope, std::string viewer_name, bool allow_control, CallerProofs proofs)>;
using TalkAttachmentHandler =
    std::function<boost::asio::awaitable<base::Result<TalkAttachmentChunk>>(
        std::string attachment_id, std::uint64_t offset, std::uint32_t max_bytes,
        std::string caller_node_id)>;
using QueueHandler = std::function<boost::asio::awaitable<base::Result<QueueShardExecResp>>(
    QueueShardExecReq request, std::string viewer_name, bool allow_control)>;
// `viewer_name` is the name the caller gives for itself; `caller_node_id` the node id its
// connection proved.
using MonitorAdminHandler = std::function<boost::asio::awaitable<base::Result<std::string>>(
    MonitorAdminUpdateReq request, std::string viewer_name, bool allow_control,
    std::string caller_node_id)>;
// Puts a controlling caller's pushed clipboard text onto this machine's desktop clipboard.
using ClipboardHandler =
    std::function<boost::asio::awaitable<base::Result<void>>(std::string text)>;

// The answer of one call and the frame's payload.
struct RpcCallResult {
  RemoteRpcResp response;
  std::vector<std::uint8_t> payload;
};

// The machine a share code was joined on ("self" for one of this node's own codes) and its
// answer to the first call.
struct JoinedShare {
  std::string node_id;
  RemoteRpcResp response;
};

inline constexpr std::string_view kJoinCodeFormatText =
    "Adj meg 12 számjegyű kódot (XXXX-XXXX-XXXX) vagy Internetes qv-rem:... meghívót!";
inline constexpr std::string_view kJoinNotFoundText =
    "Nem található aktív Corvastine gép ehhez a 12 számjegyű kódhoz a helyi hálózaton. Ha másik "
    "hálózatból (interneten át) csatlakozol, másold be az qv-rem:... internetes meghívót!";

// Optional inputs of a call.
struct CallOptions {
  std::optional<std::string> share_code;
  std::optional<std::string> viewer_name;  // default: this node's device name
};

// Bounds of the node; the defaults are the protocol's.
struct RemoteNodeOptions {
  RpcFrameTimeouts frame_timeouts;
  std::chrono::milliseconds dial_timeout{10'000};
  // Calls of one incoming connection served at once; further streams wait to be accepted.
  std::size_t max_streams_per_connection = 64;
  // Until a call of a connection is admitted, at most this many of its calls are served at
  // once, and of each request's JSON only this many bytes are read before its authentication
  // block (the first key of every request this system writes) has admitted the caller.
  std::size_t max_unproven_streams_per_connection = 4;
  std::size_t auth_window_bytes = 16 * 1024;
  // Request bytes all calls may hold at once, and the share of callers not yet proven; a new
  // call beyond either is refused with kNodeBusyText.
  std::size_t request_budget_bytes = 64u << 20;
  std::size_t unproven_request_budget_bytes = 16u << 20;
};

// Whether the node starts its LAN discovery (beacon sender and receiver).
enum class LanDiscoverySwitch { off, on };

inline constexpr std::string_view kRemoteOsText = "linux x86_64";

// Texts of the serving side.
inline constexpr std::string_view kAuthRefusedText =
    "Hitelesítés sikertelen (eltérő Quendrial ID / Sync kulcs vagy lejárt 12 számjegyű kód).";
inline constexpr std::string_view kShareWaitingText =
    "A 12 számjegyű kód még jóváhagyásra vár a másik gépen.";
inline constexpr std::string_view kViewOnlyText =
    "Ez a megosztás csak megtekintési módban van (vezérlés tiltva).";
inline constexpr std::string_view kNodeBusyText =
    "A távoli gép most túlterhelt, próbáld újra később.";
inline constexpr std::string_view kTalkSlotEmptyText = "Murrowen P2P fogadó nincs inicializálva.";
inline constexpr std::string_view kAttachmentSlotEmptyText =
    "Murrowen P2P fájlkiszolgáló nincs inicializálva.";
inline constexpr std::string_view kQueueSlotEmptyText =
    "Jorrimund P2P végrehajtó nincs inicializálva.";
inline constexpr std::string_view kMonitorSlotEmptyText =
    "Távoli gépkezelő (Gantrell) nincs inicializálva.";
// Texts of the calling side.
inline constexpr std::string_view kNodeNotStartedText = "Corvastine P2P végpont nincs elindítva";
inline constexpr std::string_view kDialTimeoutText =
    "Corvastine P2P csatlakozási időtúllépés (10 mp) — ellenőrizd, hogy a másik gép online van-e.";
inline constexpr std::string_view kRemoteRpcErrorText = "Távoli RPC hiba";

// The node key: 32 bytes from "remote_p2p.key" (64 hex digits, white space around them
// ignored), or a new key written there (mode 0600) when the file does not exist. A file that
// exists but cannot be read or does not hold a key is an error: replacing it would silently
// give the machine a new identity. Without a path, a fresh key for this run.
base::Result<net::SecretKey> load_or_create_remote_secret(
    const std::optional<std::filesystem::path>& path);

class RemoteP2pNode : public std::enable_shared_from_this<RemoteP2pNode> {
 public:
  // The started node on a bound endpoint; starts the accept loop (and LAN discovery when asked)
  // on `executor`.
  static std::shared_ptr<RemoteP2pNode> from_endpoint(
      boost::asio::any_io_executor executor, net::Endpoint endpoint, std::string device_name,
      LanDiscoverySwitch lan, std::shared_ptr<RemoteHostBackend> host, RemoteNodeOptions options);
  static std::shared_ptr<RemoteP2pNode> disabled();

  RemoteP2pNode(const RemoteP2pNode&) = delete;
  RemoteP2pNode& operator=(const RemoteP2pNode&) = delete;
  ~RemoteP2pNode();

  // Ends the accept loop (running calls finish). The endpoint stays open.
  void stop();

  bool enabled() const { return endpoint_.has_value(); }
  // 64 lower-case hex digits; empty on the inert node.
  const std::string& node_id() const { return node_id_; }
  const std::optional<net::Endpoint>& endpoint() const { return endpoint_; }
  // This node's dial address (the bound sockets when the endpoint knows no IP address yet).
  std::optional<net::EndpointAddress> endpoint_addr() const;

  // ---- calling side ----
  boost::asio::awaitable<base::Result<net::Connection>> get_connection(std::string node_id);
  boost::asio::awaitable<void> evict_connection(std::string node_id);
  boost::asio::awaitable<RemoteRpcAuth> auth_context_for_target(std::string target,
                                                                CallOptions options);
  boost::asio::awaitable<base::Result<RpcCallResult>> call_peer(std::string target, RemoteRpcOp op);
  boost::asio::awaitable<base::Result<RpcCallResult>> call_peer(std::string target, RemoteRpcOp op,
                                                                CallOptions options);
  boost::asio::awaitable<base::Result<std::string>> send_talk_exchange(std::string node_id,
                                                                       TalkP2pEnvelope envelope);
  // Pieces of 512 KiB until the holder says the end; the whole attachment must arrive (its
  // announced size) and match the holder's SHA-256.
  boost::asio::awaitable<
      base::Result<std::pair<TalkAttachmentChunkMeta, std::vector<std::uint8_t>>>>
  fetch_talk_attachment_full(std::string node_id, std::string attachment_id,
                             std::uint64_t size_limit);
  boost::asio::awaitable<base::Result<QueueShardExecResp>> execute_remote_queue_shard(
      std::string node_id, QueueShardExecReq request);
  boost::asio::awaitable<base::Result<std::string>> send_monitor_admin_update(
      std::string node_id, MonitorAdminUpdateReq request);
  // One mesh exchange: sends our record and snapshot, merges the answer, returns it.
  boost::asio::awaitable<base::Result<std::vector<MeshPeerRecord>>> gossip_with_peer(
      std::string node_id, bool is_hub);

  // Joins another machine's share code: the code's own answer ("self") when it is one of ours;
  // else a ping under the code to the discovered machines announcing its hint, then to all of
  // them, the first that admits winning.
  // `sync_dir`: the sync folder whose marker files the search reads too.
  boost::asio::awaitable<base::Result<JoinedShare>> resolve_and_join_share_code(std::string code);
  boost::asio::awaitable<base::Result<JoinedShare>> resolve_and_join_share_code(
      std::string code, std::optional<std::filesystem::path> sync_dir);
  // The machines heard on the LAN and through marker files in `sync_dir`, sorted by device name
  // (sync/lan's discovery view; LAN entries 25 s old are pruned).
  boost::asio::awaitable<std::vector<DiscoveredRemotePeer>> discover_peers(
      std::optional<std::filesystem::path> sync_dir);
  // The identity as the beacon and the marker file announce it (node id, tags' keys, share
  // hints); none on the inert node, which announces nothing.
  boost::asio::awaitable<std::optional<LanIdentity>> lan_identity() const;

  // ---- handler slots ----
  boost::asio::awaitable<void> set_talk_handler(TalkHandler handler);
  boost::asio::awaitable<void> set_talk_attachment_handler(TalkAttachmentHandler handler);
  boost::asio::awaitable<void> set_queue_handler(QueueHandler handler);
  boost::asio::awaitable<void> set_monitor_admin_handler(MonitorAdminHandler handler);
  boost::asio::awaitable<void> set_clipboard_handler(ClipboardHandler handler);
  // Drops every installed handler (the service's stop): a handler holds what it serves with,
  // which often holds this node, and that cycle would otherwise outlive the service.
  boost::asio::awaitable<void> clear_handlers();

  // ---- identity ----
  boost::asio::awaitable<void> update_identity(IdentityUpdate update);
  boost::asio::awaitable<void> update_identity_user(std::optional<std::string> user_name,
                                                    bool verified);
  boost::asio::awaitable<RemoteIdentityState> identity() const;

  // ---- share codes ----
  boost::asio::awaitable<void> register_share_grant(std::string code, bool allow_control,
                                                    std::uint64_t expires_at_ms);
  boost::asio::awaitable<void> update_share_grant(std::string code, bool approve,
                                                  std::optional<bool> allow_control);
  boost::asio::awaitable<void> remove_share_grant(std::string code);
  // The live grants (expired and denied ones are removed).
  boost::asio::awaitable<std::vector<ActiveShareGrant>> list_share_grants();

  // ---- peer tables ----
  // Both are thread-safe (sync/lan/peer_tables.h): the address book keyed by the canonical id
  // text, with how far each entry is trusted; the LAN peer table keyed by the id as received.
  PeerAddressBook& address_book() const;
  LanPeerTable& lan_peer_table() const;
  // Parses the id and the "IP:port" texts (a mesh-peer route's input); with no address parsed
  // nothing changes. The addresses are the user's own: `AddressTrust::configured`.
  base::Result<void> register_peer_addr_texts(std::string_view node_id,
                                              const std::vector<std::string>& addrs);
  // A hand-added mesh peer: its addresses (configured) and a LAN table entry that counts it
  // among this user's machines. Fails only for an id that is not a node id. A machine of another
  // owner (`PeerOwner::outside`: a partner's host) gets its addresses and an entry that carries
  // none of this user's tags, and is left out of the gossip this node offers.
  boost::asio::awaitable<base::Result<void>> register_static_vpn_peer(
      StaticVpnPeer peer, PeerOwner owner = PeerOwner::this_user);
  void remove_static_vpn_peer(std::string_view node_id);
  // Merges gossiped records: the caller's own record (`AddressTrust::authenticated`: its id is
  // proven by the connection) or what a peer says of others (`AddressTrust::heard`, which never
  // replaces an entry of higher trust).
  boost::asio::awaitable<void> apply_mesh_peer_records(std::vector<MeshPeerRecord> records,
                                                       AddressTrust trust);
  // The directly dialable peers of the address book, labelled from the LAN peer table.
  std::vector<MeshPeerRecord> snapshot_mesh_records() const;
  // The snapshot this node gossips to another machine: without the machines it knows only from
  // their beacons, which the other machine would otherwise merge as one of the user's own.
  std::vector<MeshPeerRecord> mesh_records_to_offer() const;

  // ---- serving side ----
  // Serves one stream (one call) as the first of a connection not yet proven; `caller` is the
  // connection's authenticated node id.
  boost::asio::awaitable<base::Result<void>> handle_stream(std::string caller, net::SendStream send,
                                                           net::RecvStream recv);
  // The node's accounting of the request bytes its calls hold (zero on the inert node).
  RequestBufferUsage request_buffer_usage() const;

  struct State;
  // The shared tables, for the node's own source files (node_state_internal.h).
  const std::shared_ptr<State>& state() const { return state_; }
  const RemoteNodeOptions& options() const { return options_; }

 private:
  RemoteP2pNode();
  std::shared_ptr<State> state_;
  std::optional<net::Endpoint> endpoint_;
  std::string node_id_;
  RemoteNodeOptions options_;
};

}  // namespace varmello::sync
