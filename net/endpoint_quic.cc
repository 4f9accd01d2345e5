// The QUIC endpoint: ngtcp2 connections over UDP sockets driven by the io_context, TLS 1.3 by
// GnuTLS with Ed25519 certificates on both sides (net/quic_tls.cc). This file holds the
// endpoint itself: its sockets, its tables of connections, the accept queue, shutdown and
// `Endpoint::bind`; net/quic_common_internal.h lists where the other parts are.
//
// Threads: each connection's ngtcp2 state, TLS session and streams are guarded by the
// connection's mutex; the endpoint's mutex guards its tables (connection ids, connections,
// incoming queue). A connection may take the endpoint's mutex while holding its own, never the
// other way round. One receive loop per socket (on the socket's strand) reads datagrams and hands
// each to its connection; every connection runs on a strand of its own, where it decrypts what
// arrived, runs its timers and writes its datagrams, each write pass's datagrams in one system
// call. Application reads and writes copy their bytes outside the mutex.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>

#include "base/log.h"
#include "crypto/random.h"
#include "net/discovery.h"
#include "net/endpoint.h"
#include "net/endpoint_internal.h"
#include "net/endpoint_quic_internal.h"
#include "net/quic_connection_internal.h"
#include "net/quic_endpoint_internal.h"
#include "net/quic_tls_internal.h"
#include "net/udp_socket_internal.h"

