// The peer node's operations, each as it answers an admitted call: the displays and their
// captures, input, the clipboard, talk, the mesh's peers, queue shards and the monitor.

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
#include "sync/remote/rpc_operations_internal.h"

namespace varmello::sync::rpc_internal {
namespace {

constexpr std::uint32_t kMinAttachmentPiece = 4'096;
constexpr std::uint32_t kMaxAttachmentPiece = 4'194'304;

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
  Dispatcher(RemoteP2pNode& node, std::string caller, bool allow_control, CallerProofs proofs,
             std::string viewer_name, RemoteIdentityState snapshot)
      : node_(node),
        state_(*node.state()),
        caller_(std::move(caller)),
        allow_control_(allow_control),
        proofs_(proofs),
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
    auto reply = co_await (*handler)(std::move(op.envelope), viewer_name_, allow_control_, proofs_);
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
    auto reply = co_await (*handler)(std::move(op.req), viewer_name_, allow_control_, caller_);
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
    answer.response.mesh_peers = node_.mesh_records_to_offer();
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
  CallerProofs proofs_;
  std::string viewer_name_;
  RemoteIdentityState snapshot_;
};

}  // namespace

Answer error_answer(std::string text) { return Answer{RemoteRpcResp::err(std::move(text)), {}}; }

boost::asio::awaitable<Answer> run_rpc_operation(RemoteP2pNode& node, std::string caller,
                                                 bool allow_control, CallerProofs proofs,
                                                 std::string viewer_name,
                                                 RemoteIdentityState snapshot, RemoteRpcOp op) {
  Dispatcher dispatcher(node, std::move(caller), allow_control, proofs, std::move(viewer_name),
                        std::move(snapshot));
  co_return co_await dispatcher.run(std::move(op));
}

}  // namespace varmello::sync::rpc_internal
