// Connection life of the QUIC endpoint: a connection's timer (ngtcp2's expiry, the close and
// drain periods, the linger after its last handle), closing it (locally, on an error, when the
// peer closed it), termination, which drops what it holds, and what it reports (peer, ALPN,
// address, close reason, paths).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>

#include "base/log.h"

#include "net/quic_connection_internal.h"
#include "net/quic_endpoint_internal.h"

namespace varmello::net::detail::quic {
namespace {

constexpr std::string_view kStatelessResetReason =
    "the peer no longer knows this connection (stateless reset)";

}  // namespace

QuicConnection::QuicConnection(Role role, std::shared_ptr<QuicEndpoint> endpoint,
                               std::shared_ptr<UdpSocket> socket, RawAddress remote)
    : role_(role),
      endpoint_(endpoint),
      socket_(std::move(socket)),
      // Receiving, timers and sending of one connection run on its own strand, one after
      // another; the mutex then only meets the application's short copies.
      executor_(asio::make_strand(endpoint->executor())),
      remote_raw_(remote),
      remote_(from_raw(remote.get(), remote.length).value_or(SocketAddress())),
      transport_(endpoint->transport()),
      timer_(executor_),
      buffers_(endpoint->buffers()),
      pool_(endpoint->spare_blocks()),
      live_(endpoint->live()) {
  ++live_->connections;
  send_executor_ = endpoint->executor();
  local_raw_ = to_raw(socket_->local_address(), socket_->family());
  if (const auto& relay = endpoint->relay_path(); relay && relay->socket() == socket_.get()) {
    if (auto relayed = relay->relayed_address()) {
      relay_ = relay;
      relayed_local_raw_ = to_raw(*relayed, socket_->family());
    }
  }
  conn_ref_.get_conn = &QuicConnection::get_conn;
  conn_ref_.user_data = this;
}

QuicConnection::~QuicConnection() {
  if (conn_) ngtcp2_conn_del(conn_);
  --live_->connections;
}

ngtcp2_conn* QuicConnection::get_conn(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<QuicConnection*>(ref->user_data)->conn_;
}

bool QuicConnection::initiate_key_update() {
  std::lock_guard lock(mutex);
  if (state_ != State::established || !handshake_confirmed_) return false;
  if (ngtcp2_conn_initiate_key_update(conn_, timestamp()) != 0) return false;
  schedule_write();
  return true;
}

void QuicConnection::forget_silently() {
  std::lock_guard lock(mutex);
  terminate_locked();
}

bool QuicConnection::end_silently(std::string reason) {
  std::lock_guard lock(mutex);
  if (state_ != State::handshaking && state_ != State::established) return false;
  if (state_ == State::handshaking && !handshake_error_)
    handshake_error_ = Error::permission(reason);
  close_reason_ = CloseReason{CloseKind::closed_locally, 0, std::move(reason)};
  terminate_locked();
  return true;
}

// ---- timers ----

void QuicConnection::arm_timer_locked() {
  Clock::time_point deadline;
  if (state_ == State::closing || state_ == State::draining) {
    deadline = close_deadline_;
  } else if (state_ == State::closed) {
    return;
  } else {
    deadline = std::min(time_point_of(ngtcp2_conn_get_expiry(conn_)), linger_deadline_);
  }
  if (timer_armed_ && deadline >= timer_deadline_) return;
  timer_deadline_ = deadline;
  timer_armed_ = true;
  timer_.expires_at(deadline);
  std::uint64_t generation = ++timer_generation_;
  timer_.async_wait([self = shared_from_this(), generation](boost::system::error_code) {
    self->on_timer(generation);
  });
}

void QuicConnection::on_timer(std::uint64_t generation) {
  std::lock_guard lock(mutex);
  if (generation != timer_generation_) return;
  timer_armed_ = false;
  timer_deadline_ = Clock::time_point::max();
  if (state_ == State::closed) return;
  if (state_ == State::closing || state_ == State::draining) {
    if (Clock::now() >= close_deadline_) {
      terminate_locked();
    } else {
      arm_timer_locked();
    }
    return;
  }
  if (state_ == State::established && Clock::now() >= linger_deadline_) {
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_default(&error);
    ngtcp2_connection_close_error_set_application_error(&error, 0, nullptr, 0);
    close_locked(error, CloseReason{CloseKind::closed_locally, 0, {}});
    return;
  }
  ngtcp2_conn_stat before;
  ngtcp2_conn_get_conn_stat(conn_, &before);
  int rv = ngtcp2_conn_handle_expiry(conn_, timestamp());
  if (rv == 0) {
    ngtcp2_conn_stat after;
    ngtcp2_conn_get_conn_stat(conn_, &after);
    if (after.pto_count > before.pto_count) {
      if (auto endpoint = endpoint_.lock()) endpoint->count_probe_timeout();
      // Probes the peer answered only with resets we cannot check: it forgot the connection.
      if (peer_seems_gone_ && ++probes_since_peer_seemed_gone_ >= 2) {
        reset_by_peer_ = true;
        enter_draining_locked();
        return;
      }
    }
    write_locked();
    return;
  }
  if (rv == NGTCP2_ERR_IDLE_CLOSE) {
    close_reason_ = CloseReason{CloseKind::timed_out, 0, {}};
    if (!handshake_error_) handshake_error_ = Error::io("the handshake timed out");
    terminate_locked();
  } else if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    close_reason_ = CloseReason{CloseKind::timed_out, 0, "handshake timed out"};
    handshake_error_ = Error::io("the handshake with " + remote_.to_string() + " timed out");
    terminate_locked();
  } else {
    fail_locked(rv);
  }
}

