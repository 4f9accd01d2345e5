// The serving side of RemoteP2pNode: the accept loop, one task per connection and per stream,
// authorisation of each call and the twelve operations.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <optional>
#include <variant>

#include "base/blocking.h"
#include "base/text.h"
#include "base/with_timeout.h"
#include "sync/remote/node_state_internal.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"

namespace varmello::sync {
namespace {

constexpr std::uint32_t kMinAttachmentPiece = 4'096;
constexpr std::uint32_t kMaxAttachmentPiece = 4'194'304;

struct Admission {
  bool admitted = false;
  bool allow_control = false;
  std::string refusal;
};

// What one operation answers: the response and the frame payload.
struct Answer {
  RemoteRpcResp response;
  std::vector<std::uint8_t> payload;
};

Answer error_answer(std::string text) { return Answer{RemoteRpcResp::err(std::move(text)), {}}; }

// Operations that act on this machine or its tables need a caller allowed to control it; a
// view-only share code may look (displays, captures, the shared clipboard text), nothing more.
bool needs_control(const RemoteRpcOp& op) {
  return std::holds_alternative<rpc_op::SendInput>(op) ||
         std::holds_alternative<rpc_op::ClipboardPush>(op) ||
         std::holds_alternative<rpc_op::TalkExchange>(op) ||
         std::holds_alternative<rpc_op::MeshGossipPeers>(op) ||
         std::holds_alternative<rpc_op::QueueExecuteShard>(op) ||
         std::holds_alternative<rpc_op::MonitorAdminUpdate>(op) ||
         std::holds_alternative<rpc_op::FetchTalkAttachment>(op);
}

// The screen host's work for the blocking pool, as named callables: g++ 12 mishandles lambdas
// made inside a coroutine's co_await expression.
struct ListDisplaysWork {
  std::shared_ptr<RemoteHostBackend> host;
  base::Result<std::vector<RemoteDisplayInfo>> operator()() const { return host->list_displays(); }
};

struct CapturedDisplay {
  base::Result<std::vector<RemoteDisplayInfo>> displays;
  base::Result<std::vector<std::uint8_t>> jpeg;
};
struct CaptureDisplayWork {
  std::shared_ptr<RemoteHostBackend> host;
  rpc_op::CaptureDisplay op;
  CapturedDisplay operator()() const {
    return CapturedDisplay{host->list_displays(),
                           host->capture_display(op.display_index, op.max_width)};
  }
};

struct CaptureAllWork {
  std::shared_ptr<RemoteHostBackend> host;
  std::uint32_t max_width = 0;
  std::vector<DisplayCapture> operator()() const { return host->capture_all_displays(max_width); }
};

struct SendInputWork {
  std::shared_ptr<RemoteHostBackend> host;
  RemoteInputEvent event;
  RemoteInputResult operator()() const { return host->send_input(event); }
};

template <class Handler>
boost::asio::awaitable<std::shared_ptr<const Handler>> handler_of(
    const HandlerSlot<Handler>& slot) {
  auto guard = co_await slot.lock.read();
  co_return slot.handler;
}

class Dispatcher {
 public:
  Dispatcher(RemoteP2pNode& node, std::string caller, bool allow_control, std::string viewer_name,
             RemoteIdentityState snapshot)
      : node_(node),
        state_(*node.state()),
        caller_(std::move(caller)),
        allow_control_(allow_control),
        viewer_name_(std::move(viewer_name)),
        snapshot_(std::move(snapshot)) {}

  RemoteRpcResp base_response() const {
    RemoteRpcResp response;
    response.ok = true;
    response.device_name = snapshot_.device_name;
    response.os = snapshot_.os;
    response.allow_control = allow_control_;
    return response;
  }