namespace varmello::net {

namespace asio = boost::asio;
using base::Error;
using base::Result;

namespace detail {
namespace quic {

namespace {

// Replaced relay paths kept for their late answers.
constexpr std::size_t kRetiredRelayPaths = 4;
// How long a graceful close waits for the relay to answer the allocation's release.
constexpr std::chrono::seconds kReleaseOnClose{2};

// The path `relay` asks for, none when it names no relay of ours to allocate on. It shares the
// first socket: its allocation is that socket's, so the peers' replies through the relay arrive
// where our QUIC packets leave.
std::shared_ptr<RelayPath> relay_path_for(const asio::any_io_executor& executor,
                                          const std::vector<std::shared_ptr<UdpSocket>>& sockets,
                                          const RelayConfig& relay,
                                          const RelayCredentials& credentials) {
  if (relay.mode != RelayMode::custom || relay.url.empty() || sockets.empty()) return nullptr;
  return std::make_shared<RelayPath>(executor, sockets.front(), relay.url, credentials, nullptr);
}

}  // namespace

QuicEndpoint::QuicEndpoint(asio::any_io_executor executor, EndpointConfig config,
                           std::vector<std::shared_ptr<UdpSocket>> sockets,
                           std::shared_ptr<TlsIdentity> identity)
    : executor_(std::move(executor)),
      node_id_(config.secret_key.public_key()),
      alpns_(std::move(config.alpns)),
      relay_(std::move(config.relay)),
      relay_credentials_(std::move(config.relay_credentials)),
      transport_(config.transport),
      limits_(config.incoming),
      reset_tokens_(config.secret_key),
      sockets_(std::move(sockets)),
      identity_(std::move(identity)) {
  crypto::random_bytes(retry_secret_);
  auto routing = std::make_shared<RelayRouting>();
  routing->current = relay_path_for(executor_, sockets_, relay_, relay_credentials_);
  relay_routing_ = std::move(routing);
}

bool QuicEndpoint::RelayRouting::from_retired(const RawAddress& from) const {
  for (const auto& path : retired) {
    if (path->is_server(from)) return true;
  }
  return false;
}

std::shared_ptr<const QuicEndpoint::RelayRouting> QuicEndpoint::relay_routing() const {
  std::lock_guard lock(relay_mutex_);
  return relay_routing_;
}

std::shared_ptr<RelayPath> QuicEndpoint::relay_path() const { return relay_routing()->current; }

RelayConfig QuicEndpoint::relay() const {
  std::lock_guard lock(relay_mutex_);
  return relay_;
}

RelayStatus QuicEndpoint::relay_status() const {
  auto path = relay_path();
  if (!path) return {};
  return path->status();
}

void QuicEndpoint::send_datagram(UdpSocket& socket, const RawAddress& to,
                                 std::span<const uint8_t> bytes) {
  if (auto path = relay_path(); path && path->socket() == &socket && path->carries(to)) {
    path->send(to, bytes);
    return;
  }
  (void)socket.send(to, bytes);
}

void QuicEndpoint::set_relay(RelayConfig relay, RelayCredentials credentials) {
  if (is_closed()) return;
  std::shared_ptr<RelayPath> old;
  std::shared_ptr<RelayPath> made;
  {
    std::lock_guard lock(relay_mutex_);
    if (relay_ == relay && relay_credentials_.username == credentials.username &&
        relay_credentials_.password == credentials.password) {
      return;  // nothing changed: the allocation in force stays
    }
    relay_ = std::move(relay);
    relay_credentials_ = std::move(credentials);
    auto routing = std::make_shared<RelayRouting>(*relay_routing_);
    old = std::move(routing->current);
    if (old) {
      routing->retired.push_back(old);
      if (routing->retired.size() > kRetiredRelayPaths)
        routing->retired.erase(routing->retired.begin());
    }
    routing->current = made = relay_path_for(executor_, sockets_, relay_, relay_credentials_);
    relay_routing_ = std::move(routing);
  }
  if (old) {
    base::log_info("relay path ends", {{"relay", old->url()}});
    end_connections_through(old, made ? Farewell::close_frame : Farewell::none);
    old->stop();
  }
  // Without the old relayed address at once; the new one follows once it is granted.
  republish();
  if (made) start_relay_path(made, std::move(old));
}

void QuicEndpoint::start_relay_path(const std::shared_ptr<RelayPath>& path,
                                    std::shared_ptr<RelayPath> predecessor) {
  // Once the relayed address is there, the address services publish it with the others.
  std::weak_ptr<QuicEndpoint> weak = shared_from_this();
  path->set_on_change([weak] {
    if (auto self = weak.lock()) self->republish();
  });
  path->start(std::move(predecessor));
}

void QuicEndpoint::end_connections_through(const std::shared_ptr<RelayPath>& relay,
                                           Farewell farewell) {
  std::vector<std::shared_ptr<QuicConnection>> connections;
  {
    std::lock_guard lock(mutex_);
    connections.assign(connections_.begin(), connections_.end());
  }
  for (const auto& connection : connections) {
    if (!connection->runs_through(*relay)) continue;
    if (farewell == Farewell::none) {
      (void)connection->end_silently("the relay is no longer used");
    } else {
      connection->close(0, "relay changed");
    }
  }
}

QuicEndpointStats QuicEndpoint::stats() const {
  std::lock_guard lock(mutex_);
  QuicEndpointStats stats = stats_;
  stats.incoming_handshakes = incoming_handshakes_;
  stats.incoming_connections = incoming_handshakes_ + incoming_established_;
  stats.connections = connections_.size();
  for (const auto& connection : connections_) {
    stats.vector_sealed_packets += connection->packet_keys().sealed();
    stats.vector_opened_packets += connection->packet_keys().opened();
    stats.gnutls_protected_packets += connection->packet_keys().through_gnutls();
  }
  stats.live_connections = live_->connections.load();
  stats.live_streams = live_->streams.load();
  stats.datagrams_dropped_by_mode = datagrams_dropped_by_mode_.load(std::memory_order_relaxed);
  auto relays = relay_routing();
  if (relays->current) {
    stats.relayed_datagrams_sent = relays->current->datagrams_sent();
    stats.relayed_datagrams_received = relays->current->datagrams_received();
  }
  for (const auto& retired : relays->retired) {
    stats.relayed_datagrams_sent += retired->datagrams_sent();
    stats.relayed_datagrams_received += retired->datagrams_received();
  }
  for (const auto& socket : sockets_) {
    stats.segmented_sends += socket->segmented_sends();
    stats.largest_datagram = std::max(stats.largest_datagram, socket->largest_datagram());
    stats.bytes_received += socket->bytes_received();
    stats.segmentation_enabled = stats.segmentation_enabled || socket->segmentation_enabled();
  }
  return stats;
}

void QuicEndpoint::count_probe_timeout() {
  std::lock_guard lock(mutex_);
  ++stats_.probe_timeouts;
}

void QuicEndpoint::admitted(Admission held) {
  std::lock_guard lock(mutex_);
  if (held != Admission::handshake) return;
  --incoming_handshakes_;
  ++incoming_established_;
}

void QuicEndpoint::start() {
  // Before the first datagram is read: a stranger's Initial must not meet an open door.
  (void)inbound_.refresh();
  for (auto& socket : sockets_) {
    ++running_loops_;
    asio::co_spawn(socket->strand(), receive_loop(shared_from_this(), socket), asio::detached);
  }
  if (auto path = relay_path()) start_relay_path(path, nullptr);
}

std::vector<SocketAddress> QuicEndpoint::bound_sockets() const {
  std::vector<SocketAddress> addresses;
  for (const auto& socket : sockets_) addresses.push_back(socket->local_address());
  return addresses;
}

std::vector<SocketAddress> QuicEndpoint::direct_addresses() const {
  std::vector<SocketAddress> addresses;
  std::vector<SocketAddress> loopback;
  for (const auto& socket : sockets_) {
    const SocketAddress& local = socket->local_address();
    if (!local.is_unspecified()) {
      addresses.push_back(local);
      continue;
    }
    for (SocketAddress address : interface_addresses()) {
      if (!socket->can_reach(address)) continue;
      if (!address.is_ipv4() && address.scope_id() != 0) continue;  // link-local needs a scope
      address.set_port(local.port());
      (address.is_loopback() ? loopback : addresses).push_back(address);
    }
  }
  if (addresses.empty()) addresses = std::move(loopback);
  // The relayed address last: a dial tries every address at once, and a direct path that
  // answers wins over the relay.
  if (auto path = relay_path()) {
    if (auto relayed = path->relayed_address()) addresses.push_back(*relayed);
  }
  return addresses;
}

asio::awaitable<Result<std::shared_ptr<ConnectionImpl>>> QuicEndpoint::connect_to(
    NodeId node_id, SocketAddress address, std::string alpn, Clock::time_point deadline,
    std::shared_ptr<DialAbort> abort) {
  auto self = shared_from_this();
  std::shared_ptr<UdpSocket> socket;
  for (const auto& candidate : sockets_) {
    if (candidate->can_reach(address)) {
      socket = candidate;
      break;
    }
  }
  if (!socket) {
    co_return Error::invalid("no local socket can reach " + address.to_string());
  }
  if (is_closed()) co_return Error::io("the endpoint is closed");
  auto connection = QuicConnection::dial(self, socket, address, node_id, std::move(alpn), deadline);
  if (!connection) co_return connection.error();
  abort->on_abort(abandon_action(*connection));
  auto handshake = co_await (*connection)->wait_handshake(deadline);
  if (!handshake) co_return handshake.error();
  co_return std::shared_ptr<ConnectionImpl>(*connection);
}

asio::awaitable<Result<std::shared_ptr<ConnectionImpl>>> QuicEndpoint::accept() {
  auto self = shared_from_this();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!incoming_.empty()) {
        auto connection = std::move(incoming_.front());
        incoming_.pop_front();
        co_return std::shared_ptr<ConnectionImpl>(std::move(connection));
      }
      if (closed_) co_return Error::io("the endpoint is closed");
    }
    co_await accept_waiters_.wait(mutex_, [&] { return !incoming_.empty() || closed_; });
  }
}

