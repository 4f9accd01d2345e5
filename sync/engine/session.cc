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

std::string short_id(const std::string& id) { return id.substr(0, 8); }

// A refusal because the peer is in a session with us, or busy with another machine.
bool is_busy_refusal(const base::Error& error) {
  return error.message() == "Peer rejected connection: " + std::string(kSessionBusyText) ||
         error.message().find("Sync session lock busy") != std::string::npos;
}

std::chrono::milliseconds random_backoff() {
  thread_local std::mt19937 generator(std::random_device{}());
  return std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 400)(generator));
}

}  // namespace

template <class Record>
std::map<std::string, Record> filter_for_peer(const std::map<std::string, Record>& records,
                                              const FolderPermissions& permissions,
                                              const std::string& peer_id) {
  std::map<std::string, Record> visible;
  for (const auto& [path, record] : records) {
    if (!should_ignore(path) && permissions.can_peer_read(path, peer_id))
      visible.emplace_hint(visible.end(), path, record);
  }
  return visible;
}
template std::map<std::string, EntryState> filter_for_peer(const std::map<std::string, EntryState>&,
                                                           const FolderPermissions&,
                                                           const std::string&);
template std::map<std::string, DirState> filter_for_peer(const std::map<std::string, DirState>&,
                                                         const FolderPermissions&,
                                                         const std::string&);

control::Manifest build_manifest(const SyncState& local, const FolderPermissions& permissions,
                                 const std::string& own_id, const std::string& peer_id) {
  control::Manifest manifest{filter_for_peer(local.entries, permissions, peer_id),
                             filter_for_peer(local.dirs, permissions, peer_id),
                             permissions.scopes_for_peer(own_id, peer_id),
                             permissions.scope_updates_for_peer(own_id, peer_id),
                             {}};
  // The files edited since their last agreement (few, mostly none): their agreed content.
  for (const auto& [path, agreed] : local.last_synced_hashes) {
    if (agreed.empty()) continue;
    auto record = manifest.entries.find(path);
    if (record == manifest.entries.end()) continue;
    const auto* present = std::get_if<EntryPresent>(&record->second);
    if (present && present->sha256 != agreed) manifest.agreed_hashes.emplace(path, agreed);
  }
  return manifest;
}

SyncState remote_state_of(const control::Manifest& manifest) {
  SyncState remote;
  remote.entries = manifest.entries;
  remote.dirs = manifest.dirs;
  remote.last_synced_hashes = manifest.agreed_hashes;
  return remote;
}

std::string local_time_of_day() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return std::string(text, length);
}