// ---- closing ----

void QuicConnection::close_locked(ngtcp2_connection_close_error& error, CloseReason reason) {
  if (state_ == State::closing || state_ == State::draining || state_ == State::closed) return;
  close_reason_ = std::move(reason);
  close_packet_.resize(kMaxPayloadSize);
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  ngtcp2_pkt_info info{};
  // Written with the send keys here on the strand: every pass before it is protected first.
  protect_waiting_locked();
  ngtcp2_ssize written = 0;
  {
    std::lock_guard protection(protection_mutex_);
    written = ngtcp2_conn_write_connection_close(
        conn_, &path.path, &info, close_packet_.data(),
        std::min(close_packet_.size(), ngtcp2_conn_get_max_tx_udp_payload_size(conn_)), &error,
        timestamp());
  }
  close_packet_.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  send_packet(close_packet_);
  state_ = State::closing;
  close_deadline_ = Clock::now() + 3 * std::chrono::nanoseconds(ngtcp2_conn_get_pto(conn_));
  wake_all_locked();
  arm_timer_locked();
}

void QuicConnection::fail_locked(int code) {
  ngtcp2_connection_close_error error;
  ngtcp2_connection_close_error_default(&error);
  if (code == NGTCP2_ERR_CRYPTO) {
    ngtcp2_connection_close_error_set_transport_error_tls_alert(
        &error, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&error, code, nullptr, 0);
  }
  if (state_ == State::handshaking && !handshake_error_) {
    if (mismatched_peer_ && expected_peer_) {
      handshake_error_ = Error::permission("peer at " + remote_.to_string() + " proved node id " +
                                           mismatched_peer_->short_text() + ", not the dialled " +
                                           expected_peer_->short_text());
    } else {
      handshake_error_ = Error::io("the QUIC handshake with " + remote_.to_string() +
                                   " failed: " + quic_error_text(code));
    }
  }
  close_locked(error,
               CloseReason{CloseKind::transport_error, error.error_code, quic_error_text(code)});
}

void QuicConnection::enter_draining_locked() {
  ngtcp2_connection_close_error error;
  ngtcp2_conn_get_connection_close_error(conn_, &error);
  std::string reason(reinterpret_cast<const char*>(error.reason), error.reasonlen);
  if (state_ == State::handshaking && !handshake_error_) {
    handshake_error_ = handshake_failure_locked(error);
  }
  if (reset_by_peer_) {
    close_reason_ = CloseReason{CloseKind::transport_error, 0, std::string(kStatelessResetReason)};
  } else if (error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
    close_reason_ = CloseReason{CloseKind::closed_by_peer, error.error_code, std::move(reason)};
  } else {
    close_reason_ = CloseReason{CloseKind::transport_error, error.error_code, std::move(reason)};
  }
  state_ = State::draining;
  close_deadline_ = Clock::now() + 3 * std::chrono::nanoseconds(ngtcp2_conn_get_pto(conn_));
  wake_all_locked();
  arm_timer_locked();
}

