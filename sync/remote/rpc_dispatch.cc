// The serving side of RemoteP2pNode: the accept loop, one task per connection and per stream,
// and the authorisation of each call; the operations themselves are in rpc_operations.cc.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <map>
#include <optional>
#include <variant>

#include "base/blocking.h"
#include "base/text.h"
#include "base/with_timeout.h"
#include "crypto/bytes.h"
#include "crypto/hmac.h"
#include "sync/remote/node_state_internal.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"
#include "sync/remote/rpc_operations_internal.h"

namespace varmello::sync {
namespace {

struct Admission {
  bool admitted = false;
  bool allow_control = false;
  std::string refusal;
  // Admitted by the sync-key or account proof: one of the user's own machines, not a share
  // code's holder.
  bool own_machine = false;
  // Which of the two it proved (both are checked: the chat slot tells them apart).
  CallerProofs proofs;
};

using rpc_internal::Answer;
using rpc_internal::error_answer;

// The grant of a share code a caller presents. Every live code is compared in full, in constant
// time: a map lookup would stop at the first differing digit and tell a caller, by the time it
// takes, how much of a guessed code was right.
ActiveShareGrant* grant_for_code(std::map<std::string, ActiveShareGrant>& grants,
                                 std::string_view digits) {
  ActiveShareGrant* found = nullptr;
  for (auto& [code, grant] : grants) {
    if (crypto::constant_time_equal(crypto::byte_view(code), crypto::byte_view(digits))) {
      found = &grant;
    }
  }
  return found;
}

// Operations that act on this machine or its tables need a caller allowed to control it, and
// so does the clipboard text other machines pushed here: it was never on the screen, and a
// controlling caller could paste it anyway. A view-only share code may look at the displays
// and their captures, nothing more.
bool needs_control(const RemoteRpcOp& op) {
  return std::holds_alternative<rpc_op::SendInput>(op) ||
         std::holds_alternative<rpc_op::ClipboardPush>(op) ||
         std::holds_alternative<rpc_op::ClipboardPull>(op) ||
         std::holds_alternative<rpc_op::TalkExchange>(op) ||
         std::holds_alternative<rpc_op::MeshGossipPeers>(op) ||
         std::holds_alternative<rpc_op::QueueExecuteShard>(op) ||
         std::holds_alternative<rpc_op::MonitorAdminUpdate>(op) ||
         std::holds_alternative<rpc_op::FetchTalkAttachment>(op);
}

bool is_chat_op(const RemoteRpcOp& op) {
  return std::holds_alternative<rpc_op::TalkExchange>(op) ||
         std::holds_alternative<rpc_op::FetchTalkAttachment>(op);
}

// What only the user's own machines ask for: the mesh (a merged record is entered as one of
// them, so the peers it names are listed and dialled as the user's), the job queue's shards
// (run on this machine's files) and the monitor's remote administration (its settings). A share
// code's holder is a guest, whatever its code lets it do to the screen.
bool is_own_machines_op(const RemoteRpcOp& op) {
  return std::holds_alternative<rpc_op::MeshGossipPeers>(op) ||
         std::holds_alternative<rpc_op::QueueExecuteShard>(op) ||
         std::holds_alternative<rpc_op::MonitorAdminUpdate>(op);
}

boost::asio::awaitable<Admission> authorize_rpc(RemoteP2pNode::State& state,
                                                const std::string& own_id,
                                                const RemoteRpcAuth& auth,
                                                const std::string& caller, std::uint64_t now_ms) {
  auto guard = co_await state.identity_lock.write();
  RemoteIdentityState& identity = state.identity;
  const CallerProofs proofs{.sync_key = !identity.sync_key_hash.empty() &&
                                        verify_rpc_auth_proof(identity.sync_key_hash, caller,
                                                              own_id, auth.auth_proof_sync, now_ms),
                            .account = !identity.account_hash.empty() &&
                                       verify_rpc_auth_proof(identity.account_hash, caller, own_id,
                                                             auth.auth_proof_account, now_ms)};
  if (proofs.sync_key || proofs.account) {
    co_return Admission{.admitted = true,
                        .allow_control = true,
                        .refusal = {},
                        .own_machine = true,
                        .proofs = proofs};
  }
  const std::string digits = share_code_digits(auth.share_code);
  Admission refused{.admitted = false,
                    .allow_control = false,
                    .refusal = std::string(kAuthRefusedText),
                    .own_machine = false,
                    .proofs = {}};
  if (digits.size() != 12 || caller.empty()) co_return refused;
  ActiveShareGrant* found = grant_for_code(identity.share_grants, digits);
  if (found == nullptr) co_return refused;
  ActiveShareGrant& grant = *found;
  if (now_ms >= grant.expires_at_ms || grant.status == kShareStatusDenied) co_return refused;
  // A grant belongs to the first node that asks under it: the owner approves that node, by the
  // name it gave, and no other holder of the code may rename it or get in on the approval.
  if (grant.viewer_node_id.empty()) grant.viewer_node_id = caller;
  if (grant.viewer_node_id != caller) co_return refused;
  const std::string_view viewer = base::trim_white_space(auth.viewer_name);
  if (!viewer.empty()) grant.viewer_name = std::string(viewer);
  // Only a code its owner approved admits; a waiting one records who asks, for the owner to
  // decide on.
  if (grant.status != kShareStatusActive) {
    co_return Admission{.admitted = false,
                        .allow_control = false,
                        .refusal = std::string(kShareWaitingText),
                        .own_machine = false,
                        .proofs = {}};
  }
  co_return Admission{.admitted = true,
                      .allow_control = grant.allow_control,
                      .refusal = {},
                      .own_machine = false,
                      .proofs = {}};
}

boost::asio::awaitable<base::Result<void>> write_answer(net::SendStream& send, const Answer& answer,
                                                        RpcFrameTimeouts timeouts) {
  std::string json = base::json::to_json(answer.response);
  auto written = co_await write_rpc_frame(send, json, answer.payload, timeouts);
  if (!written) co_return written;
  (void)send.finish();
  co_return base::ok();
}

// What the serving side knows of one incoming connection: whether a call of it was admitted as
// one of the user's own machines.
struct ConnectionStanding {
  std::atomic<bool> proven{false};
};

Answer refusal_of(Admission admission) { return error_answer(std::move(admission.refusal)); }

Admission not_admitted(std::string_view text) {
  return Admission{.admitted = false,
                   .allow_control = false,
                   .refusal = std::string(text),
                   .own_machine = false,
                   .proofs = {}};
}

// A request's bodies as read under the node's limits.
struct Intake {
  std::optional<RemoteRpcReq> request;
  // Decided from the leading authentication block, before the rest of a long request was read.
  std::optional<Admission> admission;
  bool over_budget = false;
};

// Reads the JSON and reads past the payload. For a caller not yet proven only the first
// window of the JSON is read until its leading authentication block admits the caller, so a
// stranger holds at most that much per call.
boost::asio::awaitable<base::Result<Intake>> read_request_bodies(
    RemoteP2pNode& node, const std::string& caller, ConnectionStanding& standing,
    net::RecvStream& recv, RpcFrameHeader header, RequestBudget::Hold& hold) {
  Intake intake;
  std::string json;
  const std::size_t length = header.json_length;
  const std::size_t first =
      standing.proven ? length : std::min(length, node.options().auth_window_bytes);
  auto read_first = co_await read_rpc_body(recv, json, first, &hold);
  if (!read_first) {
    intake.over_budget = hold.refused();
    if (intake.over_budget) co_return intake;
    co_return read_first.error();
  }
  if (first < length) {
    auto auth = leading_rpc_auth(json);
    if (!auth) {
      intake.admission = not_admitted(kAuthRefusedText);
      co_return intake;
    }
    Admission admission =
        co_await authorize_rpc(*node.state(), node.node_id(), *auth, caller, now_unix_ms_remote());
    const bool admitted = admission.admitted;
    const bool own_machine = admission.own_machine;
    intake.admission = std::move(admission);
    if (!admitted) co_return intake;
    if (own_machine) {
      standing.proven = true;
      hold.prove();
    }
    auto read_rest = co_await read_rpc_body(recv, json, length - first, &hold);
    if (!read_rest) {
      intake.over_budget = hold.refused();
      if (intake.over_budget) co_return intake;
      co_return read_rest.error();
    }
  }
  if (header.payload_length > 0) {
    const std::size_t scratch =
        std::min<std::size_t>(kRpcDiscardScratchBytes, header.payload_length);
    if (!hold.grow_to(json.capacity() + scratch)) {
      intake.over_budget = true;
      co_return intake;
    }
    auto discarded = co_await discard_rpc_body(recv, header.payload_length);
    if (!discarded) co_return discarded.error();
  }
  auto request = base::json::read_json<RemoteRpcReq>(json);
  if (!request) co_return base::Error::invalid(request.error().message());
  intake.request = std::move(*request);
  co_return intake;
}

// One call: the request read under the node's limits, the caller admitted, the operation run,
// the answer written.
boost::asio::awaitable<base::Result<void>> serve_call(RemoteP2pNode& node, std::string caller,
                                                      ConnectionStanding& standing,
                                                      net::SendStream send, net::RecvStream recv) {
  const RpcFrameTimeouts timeouts = node.options().frame_timeouts;
  auto header = co_await read_rpc_frame_header(recv, timeouts.header);
  if (!header) co_return header.error();
  RemoteP2pNode::State& state = *node.state();
  std::optional<RequestBudget::Hold> hold;
  if (state.request_budget) {
    hold = state.request_budget->open(standing.proven ? CallerStanding::proven
                                                      : CallerStanding::unproven);
  }
  if (!hold)
    co_return co_await write_answer(send, error_answer(std::string(kNodeBusyText)), timeouts);
  auto reading = read_request_bodies(node, caller, standing, recv, *header, *hold);
  auto read = co_await base::with_timeout(std::move(reading), timeouts.body);
  if (!read) co_return base::Error::io(std::string(kRpcBodyTimeoutText));
  if (!*read) co_return read->error();
  Intake intake = std::move(**read);
  hold->release();
  if (intake.over_budget) {
    co_return co_await write_answer(send, error_answer(std::string(kNodeBusyText)), timeouts);
  }
  if (intake.admission && !intake.admission->admitted) {
    co_return co_await write_answer(send, refusal_of(std::move(*intake.admission)), timeouts);
  }
  RemoteRpcReq& request = *intake.request;
  Admission admission;
  if (intake.admission) {
    admission = std::move(*intake.admission);
  } else {
    admission =
        co_await authorize_rpc(state, node.node_id(), request.auth, caller, now_unix_ms_remote());
  }
  if (!admission.admitted) {
    co_return co_await write_answer(send, refusal_of(std::move(admission)), timeouts);
  }
  // Only the user's own machines earn their connection the whole budget and requests read
  // before their authentication: a share code's guest stays within the strangers' share, so
  // that it cannot crowd out the user's machines, nor keep that standing once its share was
  // ended, denied or ran out.
  if (admission.own_machine) standing.proven = true;
  // Chat is the user's own: a share code, even one with control, reaches neither chat slot.
  if (!admission.own_machine && is_chat_op(request.op)) {
    co_return co_await write_answer(send, error_answer(std::string(kAuthRefusedText)), timeouts);
  }
  if (!admission.allow_control && needs_control(request.op)) {
    co_return co_await write_answer(send, error_answer(std::string(kViewOnlyText)), timeouts);
  }
  if (!admission.own_machine && is_own_machines_op(request.op)) {
    co_return co_await write_answer(send, error_answer(std::string(kAuthRefusedText)), timeouts);
  }
  RemoteIdentityState snapshot = co_await node.identity();
  Answer answer = co_await rpc_internal::run_rpc_operation(
      node, std::move(caller), admission.allow_control, admission.proofs,
      std::move(request.auth.viewer_name), std::move(snapshot), std::move(request.op));
  co_return co_await write_answer(send, answer, timeouts);
}

boost::asio::awaitable<void> serve_stream(std::shared_ptr<RemoteP2pNode> node, std::string caller,
                                          std::shared_ptr<ConnectionStanding> standing,
                                          net::BiStream stream, base::SemaphorePermit permit,
                                          std::optional<base::SemaphorePermit> unproven_permit) {
  auto served = co_await serve_call(*node, std::move(caller), *standing, std::move(stream.send),
                                    std::move(stream.recv));
  (void)served;
  if (unproven_permit) unproven_permit->release();
  permit.release();
}

boost::asio::awaitable<void> serve_connection(std::shared_ptr<RemoteP2pNode> node,
                                              net::Connection connection) {
  const std::string caller = connection.remote_node_id().to_string();
  // Bounds the calls of one connection that are read and served at once, so one peer cannot
  // make this node hold more than that many request buffers; a connection none of whose calls
  // was admitted yet gets only a few.
  const RemoteNodeOptions& options = node->options();
  auto limit = std::make_shared<base::AsyncSemaphore>(
      std::max<std::size_t>(1, options.max_streams_per_connection));
  auto unproven_limit = std::make_shared<base::AsyncSemaphore>(
      std::max<std::size_t>(1, options.max_unproven_streams_per_connection));
  auto standing = std::make_shared<ConnectionStanding>();
  auto executor = co_await boost::asio::this_coro::executor;
  for (;;) {
    base::SemaphorePermit permit = co_await limit->acquire();
    std::optional<base::SemaphorePermit> unproven_permit;
    if (!standing->proven) unproven_permit = co_await unproven_limit->acquire();
    auto stream = co_await connection.accept_bi();
    if (!stream) break;
    boost::asio::co_spawn(executor,
                          serve_stream(node, caller, standing, std::move(*stream),
                                       std::move(permit), std::move(unproven_permit)),
                          boost::asio::detached);
  }
}

boost::asio::awaitable<void> accept_loop(std::shared_ptr<RemoteP2pNode> node,
                                         net::Endpoint endpoint) {
  using namespace boost::asio::experimental::awaitable_operators;
  RemoteP2pNode::State& state = *node->state();
  auto executor = state.executor;
  for (;;) {
    const std::uint64_t seen = state.stop_changed.epoch();
    if (state.stopping) break;
    auto next = co_await (endpoint.accept() || state.stop_changed.wait(seen));
    if (next.index() == 1) continue;
    auto& accepted = std::get<0>(next);
    if (!accepted) break;
    boost::asio::co_spawn(executor, serve_connection(node, std::move(*accepted)),
                          boost::asio::detached);
  }
}

}  // namespace

void spawn_accept_loop(std::shared_ptr<RemoteP2pNode> node, net::Endpoint endpoint) {
  auto strand = boost::asio::make_strand(node->state()->executor);
  boost::asio::co_spawn(strand, accept_loop(std::move(node), std::move(endpoint)),
                        boost::asio::detached);
}

boost::asio::awaitable<base::Result<void>> RemoteP2pNode::handle_stream(std::string caller,
                                                                        net::SendStream send,
                                                                        net::RecvStream recv) {
  ConnectionStanding standing;
  co_return co_await serve_call(*this, std::move(caller), standing, std::move(send),
                                std::move(recv));
}

}  // namespace varmello::sync