namespace {

// The dial, unless the node stops dialling first (the engine stops).
boost::asio::awaitable<base::Result<net::Connection>> dial_until_stopped(
    boost::asio::awaitable<base::Result<net::Connection>> dial, NodeCtx& node) {
  using namespace boost::asio::experimental::awaitable_operators;
  std::uint64_t seen = node.dials_stop_signal().epoch();
  if (node.dials_stopped()) co_return std::unexpected(error_with("The sync engine is stopping"));
  auto raced = co_await (std::move(dial) || node.dials_stop_signal().wait(seen));
  if (raced.index() == 1) co_return std::unexpected(error_with("The sync engine is stopping"));
  co_return std::move(std::get<0>(raced));
}

// Dials the peer within the connect time-out.
boost::asio::awaitable<base::Result<net::Connection>> dial_peer(net::Endpoint& endpoint,
                                                                NodeCtx& node,
                                                                const net::NodeId& peer,
                                                                const SessionOptions& options) {
  // The dial's own bound lies beyond ours, so that a slow dial ends with our text.
  net::ConnectOptions connect_options;
  connect_options.timeout = options.connect_timeout + std::chrono::seconds(5);
  auto dial = dial_until_stopped(endpoint.connect(peer, kSyncAlpn, connect_options), node);
  auto dialled = co_await base::with_timeout(std::move(dial), options.connect_timeout);
  if (!dialled) co_return std::unexpected(error_with("Connect timeout (15s)"));
  co_return std::move(*dialled);
}

// The steps of the dialing side's session on a connection just dialled; `online_marking` marks
// the peer online beside them.
boost::asio::awaitable<base::Result<void>> outgoing_session_steps(net::Connection connection,
                                                                  NodeCtx& node, StatusWatch status,
                                                                  const std::string& peer_id,
                                                                  SessionOptions options,
                                                                  SideStep& online_marking) {
  auto stream = co_await connection.open_bi();
  if (!stream) co_return std::unexpected(stream.error());
  auto executor = co_await asio::this_coro::executor;
  const FrameTimeouts timeouts = watched_timeouts(executor, connection, options.timeouts);
  FrameWatchdogStop stop_watchdog(timeouts.watchdog);
  net::SendStream& send = stream->send;
  net::RecvStream& recv = stream->recv;

  Nonce nonce = fresh_nonce();
  HelloMac proof =
      compute_hello_mac(node.room_key(), kHelloLabel, node.endpoint_id(), peer_id, bytes_of(nonce));
  auto known = co_await node.known_peers();
  ControlMsg hello = control::Hello{1,
                                    node.config().device_name,
                                    nonce,
                                    as_mac(proof),
                                    known,
                                    offered_capabilities(options),
                                    held_manifest_to_name(node, peer_id, options)};
  auto sent_hello = co_await send_control(send, hello, timeouts);
  if (!sent_hello) co_return std::unexpected(sent_hello.error());

  // Read before the peer has proven it holds the key: bounded as the acceptor bounds a Hello.
  auto answer = co_await recv_control(recv, timeouts, nullptr, kMaxUnprovenControlFrame);
  if (!answer) co_return std::unexpected(answer.error());
  if (const auto* refusal = std::get_if<control::Error>(&*answer)) {
    co_return std::unexpected(error_with("Peer rejected connection: " + refusal->message));
  }
  const auto* ack_ptr = std::get_if<control::HelloAck>(&*answer);
  if (!ack_ptr)
    co_return std::unexpected(
        error_with("Expected HelloAck, got " + control_msg_debug_text(*answer)));
  const control::HelloAck ack = *ack_ptr;
  bool peer_can_resume = has_resume(ack.capabilities);
  ManifestForm form = manifest_form(ack.capabilities);
  const bool changes = uses_manifest_changes(ack.capabilities, options);
  std::array<std::uint8_t, 32> both_nonces{};
  std::copy(nonce.begin(), nonce.end(), both_nonces.begin());
  std::copy(ack.nonce.begin(), ack.nonce.end(), both_nonces.begin() + 16);
  if (!hello_mac_matches(node.room_key(), kHelloAckLabel, peer_id, node.endpoint_id(),
                         bytes_of(both_nonces), bytes_of(ack.auth_mac))) {
    co_return std::unexpected(
        error_with("Peer HelloAck authentication failed (mismatched VARMELLO_KEY)"));
  }
  // The peer answered: from here on a new session it opens means it lost this one.
  node.set_peer_session_end(peer_id, session_end(connection));
  co_await node.merge_peers(ack.known_peers, peer_id);
  ConnectionPath path = classify_connection_path(connection);
  online_marking.start(executor, node.mark_peer_online(peer_id, ack.device_name, path.kind,
                                                       path.remote_addr, path.rtt_ms));
  status.modify([](EngineStatus& s) {
    s.connected_peers = std::max<std::uint64_t>(s.connected_peers, 1);
    if (!s.paused) s.state_label = "Online — szinkronizálás…";
  });

  base::SemaphorePermit session_lock = co_await node.session_lock().lock();
  auto loaded = co_await node.reconcile_and_load_state();
  if (!loaded) co_return std::unexpected(loaded.error());
  SyncState local = std::move(*loaded);
  FolderPermissions first_permissions = co_await node.current_permissions();
  control::Manifest mine = manifest_to_send(
      node, peer_id, build_manifest(local, first_permissions, node.endpoint_id(), peer_id), changes,
      ack.held_manifest);
  auto sent_manifest =
      co_await send_manifest(send, std::move(mine), form, timeouts, options.manifest_part_bytes);
  if (!sent_manifest) co_return std::unexpected(sent_manifest.error());
  auto received = co_await recv_manifest(recv, form, timeouts);
  if (!received) co_return std::unexpected(received.error());
  auto whole = whole_manifest_from(node, peer_id, std::move(*received), changes);
  if (!whole) co_return std::unexpected(whole.error());
  control::Manifest manifest = std::move(*whole);
  co_await node.adopt_folder_scope_updates(peer_id, manifest.folder_scopes,
                                           manifest.folder_scope_updates);
  FolderPermissions permissions = co_await node.current_permissions();
  // The pull phase reads the peer's records as they are and the serve phase after it needs
  // them again: they are lent to the remote state instead of copied, and given back.
  SyncState remote;
  remote.entries = std::move(manifest.entries);
  remote.dirs = std::move(manifest.dirs);
  remote.last_synced_hashes = std::move(manifest.agreed_hashes);

  PullInputs pull{
      node,    permissions, send, recv, local, remote, peer_id, ack.device_name, peer_can_resume,
      timeouts};
  auto pulled = co_await apply_pull_phase(pull);
  manifest.entries = std::move(remote.entries);
  manifest.dirs = std::move(remote.dirs);
  if (!pulled) co_return std::unexpected(pulled.error());
  co_await node.record_sync_failures(peer_id, pulled->failures);
  // A file held back by the peer leaves the two sides out of step, as a failure does.
  const bool pulled_cleanly = pulled->failures.empty() && !pulled->held_back;
  ServeInputs serve{node,     permissions,
                    send,     recv,
                    local,    manifest.entries,
                    peer_id,  ack.device_name,
                    timeouts, has_capability(ack.capabilities, kHolesCapability)};
  auto served = co_await serve_pull_phase(serve);
  if (!served) co_return std::unexpected(served.error());
  node.note_session_ended(peer_id, pulled_cleanly, NodeCtx::SessionOrigin::dialled_by_us);

  path = classify_connection_path(connection);
  co_await node.record_peer_snapshot(peer_id, ack.device_name, path.kind, path.remote_addr,
                                     path.rtt_ms, std::move(manifest.entries));
  (void)send.finish();
  connection.close(0, "done");
  co_return base::ok();
}

// The dialing side's session on a connection just dialled.
boost::asio::awaitable<base::Result<void>> outgoing_session_on(net::Connection connection,
                                                               NodeCtx& node, StatusWatch status,
                                                               const std::string& peer_id,
                                                               SessionOptions options) {
  SideStep online_marking;
  std::exception_ptr failure;
  base::Result<void> outcome = base::ok();
  try {
    outcome = co_await outgoing_session_steps(std::move(connection), node, std::move(status),
                                              peer_id, std::move(options), online_marking);
  } catch (...) {
    failure = std::current_exception();
  }
  co_await online_marking.wait();
  if (failure) std::rethrow_exception(failure);
  co_return outcome;
}

// Whether a session's connection was lost under it: ended by the transport (the peer lost its
// state and answered with a stateless reset, or a protocol failure) or by the idle time-out,
// rather than closed by either side's sync code.
bool connection_was_lost(const net::Connection& connection) {
  auto reason = connection.close_reason();
  return reason && (reason->kind == net::CloseKind::transport_error ||
                    reason->kind == net::CloseKind::timed_out);
}

// Dials and, when the peer answers, runs the session; from the answer on the session counts as
// work of the round (`work`, taken once). `lost` tells whether a failed session's connection
// was lost under it.
boost::asio::awaitable<base::Result<void>> dial_and_run(net::Endpoint& endpoint, NodeCtx& node,
                                                        StatusWatch status, const net::NodeId& key,
                                                        const std::string& id,
                                                        const SessionOptions& options,
                                                        std::optional<WorkCount::Held>& work,
                                                        bool& lost) {
  lost = false;
  auto connection = co_await dial_peer(endpoint, node, key, options);
  if (!connection) co_return std::unexpected(connection.error());
  if (!work) work.emplace(WorkCount::hold(node.round_work()));
  net::Connection handle = *connection;
  auto session =
      co_await outgoing_session_on(std::move(*connection), node, std::move(status), id, options);
  if (!session) lost = connection_was_lost(handle);
  co_return session;
}

// What one round learned of one peer.
enum class PeerReach { not_yet, reached, unreached };

// Marks a peer that failed offline in the snapshots, unless another session with it runs.
boost::asio::awaitable<void> mark_peer_offline(NodeCtx& node, const std::string& id) {
  if (node.is_peer_active(id) || !node.dashboard()) co_return;
  auto snapshots = node.dashboard()->peers;
  auto lock = co_await snapshots->lock.write();
  auto existing = snapshots->value.find(id);
  if (existing != snapshots->value.end()) {
    // A peer already marked offline (the group's host while that machine is away, dialled at
    // every round) changes nothing: the file, which holds every peer's file list, stays.
    if (!existing->second.online && !existing->second.rtt_ms) co_return;
    existing->second.online = false;
    existing->second.rtt_ms.reset();
  } else {
    snapshots->value[id] = PeerSnapshot{
        id, "Gép (" + short_id(id) + "…)", false, "offline", std::nullopt, std::nullopt, 0, {}};
  }
  snapshots->changed();
  // On the pool, as every save of the snapshots: the file holds every peer's file list.
  (void)co_await save_peer_snapshots_on_pool(node.paths().snapshots, snapshots->value);
}

// One peer's part of a round, run beside the other peers' parts.
boost::asio::awaitable<PeerReach> sync_with_peer(net::Endpoint endpoint, NodeCtx& node,
                                                 StatusWatch status, net::NodeId key,
                                                 std::string id, SessionOptions options) {
  auto guard = node.try_acquire_peer(id);
  if (!guard) {
    // A dial of an earlier round still waiting for its answer tells nothing yet; any other
    // place is a session the peer is in with us.
    co_return node.is_dial_unanswered(id) ? PeerReach::not_yet : PeerReach::reached;
  }
  std::optional<WorkCount::Held> work;
  bool lost = false;
  auto session = co_await dial_and_run(endpoint, node, status, key, id, options, work, lost);
  // Two machines that dial each other at the same moment refuse each other. Both back off for
  // a random while and try again, so that one of them gets through in this round.
  for (int retry = 0; retry < 3 && !session && is_busy_refusal(session.error()); ++retry) {
    guard.reset();
    asio::steady_timer backoff(co_await asio::this_coro::executor, random_backoff());
    co_await backoff.async_wait(asio::use_awaitable);
    guard = node.try_acquire_peer(id);
    if (!guard) break;  // the peer reached us meanwhile
    session = co_await dial_and_run(endpoint, node, status, key, id, options, work, lost);
  }
  // A connection lost under the session (the peer restarted or dropped it) is dialled again at
  // once, on a new connection: the next round is a whole interval away.
  if (!session && lost && guard && !node.dials_stopped()) {
    std::fprintf(stderr, "[sync] Connection to %s lost (%s), dialling again\n",
                 short_id(id).c_str(), session.error().to_string().c_str());
    session = co_await dial_and_run(endpoint, node, status, key, id, options, work, lost);
  }
  guard.reset();
  if (session || is_busy_refusal(session.error())) {
    node.note_dial(id, true);
    co_return PeerReach::reached;  // synchronised, or busy with us or another machine
  }
  // Only a dial that found no one pauses the next ones; a session that failed on its way may
  // succeed in the next round.
  node.note_dial(id, work.has_value());
  node.note_session_ended(id, false, NodeCtx::SessionOrigin::dialled_by_us);
  co_await mark_peer_offline(node, id);
  std::fprintf(stderr, "[sync] Peer %s unreachable/error: %s\n", short_id(id).c_str(),
               session.error().to_string().c_str());
  co_return PeerReach::unreached;
}

// The peers' parts of one round still running, and how many reached their peer.
struct RoundTally {
  std::mutex mutex;
  std::size_t running = 0;
  std::uint64_t reached = 0;
  base::Notify ended;
};

}  // namespace