void QuicConnection::terminate_locked() {
  if (state_ == State::closed) return;
  if (!close_reason_) close_reason_ = CloseReason{CloseKind::closed_locally, 0, {}};
  apply_acks_locked();
  state_ = State::closed;
  timer_.cancel();
  ++timer_generation_;
  wake_all_locked();
  // Every stream the connection holds goes (its table, the ready and accept queues, the readers
  // to wake, the work listed for the strand): a stream holds its connection, so one left behind
  // would keep both, with the ngtcp2 state and TLS session, once the application let go.
  // Streams the application holds keep reading what arrived.
  for (auto& [id, stream] : streams_) {
    std::lock_guard io(stream->io);
    stream->closed = true;
  }
  streams_.clear();
  ready_.clear();
  accept_queue_.clear();
  drop_app_work_locked();
  if (auto endpoint = endpoint_.lock()) {
    std::vector<std::string> old_keys;
    for (const auto& token : peer_reset_tokens_) {
      old_keys.push_back(cid_key(token.data(), token.size()));
    }
    endpoint->replace_peer_reset_tokens(shared_from_this(), old_keys, {});
    endpoint->forget(shared_from_this(), cids_, admission_);
  }
  admission_ = Admission::none;
  peer_reset_tokens_.clear();
  cids_.clear();
}

void QuicConnection::wake_all_locked() {
  wake_readers_locked();
  waiters_.notify_all();
  auto wake = [](QuicStream& stream) {
    std::lock_guard io(stream.io);
    stream.waiters.notify_all();
  };
  for (auto& [id, stream] : streams_) wake(*stream);
  for (auto& stream : accept_queue_) wake(*stream);
}

void QuicConnection::shut_down(std::string_view reason) {
  std::lock_guard lock(mutex);
  if (state_ == State::handshaking || state_ == State::established) {
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_default(&error);
    ngtcp2_connection_close_error_set_application_error(
        &error, 0, reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
    if (!handshake_error_) handshake_error_ = Error::io("the endpoint is closed");
    close_locked(error, CloseReason{CloseKind::closed_locally, 0, std::string(reason)});
  }
  terminate_locked();
}

void QuicConnection::close(std::uint64_t code, std::string_view reason) {
  std::lock_guard lock(mutex);
  if (state_ != State::handshaking && state_ != State::established) return;
  ngtcp2_connection_close_error error;
  ngtcp2_connection_close_error_default(&error);
  ngtcp2_connection_close_error_set_application_error(
      &error, code, reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
  close_locked(error, CloseReason{CloseKind::closed_locally, code, std::string(reason)});
}

bool QuicConnection::has_unacked_locked() const {
  return std::any_of(streams_.begin(), streams_.end(), [](const auto& entry) {
    std::lock_guard io(entry.second->io);
    return !entry.second->all_acked();
  });
}

void QuicConnection::release() {
  std::lock_guard lock(mutex);
  if (state_ != State::established) {
    if (state_ == State::handshaking) {
      ngtcp2_connection_close_error error;
      ngtcp2_connection_close_error_default(&error);
      ngtcp2_connection_close_error_set_application_error(&error, 0, nullptr, 0);
      close_locked(error, CloseReason{CloseKind::closed_locally, 0, {}});
    }
    return;
  }
  released_ = true;
  if (streams_.empty()) {
    start_linger_locked(true);
  } else if (!has_unacked_locked()) {
    start_linger_locked(false);
  }  // otherwise on_acked starts it once the peer has everything
}

void QuicConnection::start_linger_locked(bool at_once) {
  auto delay = at_once ? Clock::duration::zero()
                       : Clock::duration(2 * std::chrono::nanoseconds(ngtcp2_conn_get_pto(conn_)));
  linger_deadline_ = std::min(linger_deadline_, Clock::now() + delay);
  arm_timer_locked();
}

// ---- what a connection reports ----

NodeId QuicConnection::remote_node_id() const {
  std::lock_guard lock(const_cast<std::mutex&>(mutex));
  return *peer_;
}

std::string QuicConnection::alpn() const {
  std::lock_guard lock(const_cast<std::mutex&>(mutex));
  return alpn_;
}

std::optional<SocketAddress> QuicConnection::remote_address() const {
  std::lock_guard lock(const_cast<std::mutex&>(mutex));
  return remote_;
}

bool QuicConnection::runs_through(const RelayPath& relay) const {
  if (relay_.get() != &relay) return false;
  std::lock_guard lock(const_cast<std::mutex&>(mutex));
  return relay.carries(remote_);
}

std::optional<CloseReason> QuicConnection::close_reason() const {
  std::lock_guard lock(const_cast<std::mutex&>(mutex));
  if (state_ == State::handshaking || state_ == State::established) return std::nullopt;
  return close_reason_;
}

asio::awaitable<CloseReason> QuicConnection::closed() {
  auto self = shared_from_this();
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (state_ != State::handshaking && state_ != State::established) co_return *close_reason_;
    }
    co_await waiters_.wait(
        mutex, [&] { return state_ != State::handshaking && state_ != State::established; });
  }
}

