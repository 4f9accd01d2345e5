// The calling side of RemoteP2pNode: connections, the call, and the typed calls built on it.

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "base/with_timeout.h"
#include "crypto/sha256.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/remote/node_state_internal.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"

namespace varmello::sync {
namespace {

constexpr std::uint32_t kAttachmentPieceBytes = 524'288;
constexpr int kMaxAttachmentRequests = 1'024;
constexpr std::string_view kAttachmentDigestText =
    "A csatolmány SHA-256 ellenőrzőösszege hiányzik vagy nem egyezik.";

boost::asio::awaitable<base::Result<net::Connection>> dial_with_fallback(
    net::Endpoint endpoint, std::optional<net::EndpointAddress> registered, net::NodeId key,
    std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  if (registered) {
    // A registered address that no longer answers must leave time for the lookup by id.
    net::ConnectOptions first{.timeout = budget / 2};
    auto direct = co_await endpoint.connect(*registered, kRemoteAlpn, first);
    if (direct) co_return direct;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The outer bound ends the dial; the endpoint's own bound lies a little beyond it so that
  // the caller sees the time-out text of the call.
  net::ConnectOptions fallback{.timeout = std::max(left, std::chrono::milliseconds(1)) +
                                          std::chrono::milliseconds(500)};
  co_return co_await endpoint.connect(key, kRemoteAlpn, fallback);
}

boost::asio::awaitable<base::Result<RpcCallResult>> exchange_on_stream(net::BiStream stream,
                                                                       std::string request_json,
                                                                       RpcFrameTimeouts timeouts) {
  auto written = co_await write_rpc_frame(stream.send, request_json, {}, timeouts);
  if (!written) co_return written.error();
  (void)stream.send.finish();
  auto frame = co_await read_rpc_frame(stream.recv, timeouts, RpcPayload::keep);
  if (!frame) co_return frame.error();
  auto response = base::json::read_json<RemoteRpcResp>(frame->json);
  if (!response) co_return base::Error::invalid(response.error().message());
  if (!response->ok) {
    co_return base::Error::io(response->error.empty() ? std::string(kRemoteRpcErrorText)
                                                      : response->error);
  }
  co_return RpcCallResult{.response = std::move(*response), .payload = std::move(frame->payload)};
}

// The canonical text of a node id written in any form the endpoint reads (white space around
// it, base32); the text unchanged when it is no node id, so that the dial reports it as given.
std::string canonical_node_id(std::string text) {
  auto parsed = net::NodeId::parse(base::trim_white_space(text));
  if (!parsed) return text;
  return parsed->to_string();
}

std::string digest_hex(const std::vector<std::uint8_t>& bytes) {
  return crypto::to_hex(crypto::sha256(crypto::ByteView(bytes.data(), bytes.size())));
}

// A dial that reached the peer at an address its entry held only on hearsay (a beacon) proved
// that address for the peer's key: the entry keeps it as proven, so that a beacon under the
// peer's id from elsewhere, which anyone on the network can send, no longer replaces the
// peer's addresses or its record. Entries the user entered keep their own addresses.
void keep_proven_address(PeerAddressBook& book, const net::NodeId& key,
                         const net::Connection& connection) {
  auto entry = book.find_entry(key.to_string());
  if (!entry || entry->trust != AddressTrust::heard) return;
  auto reached = connection.remote_address();
  if (!reached) return;
  const auto& held = entry->address.direct_addresses;
  if (std::find(held.begin(), held.end(), *reached) == held.end()) return;
  book.upsert(net::EndpointAddress{key, std::nullopt, {*reached}}, AddressTrust::authenticated);
}

}  // namespace

boost::asio::awaitable<base::Result<net::Connection>> RemoteP2pNode::get_connection(
    std::string node_id) {
  if (!endpoint_) co_return base::Error::io(std::string(kNodeNotStartedText));
  const std::string trimmed(base::trim_white_space(node_id));
  auto key = net::NodeId::parse(trimmed);
  if (!key) {
    co_return base::Error::invalid("Érvénytelen Corvastine Node ID: " + node_id)
        .with_cause(key.error());
  }
  {
    auto permit = co_await state_->connections_lock.lock();
    auto found = state_->connections.find(node_id);
    if (found != state_->connections.end()) {
      if (!found->second.close_reason()) co_return found->second;
      state_->connections.erase(found);
    }
  }
  std::optional<net::EndpointAddress> registered = state_->address_book->find(trimmed);
  auto dialling =
      dial_with_fallback(*endpoint_, std::move(registered), *key, options_.dial_timeout);
  auto dialled = co_await base::with_timeout(std::move(dialling), options_.dial_timeout);
  if (!dialled) co_return base::Error::io(std::string(kDialTimeoutText));
  if (!*dialled) co_return dialled->error();
  net::Connection connection = std::move(**dialled);
  keep_proven_address(*state_->address_book, *key, connection);
  {
    auto permit = co_await state_->connections_lock.lock();
    state_->connections.insert_or_assign(node_id, connection);
  }
  co_return connection;
}

boost::asio::awaitable<void> RemoteP2pNode::evict_connection(std::string node_id) {
  auto permit = co_await state_->connections_lock.lock();
  state_->connections.erase(node_id);
}

boost::asio::awaitable<RemoteRpcAuth> RemoteP2pNode::auth_context_for_target(std::string target,
                                                                             CallOptions options) {
  auto guard = co_await state_->identity_lock.read();
  const RemoteIdentityState& identity = state_->identity;
  const std::uint64_t bucket = minute_bucket(now_unix_ms_remote());
  RemoteRpcAuth auth;
  auth.auth_proof_sync = compute_rpc_auth_proof(identity.sync_key_hash, node_id_, target, bucket);
  auth.auth_proof_account = compute_rpc_auth_proof(identity.account_hash, node_id_, target, bucket);
  auth.auth_bucket_min = bucket;
  auth.share_code = options.share_code.value_or(std::string());
  auth.viewer_name = options.viewer_name && !options.viewer_name->empty() ? *options.viewer_name
                                                                          : identity.device_name;
  co_return auth;
}

boost::asio::awaitable<base::Result<RpcCallResult>> RemoteP2pNode::call_peer(std::string target,
                                                                             RemoteRpcOp op) {
  CallOptions defaults;
  co_return co_await call_peer(std::move(target), std::move(op), std::move(defaults));
}

boost::asio::awaitable<base::Result<RpcCallResult>> RemoteP2pNode::call_peer(std::string target,
                                                                             RemoteRpcOp op,
                                                                             CallOptions options) {
  // The serving node checks the proofs against its own id in canonical form, so they name the
  // target in that form whichever form the caller wrote.
  target = canonical_node_id(std::move(target));
  RemoteRpcAuth auth = co_await auth_context_for_target(target, std::move(options));
  RemoteRpcReq request{.auth = std::move(auth), .op = std::move(op)};
  std::string request_json = base::json::to_json(request);

  auto connection = co_await get_connection(target);
  if (!connection) co_return connection.error();
  auto stream = co_await connection->open_bi();
  if (!stream) {
    // The cached connection is presumed dead: one fresh dial, one more try.
    co_await evict_connection(target);
    connection = co_await get_connection(target);
    if (!connection) co_return connection.error();
    stream = co_await connection->open_bi();
    if (!stream) co_return stream.error();
  }
  co_return co_await exchange_on_stream(std::move(*stream), std::move(request_json),
                                        options_.frame_timeouts);
}

boost::asio::awaitable<base::Result<std::string>> RemoteP2pNode::send_talk_exchange(
    std::string node_id, TalkP2pEnvelope envelope) {
  // Operations are named before they are awaited: g++ 12 destroys braced temporaries in a
  // co_await expression twice.
  RemoteRpcOp op = rpc_op::TalkExchange{.envelope = std::move(envelope)};
  auto called = co_await call_peer(std::move(node_id), std::move(op));
  if (!called) co_return called.error();
  co_return std::move(called->response.text);
}

boost::asio::awaitable<base::Result<std::pair<TalkAttachmentChunkMeta, std::vector<std::uint8_t>>>>
RemoteP2pNode::fetch_talk_attachment_full(std::string node_id, std::string attachment_id,
                                          std::uint64_t size_limit) {
  std::uint64_t next_offset = 0;
  std::vector<std::uint8_t> buffer;
  std::optional<TalkAttachmentChunkMeta> last;
  // The holder's SHA-256 of the whole attachment. A holder without a stored hash computes it
  // for the first piece only (later pieces would cost a read of the whole file each), so it is
  // taken from the first header that carries one; a later header may repeat it, never change it.
  std::string announced_sha256;
  bool finished = false;
  for (int request = 0; request < kMaxAttachmentRequests && !finished; ++request) {
    RemoteRpcOp op = rpc_op::FetchTalkAttachment{
        .attachment_id = attachment_id, .offset = next_offset, .max_bytes = kAttachmentPieceBytes};
    auto called = co_await call_peer(node_id, std::move(op));
    if (!called) co_return called.error();
    if (!called->response.attachment_chunk) {
      co_return base::Error::invalid("Remote peer returned no FetchTalkAttachment chunk metadata");
    }
    TalkAttachmentChunkMeta header = std::move(*called->response.attachment_chunk);
    const std::vector<std::uint8_t>& piece = called->payload;
    if (!header.sha256.empty()) {
      std::string sha256 = base::ascii_lowercase(header.sha256);
      if (announced_sha256.empty()) {
        announced_sha256 = std::move(sha256);
      } else if (sha256 != announced_sha256) {
        co_return base::Error::invalid(std::string(kAttachmentDigestText));
      }
    }
    if (header.total_bytes > size_limit) {
      co_return base::Error::invalid("Csatolmány (" + std::to_string(header.total_bytes) +
                                     " bytes) meghaladja a limitet (" + std::to_string(size_limit) +
                                     " bytes).");
    }
    if (buffer.empty() && header.total_bytes != 0) buffer.reserve(header.total_bytes);
    if (buffer.size() + piece.size() > size_limit) {
      co_return base::Error::invalid(
          "Csatolmány mérete meghaladta a maximális P2P letöltési keretet.");
    }
    buffer.insert(buffer.end(), piece.begin(), piece.end());
    next_offset = next_offset > std::numeric_limits<std::uint64_t>::max() - piece.size()
                      ? std::numeric_limits<std::uint64_t>::max()
                      : next_offset + piece.size();
    finished = piece.empty() || header.eof ||
               (header.total_bytes != 0 && next_offset >= header.total_bytes);
    // The complete attachment must have arrived: a holder that stops early (an empty piece
    // before the end) or announces one size and sends another has not delivered it.
    const bool complete =
        header.total_bytes != 0 ? buffer.size() == header.total_bytes : header.eof;
    if (finished && !complete) {
      co_return base::Error::io("A csatolmány letöltése hiányos (" + std::to_string(buffer.size()) +
                                " / " + std::to_string(header.total_bytes) + " bytes).");
    }
    last = std::move(header);
  }
  if (!finished) {
    co_return base::Error::io("A csatolmány letöltése hiányos (" + std::to_string(buffer.size()) +
                              " bytes, a holder never reached the end).");
  }
  if (announced_sha256.empty() || announced_sha256 != digest_hex(buffer)) {
    co_return base::Error::invalid(std::string(kAttachmentDigestText));
  }
  last->sha256 = std::move(announced_sha256);
  co_return std::pair{std::move(*last), std::move(buffer)};
}

boost::asio::awaitable<base::Result<QueueShardExecResp>> RemoteP2pNode::execute_remote_queue_shard(
    std::string node_id, QueueShardExecReq request) {
  RemoteRpcOp op = rpc_op::QueueExecuteShard{.req = std::move(request)};
  auto called = co_await call_peer(std::move(node_id), std::move(op));
  if (!called) co_return called.error();
  if (!called->response.queue_result) {
    co_return base::Error::invalid("Remote peer returned no QueueExecuteShard result payload");
  }
  co_return std::move(*called->response.queue_result);
}

boost::asio::awaitable<base::Result<std::string>> RemoteP2pNode::send_monitor_admin_update(
    std::string node_id, MonitorAdminUpdateReq request) {
  RemoteRpcOp op = rpc_op::MonitorAdminUpdate{.req = std::move(request)};
  auto called = co_await call_peer(std::move(node_id), std::move(op));
  if (!called) co_return called.error();
  co_return std::move(called->response.text);
}

boost::asio::awaitable<base::Result<std::vector<MeshPeerRecord>>> RemoteP2pNode::gossip_with_peer(
    std::string node_id, bool is_hub) {
  // The dial proves the peer's key, so what it says of itself is authenticated.
  const std::string peer_id = canonical_node_id(node_id);
  RemoteIdentityState own = co_await identity();
  std::vector<std::string> own_addresses;
  if (auto address = endpoint_addr()) own_addresses = direct_address_texts(*address);
  std::vector<MeshPeerRecord> known = mesh_records_to_offer();
  RemoteRpcOp op = rpc_op::MeshGossipPeers{.sender_label = own.device_name,
                                           .sender_addrs = std::move(own_addresses),
                                           .sender_is_hub = is_hub,
                                           .known_peers = std::move(known)};
  auto called = co_await call_peer(std::move(node_id), std::move(op));
  if (!called) co_return called.error();
  std::vector<MeshPeerRecord> answered = std::move(called->response.mesh_peers);
  // The answering peer's own record is the one its connection proves; the rest is hearsay.
  std::vector<MeshPeerRecord> self;
  std::vector<MeshPeerRecord> others;
  for (const MeshPeerRecord& record : answered) {
    (record.node_id == peer_id ? self : others).push_back(record);
  }
  co_await apply_mesh_peer_records(std::move(self), AddressTrust::authenticated);
  co_await apply_mesh_peer_records(std::move(others), AddressTrust::heard);
  co_return answered;
}

}  // namespace varmello::sync