boost::asio::awaitable<base::Result<void>> run_outgoing_session(net::Endpoint& endpoint,
                                                                NodeCtx& node, StatusWatch status,
                                                                net::NodeId peer,
                                                                SessionOptions options) {
  auto connection = co_await dial_peer(endpoint, node, peer, options);
  if (!connection) co_return std::unexpected(connection.error());
  co_return co_await outgoing_session_on(std::move(*connection), node, std::move(status),
                                         peer.to_string(), std::move(options));
}

boost::asio::awaitable<void> run_sync_round(net::Endpoint& endpoint, NodeCtx& node,
                                            StatusWatch status, SessionOptions options) {
  co_await run_sync_round(endpoint, node, std::move(status), std::move(options),
                          WorkCount::hold(node.round_work()));
}

boost::asio::awaitable<void> run_sync_round(net::Endpoint& endpoint, NodeCtx& node,
                                            StatusWatch status, SessionOptions options,
                                            WorkCount::Held started) {
  {
    base::SemaphorePermit session_lock = co_await node.session_lock().lock();
    auto reconciled = co_await node.reconcile();
    if (!reconciled) {
      std::fprintf(stderr, "[reconcile] Error: %s\n", reconciled.error().to_string().c_str());
    }
  }
  std::vector<std::string> peers = co_await node.known_peers();
  // Every peer at once: a peer that does not answer holds up no other.
  auto tally = std::make_shared<RoundTally>();
  auto executor = co_await asio::this_coro::executor;
  std::uint64_t in_step = 0;
  for (const auto& id : peers) {
    auto key = net::NodeId::parse(id);
    if (!key) continue;
    if (options.skip_peers_in_step && node.in_step_with(id)) {
      ++in_step;
      continue;
    }
    if (options.skip_peers_in_step && node.dial_paused(id)) continue;
    {
      std::lock_guard lock(tally->mutex);
      ++tally->running;
    }
    auto count = [tally](std::exception_ptr failure, PeerReach reach) {
      {
        std::lock_guard lock(tally->mutex);
        --tally->running;
        if (!failure && reach == PeerReach::reached) ++tally->reached;
      }
      tally->ended.notify_all();
    };
    asio::co_spawn(executor, sync_with_peer(endpoint, node, status, *key, id, options),
                   std::move(count));
  }
  { auto done_starting = std::move(started); }
  std::uint64_t reached = in_step;
  for (;;) {
    std::uint64_t seen = tally->ended.epoch();
    {
      std::lock_guard lock(tally->mutex);
      reached = in_step + tally->reached;
      if (tally->running == 0) break;
    }
    co_await tally->ended.wait(seen);
  }
  {
    base::SemaphorePermit session_lock = co_await node.session_lock().lock();
    co_await node.save_unsaved_state();
  }
  std::size_t known = co_await node.known_peer_count();
  std::string now = local_time_of_day();
  status.modify([&](EngineStatus& s) {
    s.connected_peers = reached;
    s.known_peers = known;
    if (reached > 0) {
      s.last_sync = now;
      if (!s.paused) s.state_label = "Online (" + std::to_string(reached + 1) + " aktív gép)";
    } else if (!s.paused) {
      s.state_label = "Online — várakozás társgépre";
    }
  });
}

}  // namespace varmello::sync