bool QuicEndpoint::is_online() const {
  std::lock_guard lock(mutex_);
  return !closed_ && !sockets_.empty();
}

asio::awaitable<void> QuicEndpoint::close() {
  auto self = shared_from_this();
  // The relay's allocation is released first, while the socket still carries the answer: the
  // server frees it then, instead of holding it until its lifetime ends.
  if (auto path = relay_path(); path && !is_closed()) {
    path->stop();
    co_await path->wait_released(Clock::now() + kReleaseOnClose);
  }
  shut_down();
  // The receive loops end once their sockets are closed.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (running_loops_ == 0) co_return;
    }
    co_await loop_waiters_.wait(mutex_, [&] { return running_loops_ == 0; });
  }
}

bool QuicEndpoint::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void QuicEndpoint::vanish() {
  for (auto& socket : sockets_) socket->mute();
}

void QuicEndpoint::refuse_segmentation() {
  for (auto& socket : sockets_) socket->refuse_segmentation_for_testing();
}

void QuicEndpoint::register_cid(const std::string& key,
                                const std::shared_ptr<QuicConnection>& connection) {
  std::lock_guard lock(mutex_);
  cids_[key] = connection;
  connections_.insert(connection);
}

void QuicEndpoint::unregister_cid(const std::string& key) {
  std::lock_guard lock(mutex_);
  cids_.erase(key);
}

void QuicEndpoint::replace_peer_reset_tokens(const std::shared_ptr<QuicConnection>& connection,
                                             const std::vector<std::string>& old_tokens,
                                             const std::vector<std::string>& new_tokens) {
  std::lock_guard lock(mutex_);
  for (const auto& token : old_tokens) {
    auto found = peer_reset_tokens_.find(token);
    if (found != peer_reset_tokens_.end() && found->second == connection) {
      peer_reset_tokens_.erase(found);
    }
  }
  for (const auto& token : new_tokens) peer_reset_tokens_[token] = connection;
}

void QuicEndpoint::forget(const std::shared_ptr<QuicConnection>& connection,
                          const std::vector<std::string>& keys, Admission held) {
  std::lock_guard lock(mutex_);
  release_locked(held);
  for (const auto& key : keys) {
    auto found = cids_.find(key);
    if (found != cids_.end() && found->second == connection) cids_.erase(found);
  }
  connections_.erase(connection);
}

void QuicEndpoint::deliver(const std::shared_ptr<QuicConnection>& connection) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  incoming_.push_back(connection);
  accept_waiters_.notify_all();
}

