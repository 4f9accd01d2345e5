// The accepting side of a sync session: the hello, the take-over of an older session of the same
// peer, the session lock, then serving and pulling.
#include "sync/engine/session.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <random>
#include <span>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/with_timeout.h"
#include "crypto/random.h"
#include "net/endpoint.h"
#include "net/node_id.h"
#include "sync/config/ignore.h"
#include "sync/config/sync_key.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/frame_watchdog.h"
#include "sync/engine/manifest_exchange.h"
#include "sync/engine/peer_snapshot.h"
#include "sync/engine/pull_phase.h"
#include "sync/engine/serve_phase.h"
#include "sync/engine/session_internal.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace session_internal;

// Ends our side of the stream and waits (2 s at most) for the peer to end its side, reading at
// most 16 bytes: what we sent must reach the peer before the connection goes away.
boost::asio::awaitable<void> finish_and_drain(net::SendStream& send, net::RecvStream& recv) {
  (void)send.finish();
  auto drain = recv.read_to_end(16);
  (void)co_await base::with_timeout(std::move(drain), std::chrono::seconds(2));
}

// Sends an Error message and lets it arrive; a failure to send is ignored (the session ends
// either way).
boost::asio::awaitable<void> send_refusal(net::SendStream& send, net::RecvStream& recv,
                                          std::string text, FrameTimeouts timeouts) {
  ControlMsg refusal = control::Error{std::move(text)};
  (void)co_await send_control(send, refusal, timeouts);
  co_await finish_and_drain(send, recv);
}

std::chrono::milliseconds random_lock_wait(std::chrono::milliseconds limit) {
  thread_local std::mt19937 generator(std::random_device{}());
  auto half = limit.count() / 2;
  std::uniform_int_distribution<long long> pick(half, std::max<long long>(half, limit.count()));
  return std::chrono::milliseconds(pick(generator));
}

// How long a new session of a peer waits for the one it replaces to let go.
constexpr std::chrono::seconds kTakeOverWait{5};

}  // namespace

using namespace session_internal;