  boost::asio::awaitable<Answer> run(RemoteRpcOp op) {
    switch (op.index()) {
      case 0:
      case 1:
        co_return co_await displays();
      case 2:
        co_return co_await capture_display(std::get<rpc_op::CaptureDisplay>(op));
      case 3:
        co_return co_await capture_all(std::get<rpc_op::CaptureAllDisplays>(op));
      case 4:
        co_return co_await send_input(std::move(std::get<rpc_op::SendInput>(op)));
      case 5:
        co_return co_await clipboard_push(std::move(std::get<rpc_op::ClipboardPush>(op)));
      case 6: {
        Answer answer{base_response(), {}};
        answer.response.text = snapshot_.clipboard_text;
        co_return answer;
      }
      case 7:
        co_return co_await talk_exchange(std::move(std::get<rpc_op::TalkExchange>(op)));
      case 8:
        co_return co_await mesh_gossip(std::move(std::get<rpc_op::MeshGossipPeers>(op)));
      case 9:
        co_return co_await queue_shard(std::move(std::get<rpc_op::QueueExecuteShard>(op)));
      case 10:
        co_return co_await monitor_admin(std::move(std::get<rpc_op::MonitorAdminUpdate>(op)));
      default:
        co_return co_await fetch_attachment(std::move(std::get<rpc_op::FetchTalkAttachment>(op)));
    }
  }

 private:
  boost::asio::awaitable<Answer> displays() {
    Answer answer{base_response(), {}};
    if (!state_.host) co_return answer;
    try {
      ListDisplaysWork work{state_.host};
      auto listed = co_await base::blocking(std::move(work));
      // A display list that cannot be had still answers, with no displays.
      if (listed) answer.response.displays = std::move(*listed);
    } catch (const std::exception&) {
      // A failed display task still answers, with no displays.
    }
    co_return answer;
  }

  boost::asio::awaitable<Answer> capture_display(rpc_op::CaptureDisplay op) {
    if (!state_.host) co_return error_answer("Képernyőfelvétel nem érhető el.");
    try {
      CaptureDisplayWork work{state_.host, op};
      CapturedDisplay captured = co_await base::blocking(std::move(work));
      if (!captured.jpeg) co_return error_answer(captured.jpeg.error().to_string());
      Answer answer{base_response(), std::move(*captured.jpeg)};
      if (captured.displays) answer.response.displays = std::move(*captured.displays);
      co_return answer;
    } catch (const std::exception& failure) {
      co_return error_answer(failure.what());
    }
  }

  boost::asio::awaitable<Answer> capture_all(rpc_op::CaptureAllDisplays op) {
    if (!state_.host) co_return error_answer("Képernyőfelvétel nem érhető el.");
    std::vector<DisplayCapture> captures;
    try {
      CaptureAllWork work{state_.host, op.max_width};
      captures = co_await base::blocking(std::move(work));
    } catch (const std::exception& failure) {
      co_return error_answer(failure.what());
    }
    Answer answer{base_response(), {}};
    for (DisplayCapture& capture : captures) {
      answer.response.displays.push_back(capture.display);
      RemoteThumbMeta thumb{.display = capture.display, .capture_ms = capture.capture_ms};
      if (auto* jpeg = std::get_if<std::vector<std::uint8_t>>(&capture.jpeg_or_error)) {
        thumb.byte_offset = answer.payload.size();
        thumb.byte_len = jpeg->size();
        answer.payload.insert(answer.payload.end(), jpeg->begin(), jpeg->end());
      } else {
        thumb.error = std::get<std::string>(capture.jpeg_or_error);
      }
      answer.response.thumbs.push_back(std::move(thumb));
    }
    co_return answer;
  }

  boost::asio::awaitable<Answer> send_input(rpc_op::SendInput op) {
    RemoteInputResult result{.ok = false, .needs_accessibility = false, .detail = {}};
    if (!state_.host) {
      result.detail = "A távoli bevitel ezen a gépen nem támogatott.";
    } else {
      try {
        SendInputWork work{state_.host, std::move(op.event)};
        result = co_await base::blocking(std::move(work));
      } catch (const std::exception& failure) {
        result.detail = failure.what();
      }
    }
    Answer answer{base_response(), {}};
    answer.response.ok = result.ok;
    if (!result.ok) answer.response.error = result.detail;
    answer.response.input_result = std::move(result);
    co_return answer;
  }