void QuicEndpoint::recheck_network_mode(Recheck when) {
  const bool became_local_only =
      when == Recheck::now ? inbound_.refresh() : inbound_.refresh_if_stale();
  if (became_local_only) end_connections_outside_mode();
}

void QuicEndpoint::end_connections_outside_mode() {
  std::vector<std::shared_ptr<QuicConnection>> connections;
  {
    std::lock_guard lock(mutex_);
    connections.assign(connections_.begin(), connections_.end());
  }
  for (const auto& connection : connections) {
    auto peer = connection->remote_address();
    if (!peer || inbound_.allows(*peer)) continue;
    // A close frame would itself be a packet for the outside: the connection just ends here.
    if (connection->end_silently(
            "local-only mode: the peer's address is not on a private network")) {
      count([](QuicEndpointStats& stats) { ++stats.connections_ended_by_mode; });
    }
  }
}

void QuicEndpoint::shut_down() {
  std::vector<std::shared_ptr<QuicConnection>> connections;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    connections.assign(connections_.begin(), connections_.end());
    incoming_.clear();
    accept_waiters_.notify_all();
  }
  for (auto& connection : connections) connection->shut_down("endpoint closing");
  if (auto path = relay_path()) path->stop();
  for (auto& socket : sockets_) socket->close();
}

}  // namespace quic

void make_quic_endpoint_vanish(const Endpoint& endpoint) {
  if (auto endpoint_impl = std::dynamic_pointer_cast<quic::QuicEndpoint>(endpoint.impl())) {
    endpoint_impl->vanish();
  }
}

void refuse_quic_segmentation(const Endpoint& endpoint) {
  if (auto endpoint_impl = std::dynamic_pointer_cast<quic::QuicEndpoint>(endpoint.impl())) {
    endpoint_impl->refuse_segmentation();
  }
}

bool initiate_quic_key_update(const Connection& connection) {
  if (auto impl = std::dynamic_pointer_cast<quic::QuicConnection>(connection.impl())) {
    return impl->initiate_key_update();
  }
  return false;
}

void forget_quic_connection(const Connection& connection) {
  if (auto impl = std::dynamic_pointer_cast<quic::QuicConnection>(connection.impl())) {
    impl->forget_silently();
  }
}

QuicEndpointStats quic_endpoint_stats(const Endpoint& endpoint) {
  if (auto endpoint_impl = std::dynamic_pointer_cast<quic::QuicEndpoint>(endpoint.impl())) {
    return endpoint_impl->stats();
  }
  return {};
}

}  // namespace detail

namespace {

// The io_context behind the caller's executor: a caller on a strand must not have every socket
// and connection of the endpoint serialized on its strand.
asio::any_io_executor without_strand(asio::any_io_executor executor) {
  using IoExecutor = asio::io_context::executor_type;
  if (const auto* strand = executor.target<asio::strand<IoExecutor>>()) {
    return strand->get_inner_executor();
  }
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    return without_strand(strand->get_inner_executor());
  }
  return executor;
}

}  // namespace

asio::awaitable<Result<Endpoint>> Endpoint::bind(EndpointConfig config) {
  auto executor = without_strand(co_await asio::this_coro::executor);
  std::vector<std::shared_ptr<detail::UdpSocket>> sockets;
  // The receive loops read batches and split what the kernel coalesced.
  detail::UdpSocketOptions options;
  options.coalesce_receives = true;
  if (config.bind_addresses.empty()) {
    // One dual-stack socket; an IPv4 one where the machine has no IPv6.
    auto dual = detail::UdpSocket::bind(executor, SocketAddress::ipv6({}, 0), options);
    if (dual) {
      sockets.push_back(std::move(*dual));
    } else {
      auto v4 = detail::UdpSocket::bind(executor, SocketAddress::ipv4({0, 0, 0, 0}, 0), options);
      if (!v4) co_return v4.error();
      sockets.push_back(std::move(*v4));
    }
  }
  for (const auto& address : config.bind_addresses) {
    auto socket = detail::UdpSocket::bind(executor, address, options);
    if (!socket) co_return socket.error();
    sockets.push_back(std::move(*socket));
  }
  auto identity = detail::TlsIdentity::create(config.secret_key, &detail::quic::verify_certificate);
  if (!identity) co_return identity.error();
  // The packets' AES-GCM code is chosen once a process (about a millisecond): here, rather than
  // inside the first handshake, which would wait for it.
  (void)detail::quic::vector_aes_gcm_available();
  auto discovery = std::move(config.discovery);
  auto endpoint = std::make_shared<detail::quic::QuicEndpoint>(executor, std::move(config),
                                                               std::move(sockets), *identity);
  endpoint->start();
  Endpoint handle = detail::make_endpoint(endpoint);
  for (auto& service : discovery) handle.add_discovery(std::move(service));
  co_return handle;
}

}  // namespace varmello::net