std::vector<PathInfo> QuicConnection::paths() const {
  std::lock_guard lock(const_cast<std::mutex&>(mutex));
  PathInfo path;
  path.id = 0;
  if (relay_ && relay_->carries(remote_)) {
    path.kind = PathKind::relay;
    path.relay_url = relay_->status().url;
  } else {
    path.kind = PathKind::ip;
    path.ip_address = remote_;
  }
  if (state_ != State::closed) {
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(conn_, &stat);
    path.rtt = std::chrono::nanoseconds(stat.smoothed_rtt);
  }
  return {path};
}

std::optional<std::uint64_t> QuicConnection::selected_path_id() const { return 0; }

const RawAddress& QuicConnection::local_for_locked(const RawAddress& remote) {
  // Only the dialler migrates; the side that accepted follows the peer to its new address with
  // its own address unchanged.
  if (!relay_ || role_ == Role::server) return local_raw_;
  if (remote.length != judged_remote_.length ||
      std::memcmp(remote.get(), judged_remote_.get(), remote.length) != 0) {
    judged_remote_ = remote;
    judged_relayed_ = relay_->carries(remote);
  }
  return judged_relayed_ ? relayed_local_raw_ : local_raw_;
}

void QuicConnection::offer_direct_paths(std::vector<SocketAddress> addresses) {
  if (role_ != Role::client || !relay_) return;
  std::vector<SocketAddress> candidates;
  {
    std::lock_guard lock(mutex);
    if (!relay_->carries(remote_)) return;  // already direct
    for (const auto& address : addresses) {
      if (!relay_->carries(address) && socket_->can_reach(address)) candidates.push_back(address);
    }
  }
  if (candidates.empty()) return;
  asio::co_spawn(executor_, seek_direct_path(weak_from_this(), std::move(candidates)),
                 asio::detached);
}

asio::awaitable<void> QuicConnection::seek_direct_path(std::weak_ptr<QuicConnection> weak,
                                                       std::vector<SocketAddress> candidates) {
  auto executor = co_await asio::this_coro::executor;
  std::size_t next = 0;
  for (;;) {
    asio::steady_timer timer(executor, kDirectPathProbeInterval);
    co_await timer.async_wait(asio::use_awaitable);
    auto self = weak.lock();
    if (!self) co_return;
    std::lock_guard lock(self->mutex);
    if (self->state_ != State::handshaking && self->state_ != State::established) co_return;
    if (self->state_ != State::established) continue;
    if (!self->relay_->carries(self->remote_)) co_return;  // moved
    // A path validation (PATH_CHALLENGE on the direct path); ngtcp2 moves the connection there
    // only once the peer answered on it, so a direct path that does not answer costs nothing.
    // One validation at a time: a new one would abandon the one under way, and each spends one
    // of the connection ids the peer issued, which it replaces only once told the old one is
    // retired (after the validation ended). A direct path that answers late would then never
    // be validated, and the relayed path itself could be left without a spare id.
    if (self->direct_probe_open_) continue;
    // Only a candidate this machine has a route to now: a validation towards one it has none
    // to (a cable not laid yet) would only spend a connection id and its time-out.
    std::optional<RawAddress> routed;
    for (std::size_t tried = 0; tried < candidates.size() && !routed; ++tried, ++next) {
      RawAddress candidate = to_raw(candidates[next % candidates.size()], self->socket_->family());
      if (self->socket_->route_mtu(candidate)) routed = candidate;
    }
    if (!routed) continue;
    --next;  // the candidate found, passed only once its validation starts
    RawAddress remote = *routed;
    ngtcp2_path path = path_of(self->local_raw_, remote);
    int rv = ngtcp2_conn_initiate_migration(self->conn_, &path, timestamp());
    if (rv == 0) {
      ++next;
      self->direct_probe_open_ = true;
      self->write_locked();
    } else {
      // NGTCP2_ERR_CONN_ID_BLOCKED: the peer's replacement id is on its way; the same candidate
      // is tried again once it is there.
      base::log_debug("quic: no migration attempt", {{"error", quic_error_text(rv)}});
    }
  }
}

Error QuicConnection::lost_error() const {
  std::lock_guard lock(const_cast<std::mutex&>(mutex));
  return connection_lost_error(
      close_reason_.value_or(CloseReason{CloseKind::closed_locally, 0, {}}));
}

}  // namespace varmello::net::detail::quic