  boost::asio::awaitable<Answer> clipboard_push(rpc_op::ClipboardPush op) {
    {
      auto guard = co_await state_.identity_lock.write();
      state_.identity.clipboard_text = op.text;
    }
    // The text also lands on the desktop clipboard when the service put a writer in the slot.
    auto handler = co_await handler_of(state_.clipboard_handler);
    if (handler) {
      auto written = co_await (*handler)(op.text);
      if (!written) co_return error_answer(written.error().to_string());
    }
    Answer answer{base_response(), {}};
    answer.response.text = std::move(op.text);
    co_return answer;
  }

  boost::asio::awaitable<Answer> talk_exchange(rpc_op::TalkExchange op) {
    auto handler = co_await handler_of(state_.talk_handler);
    if (!handler) co_return error_answer(std::string(kTalkSlotEmptyText));
    // The handler sees the connection's proven sender, never the one the caller wrote.
    if (!caller_.empty()) op.envelope.sender_node_id = caller_;
    auto reply = co_await (*handler)(std::move(op.envelope), viewer_name_, allow_control_);
    if (!reply) co_return error_answer(reply.error().to_string());
    Answer answer{base_response(), {}};
    answer.response.text = std::move(*reply);
    co_return answer;
  }

  boost::asio::awaitable<Answer> queue_shard(rpc_op::QueueExecuteShard op) {
    auto handler = co_await handler_of(state_.queue_handler);
    if (!handler) co_return error_answer(std::string(kQueueSlotEmptyText));
    auto result = co_await (*handler)(std::move(op.req), viewer_name_, allow_control_);
    if (!result) co_return error_answer(result.error().to_string());
    // The call succeeded even when the shard did not: the caller gets the executor's record
    // (its own "ok" says how the shard went) rather than a bare remote error.
    Answer answer{base_response(), {}};
    answer.response.queue_result = std::move(*result);
    co_return answer;
  }

  boost::asio::awaitable<Answer> monitor_admin(rpc_op::MonitorAdminUpdate op) {
    auto handler = co_await handler_of(state_.monitor_admin_handler);
    if (!handler) co_return error_answer(std::string(kMonitorSlotEmptyText));
    auto reply = co_await (*handler)(std::move(op.req), viewer_name_, allow_control_);
    if (!reply) co_return error_answer(reply.error().to_string());
    Answer answer{base_response(), {}};
    answer.response.text = std::move(*reply);
    co_return answer;
  }

  boost::asio::awaitable<Answer> fetch_attachment(rpc_op::FetchTalkAttachment op) {
    auto handler = co_await handler_of(state_.talk_attachment_handler);
    if (!handler) co_return error_answer(std::string(kAttachmentSlotEmptyText));
    const std::uint32_t piece = std::clamp(op.max_bytes, kMinAttachmentPiece, kMaxAttachmentPiece);
    auto chunk = co_await (*handler)(std::move(op.attachment_id), op.offset, piece, caller_);
    if (!chunk) co_return error_answer(chunk.error().to_string());
    Answer answer{base_response(), std::move(chunk->bytes)};
    answer.response.attachment_chunk = std::move(chunk->meta);
    co_return answer;
  }