namespace {

// The steps of the acceptor's session; `online_marking` marks the peer online beside them.
boost::asio::awaitable<base::Result<bool>> incoming_session_steps(NodeCtx& node,
                                                                  net::Connection connection,
                                                                  StatusWatch status,
                                                                  SessionOptions options,
                                                                  SideStep& online_marking) {
  const std::string peer_id = connection.remote_node_id().to_string();
  auto stream = co_await connection.accept_bi();
  if (!stream) co_return std::unexpected(stream.error());
  auto executor = co_await asio::this_coro::executor;
  const FrameTimeouts timeouts = watched_timeouts(executor, connection, options.timeouts);
  FrameWatchdogStop stop_watchdog(timeouts.watchdog);
  net::SendStream& send = stream->send;
  net::RecvStream& recv = stream->recv;

  // Read before the peer has proven anything: bounded well below the later messages.
  auto first = co_await recv_control(recv, timeouts, nullptr, kMaxUnprovenControlFrame);
  if (!first) co_return std::unexpected(first.error());
  const auto* hello = std::get_if<control::Hello>(&*first);
  if (!hello)
    co_return std::unexpected(error_with("Expected Hello, got " + control_msg_debug_text(*first)));
  const control::Hello greeting = *hello;
  bool peer_can_resume = has_resume(greeting.capabilities);
  ManifestForm form = manifest_form(greeting.capabilities);
  const bool changes = uses_manifest_changes(greeting.capabilities, options);

  if (greeting.protocol_version != 1) {
    std::string text = "Unsupported protocol version " + std::to_string(greeting.protocol_version);
    co_await send_refusal(send, recv, text, timeouts);
    co_return std::unexpected(error_with(text));
  }
  // The proof binds the key holder to the connection this acceptor actually accepted.
  if (!hello_mac_matches(node.room_key(), kHelloLabel, peer_id, node.endpoint_id(),
                         bytes_of(greeting.nonce), bytes_of(greeting.auth_mac))) {
    std::string refusal = "Authentication failed: VARMELLO_KEY mismatch";
    co_await send_refusal(send, recv, refusal, timeouts);
    co_return std::unexpected(error_with("Rejected unauthorized peer " + peer_id));
  }
  auto guard = co_await node.take_over_peer(peer_id, session_end(connection), kTakeOverWait);
  if (!guard) {
    std::string refusal(kSessionBusyText);
    co_await send_refusal(send, recv, refusal, timeouts);
    co_return false;
  }
  co_await node.merge_peers(greeting.known_peers, peer_id);

  Nonce nonce = fresh_nonce();
  std::array<std::uint8_t, 32> both_nonces{};
  std::copy(greeting.nonce.begin(), greeting.nonce.end(), both_nonces.begin());
  std::copy(nonce.begin(), nonce.end(), both_nonces.begin() + 16);
  HelloMac proof = compute_hello_mac(node.room_key(), kHelloAckLabel, node.endpoint_id(), peer_id,
                                     bytes_of(both_nonces));
  auto known = co_await node.known_peers();
  ControlMsg ack = control::HelloAck{node.config().device_name,
                                     nonce,
                                     as_mac(proof),
                                     known,
                                     offered_capabilities(options),
                                     held_manifest_to_name(node, peer_id, options)};
  auto sent_ack = co_await send_control(send, ack, timeouts);
  if (!sent_ack) co_return std::unexpected(sent_ack.error());

  ConnectionPath path = classify_connection_path(connection);
  online_marking.start(executor, node.mark_peer_online(peer_id, greeting.device_name, path.kind,
                                                       path.remote_addr, path.rtt_ms));
  status.modify([](EngineStatus& s) {
    s.connected_peers = std::max<std::uint64_t>(s.connected_peers, 1);
    if (!s.paused) s.state_label = "Online — szinkronizálás…";
  });

  // The session lock, within a short randomised wait: two machines each holding their own lock
  // while dialling the other must not wait on each other until the frame time-out.
  auto lock_wait = node.session_lock().lock();
  auto locked = co_await base::with_timeout(std::move(lock_wait),
                                            random_lock_wait(options.session_lock_wait));
  if (!locked) {
    std::string busy = "Sync session lock busy; try again later";
    co_await send_refusal(send, recv, busy, timeouts);
    co_return std::unexpected(error_with(busy));
  }
  base::SemaphorePermit session_lock = std::move(*locked);

  auto loaded = co_await node.reconcile_and_load_state();
  if (!loaded) co_return std::unexpected(loaded.error());
  SyncState local = std::move(*loaded);
  // Built while the peer's manifest is on its way, under the rules as they are; built again
  // below in the rare case that the rules the peer's manifest brings change them.
  FolderPermissions first_permissions = co_await node.current_permissions();
  control::Manifest mine = build_manifest(local, first_permissions, node.endpoint_id(), peer_id);
  auto received = co_await recv_manifest(recv, form, timeouts);
  if (!received) co_return std::unexpected(received.error());
  auto whole = whole_manifest_from(node, peer_id, std::move(*received), changes);
  if (!whole) co_return std::unexpected(whole.error());
  control::Manifest manifest = std::move(*whole);
  co_await node.adopt_folder_scope_updates(peer_id, manifest.folder_scopes,
                                           manifest.folder_scope_updates);
  FolderPermissions permissions = co_await node.current_permissions();
  if (!(permissions == first_permissions)) {
    mine = build_manifest(local, permissions, node.endpoint_id(), peer_id);
  }
  control::Manifest outgoing =
      manifest_to_send(node, peer_id, std::move(mine), changes, greeting.held_manifest);
  auto sent_manifest = co_await send_manifest(send, std::move(outgoing), form, timeouts,
                                              options.manifest_part_bytes);
  if (!sent_manifest) co_return std::unexpected(sent_manifest.error());
  // Copied after the send, so that the peer's pull phase does not wait for it.
  SyncState remote = remote_state_of(manifest);

  ServeInputs serve{node,     permissions,
                    send,     recv,
                    local,    manifest.entries,
                    peer_id,  greeting.device_name,
                    timeouts, has_capability(greeting.capabilities, kHolesCapability)};
  auto served = co_await serve_pull_phase(serve);
  if (!served) co_return std::unexpected(served.error());
  PullInputs pull{node,
                  permissions,
                  send,
                  recv,
                  local,
                  remote,
                  peer_id,
                  greeting.device_name,
                  peer_can_resume,
                  timeouts};
  auto pulled = co_await apply_pull_phase(pull);
  if (!pulled) co_return std::unexpected(pulled.error());
  co_await node.record_sync_failures(peer_id, pulled->failures);
  // A file held back by the peer leaves the two sides out of step, as a failure does.
  node.note_session_ended(peer_id, pulled->failures.empty() && !pulled->held_back,
                          NodeCtx::SessionOrigin::dialled_by_peer);
  node.note_dial(peer_id, true);  // it reached this machine: it is there

  path = classify_connection_path(connection);
  co_await node.record_peer_snapshot(peer_id, greeting.device_name, path.kind, path.remote_addr,
                                     path.rtt_ms, std::move(manifest.entries));
  co_await finish_and_drain(send, recv);
  co_return pulled->changed;
}

}  // namespace

boost::asio::awaitable<base::Result<bool>> handle_incoming_connection(NodeCtx& node,
                                                                      net::Connection connection,
                                                                      StatusWatch status,
                                                                      SessionOptions options) {
  SideStep online_marking;
  std::exception_ptr failure;
  base::Result<bool> outcome = false;
  try {
    outcome = co_await incoming_session_steps(node, std::move(connection), std::move(status),
                                              std::move(options), online_marking);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await online_marking.wait();
  if (failure) std::rethrow_exception(failure);
  co_return outcome;
}

boost::asio::awaitable<void> run_acceptor(std::shared_ptr<NodeCtx> node, net::Connection connection,
                                          StatusWatch status, SessionOptions options) {
  auto outcome = co_await handle_incoming_connection(*node, std::move(connection), status, options);
  if (!outcome) {
    std::fprintf(stderr, "[incoming] Session error: %s\n", outcome.error().to_string().c_str());
    co_return;
  }
  std::size_t known = co_await node->known_peer_count();
  std::string now = local_time_of_day();
  bool changed = *outcome;
  status.modify([&](EngineStatus& s) {
    s.known_peers = known;
    s.connected_peers = std::max<std::uint64_t>(s.connected_peers, 1);
    s.last_sync = now;
    if (!s.paused) s.state_label = changed ? "Online — szinkronizálva" : "Online — naprakész";
  });
}

}  // namespace varmello::sync