  boost::asio::awaitable<Answer> mesh_gossip(rpc_op::MeshGossipPeers op) {
    // The caller's record carries the id its connection proved; what it says of other
    // machines is hearsay and never replaces an address we hold on better authority.
    MeshPeerRecord caller_record{.node_id = caller_,
                                 .label = std::move(op.sender_label),
                                 .addrs = std::move(op.sender_addrs),
                                 .is_hub = op.sender_is_hub,
                                 .last_seen_ms = now_unix_ms_remote()};
    std::vector<MeshPeerRecord> caller_records;
    caller_records.push_back(std::move(caller_record));
    co_await node_.apply_mesh_peer_records(std::move(caller_records), AddressTrust::authenticated);
    co_await node_.apply_mesh_peer_records(std::move(op.known_peers), AddressTrust::heard);
    Answer answer{base_response(), {}};
    answer.response.mesh_peers = node_.snapshot_mesh_records();
    std::vector<std::string> own;
    if (auto address = node_.endpoint_addr()) own = direct_address_texts(*address);
    answer.response.mesh_peers.push_back(MeshPeerRecord{.node_id = node_.node_id(),
                                                        .label = snapshot_.device_name,
                                                        .addrs = std::move(own),
                                                        .is_hub = true,
                                                        .last_seen_ms = now_unix_ms_remote()});
    co_return answer;
  }

  RemoteP2pNode& node_;
  RemoteP2pNode::State& state_;
  std::string caller_;
  bool allow_control_;
  std::string viewer_name_;
  RemoteIdentityState snapshot_;
};

boost::asio::awaitable<Admission> authorize_rpc(RemoteP2pNode::State& state,
                                                const std::string& own_id,
                                                const RemoteRpcAuth& auth,
                                                const std::string& caller, std::uint64_t now_ms) {
  auto guard = co_await state.identity_lock.write();
  RemoteIdentityState& identity = state.identity;
  if (!identity.sync_key_hash.empty() &&
      verify_rpc_auth_proof(identity.sync_key_hash, caller, own_id, auth.auth_proof_sync, now_ms)) {
    co_return Admission{.admitted = true, .allow_control = true, .refusal = {}};
  }
  if (!identity.account_hash.empty() && verify_rpc_auth_proof(identity.account_hash, caller, own_id,
                                                              auth.auth_proof_account, now_ms)) {
    co_return Admission{.admitted = true, .allow_control = true, .refusal = {}};
  }
  const std::string digits = share_code_digits(auth.share_code);
  Admission refused{
      .admitted = false, .allow_control = false, .refusal = std::string(kAuthRefusedText)};
  if (digits.size() != 12 || caller.empty()) co_return refused;
  auto found = identity.share_grants.find(digits);
  if (found == identity.share_grants.end()) co_return refused;
  ActiveShareGrant& grant = found->second;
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
    co_return Admission{
        .admitted = false, .allow_control = false, .refusal = std::string(kShareWaitingText)};
  }
  co_return Admission{.admitted = true, .allow_control = grant.allow_control, .refusal = {}};
}

boost::asio::awaitable<base::Result<void>> write_answer(net::SendStream& send, const Answer& answer,
                                                        RpcFrameTimeouts timeouts) {
  std::string json = base::json::to_json(answer.response);
  auto written = co_await write_rpc_frame(send, json, answer.payload, timeouts);
  if (!written) co_return written;
  (void)send.finish();
  co_return base::ok();
}

// What the serving side knows of one incoming connection: whether a call of it was admitted.
struct ConnectionStanding {
  std::atomic<bool> proven{false};
};

Answer refusal_of(Admission admission) { return error_answer(std::move(admission.refusal)); }

Admission not_admitted(std::string_view text) {
  return Admission{.admitted = false, .allow_control = false, .refusal = std::string(text)};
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
    intake.admission = std::move(admission);
    if (!admitted) co_return intake;
    standing.proven = true;
    hold.prove();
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
  standing.proven = true;
  if (!admission.allow_control && needs_control(request.op)) {
    co_return co_await write_answer(send, error_answer(std::string(kViewOnlyText)), timeouts);
  }
  RemoteIdentityState snapshot = co_await node.identity();
  Dispatcher dispatcher(node, std::move(caller), admission.allow_control,
                        std::move(request.auth.viewer_name), std::move(snapshot));
  Answer answer = co_await dispatcher.run(std::move(request.op));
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
