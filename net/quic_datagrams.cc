// Datagram I/O of the QUIC endpoint: the receive loop of each socket and the routing of every
// datagram to its connection (by connection id, or by the reset token of a stateless reset),
// stateless resets for connections we forgot, and each connection's side of it: the queue of
// received datagrams its strand handles, its write passes (all their datagrams in one system
// call), the path its peer uses and the connection ids both sides issue.

#include <netinet/in.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "crypto/random.h"
#include "net/quic_connection_internal.h"
#include "net/quic_endpoint_internal.h"
#include "net/stateless_reset_internal.h"
#include "net/udp_socket_internal.h"

namespace varmello::net::detail::quic {
namespace {

// Passes this small are sent by the strand itself (see hand_to_sender).
constexpr std::size_t kMaxPacketsSentInline = 2;
constexpr std::size_t kMaxBytesSentInline = 2048;
// Datagrams per write pass on loopback paths, and bytes per pass on other paths.
constexpr std::size_t kLoopbackBurst = 16;
constexpr std::size_t kPathBurstBytes = 256 << 10;
// Stateless resets. Every short-header packet a peer sends us is at least this long: our
// connection id, the longest packet number, and the sample its header protection needs.
constexpr std::size_t kMinShortPacketSize = 1 + kCidLength + 4 + 16;
constexpr std::size_t kMinResetSize = 1 + NGTCP2_MIN_STATELESS_RESET_RANDLEN + kResetTokenSize;
// Our resets are shorter than any packet of a connection, and a packet that short is never
// answered: it can only be a reset (or noise), and answering resets with resets is how two
// endpoints that both lost a connection keep a ping-pong going.
constexpr std::size_t kMaxResetSize = kMinShortPacketSize - 1;
constexpr std::size_t kMaxResetsPerSecond = 1000;
// A peer host gets a few per second at most, whatever it sends and from however many ports:
// counted per port, one host's 125 ports would spend the whole budget and starve the resets a
// restarted peer elsewhere needs. An IPv6 host is its /64, which one machine usually holds whole.
constexpr std::size_t kMaxResetsPerAddressPerSecond = 8;
constexpr std::size_t kMaxResetAddresses = 4096;
// Possible resets looked into (each a walk of the connections), over all addresses.
constexpr std::size_t kMaxNoticesPerSecond = 64;
static_assert(kMinResetSize < kMaxResetSize);

constexpr std::size_t kIpv6HostPrefixBytes = 8;

// The host `from` belongs to, for the per-host budgets: its IPv4 address (also when it reached
// an IPv6 socket as a v4-mapped address), or the first 64 bits of its IPv6 address; the port
// plays no part.
std::string budget_host_key(const RawAddress& from) {
  if (from.storage.ss_family == AF_INET && from.length >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&from.storage);
    return std::string("4") + cid_key(reinterpret_cast<const uint8_t*>(&v4->sin_addr), 4);
  }
  if (from.storage.ss_family == AF_INET6 && from.length >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&from.storage);
    const uint8_t* bytes = v6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return std::string("4") + cid_key(bytes + 12, 4);
    return std::string("6") + cid_key(bytes, kIpv6HostPrefixBytes);
  }
  return cid_key(reinterpret_cast<const uint8_t*>(from.get()), from.length);
}

bool same_address(const RawAddress& address, const ngtcp2_addr& other) {
  return address.length == other.addrlen &&
         std::memcmp(address.get(), other.addr, address.length) == 0;
}

// The index of `remote` among `addresses`, added when it is not the last one.
std::size_t address_index(std::vector<RawAddress>& addresses, const ngtcp2_addr& remote) {
  if (addresses.empty() || !same_address(addresses.back(), remote)) {
    RawAddress& address = addresses.emplace_back();
    address.length = std::min<socklen_t>(remote.addrlen, sizeof(address.storage));
    std::memcpy(&address.storage, remote.addr, address.length);
  }
  return addresses.size() - 1;
}

}  // namespace

// ---- the endpoint's sockets ----

asio::awaitable<void> QuicEndpoint::receive_loop(std::shared_ptr<QuicEndpoint> self,
                                                 std::shared_ptr<UdpSocket> socket) {
  constexpr std::size_t kBatch = 16;
  std::array<std::unique_ptr<uint8_t[]>, kBatch> buffers;
  std::array<std::span<uint8_t>, kBatch> views;
  std::array<ReceivedDatagram, kBatch> received;
  for (std::size_t i = 0; i < kBatch; ++i) {
    buffers[i] = self->buffers_->get();
    views[i] = {buffers[i].get(), kDatagramBufferSize};
  }
  AdmittedSender admitted;
  while (co_await socket->wait_readable()) {
    for (int round = 0; round < 64; ++round) {
      self->recheck_network_mode(Recheck::when_stale);
      // Taken once a batch: the relay may change meanwhile, the batch keeps what it found.
      const auto relays = self->relay_routing();
      auto count = socket->try_receive_batch(views, received);
      if (!count) {
        base::log_debug("quic receive failed", {{"error", count.error()}});
        break;
      }
      for (std::size_t i = 0; i < *count; ++i) {
        if (received[i].size == 0) continue;
        // Nothing answers a sender the network mode does not allow, not even with a reset.
        if (!self->inbound_.admits(received[i].from, admitted)) {
          self->datagrams_dropped_by_mode_.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        const auto& from = received[i].from;
        bool taken = false;
        if (relays->current && relays->current->is_server(from)) {
          taken = self->route_relayed(*relays->current, socket, received[i], buffers[i]);
        } else if (relays->from_retired(from)) {
          absorb_retired(*relays, received[i], {buffers[i].get(), received[i].size});
        } else {
          taken = self->route(socket, received[i], buffers[i]);
        }
        if (taken) {
          buffers[i] = self->buffers_->get();
          views[i] = {buffers[i].get(), kDatagramBufferSize};
        }
      }
      if (*count < kBatch) break;
    }
  }
  std::lock_guard lock(self->mutex_);
  --self->running_loops_;
  self->loop_waiters_.notify_all();
}

namespace {

// Whether two datagrams are short-header packets for the same connection id: the kernel
// coalesces one sender's datagrams, which then nearly always belong to one connection.
bool same_short_header_cid(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() > kCidLength && b.size() > kCidLength && (a[0] & 0x80) == 0 &&
         (b[0] & 0x80) == 0 && std::memcmp(a.data() + 1, b.data() + 1, kCidLength) == 0;
}

}  // namespace

bool QuicEndpoint::route(const std::shared_ptr<UdpSocket>& socket, const ReceivedDatagram& datagram,
                         std::unique_ptr<uint8_t[]>& buffer) {
  std::span<const uint8_t> bytes{buffer.get(), datagram.size};
  std::size_t segment = datagram.segment_size == 0 ? datagram.size : datagram.segment_size;
  auto first = bytes.first(std::min(segment, bytes.size()));
  bool one_connection = true;
  for (std::size_t offset = segment; offset < bytes.size() && one_connection; offset += segment) {
    one_connection = same_short_header_cid(
        first, bytes.subspan(offset).first(std::min(segment, bytes.size() - offset)));
  }
  if (one_connection) {
    auto connection = dispatch(socket, datagram.from, first);
    if (connection) {
      connection->deliver(datagram.from, std::move(buffer), datagram.size, datagram.segment_size);
      return true;
    }
    // The others are for the same unknown connection id.
    return false;
  }
  // Datagrams for several connections (or none we know) in one buffer: each on its own.
  for (std::size_t offset = 0; offset < bytes.size(); offset += segment) {
    auto packet = bytes.subspan(offset).first(std::min(segment, bytes.size() - offset));
    auto connection = dispatch(socket, datagram.from, packet);
    if (!connection) continue;
    auto copy = buffers_->get();
    std::memcpy(copy.get(), packet.data(), packet.size());
    connection->deliver(datagram.from, std::move(copy), packet.size(), 0);
  }
  return false;
}

void QuicEndpoint::absorb_retired(const RelayRouting& relays, const ReceivedDatagram& datagram,
                                  std::span<const uint8_t> bytes) {
  std::size_t segment = datagram.segment_size == 0 ? datagram.size : datagram.segment_size;
  // Several replaced paths may share the server: an answer belongs to the one whose client
  // asked (matched by its transaction), so each of them sees it.
  for (const auto& path : relays.retired) {
    if (!path->is_server(datagram.from)) continue;
    for (std::size_t offset = 0; offset < bytes.size(); offset += segment) {
      (void)path->unwrap(bytes.subspan(offset).first(std::min(segment, bytes.size() - offset)));
    }
  }
}

bool QuicEndpoint::route_relayed(RelayPath& relay, const std::shared_ptr<UdpSocket>& socket,
                                 ReceivedDatagram datagram, std::unique_ptr<uint8_t[]>& buffer) {
  if (datagram.segment_size == 0) {
    auto relayed = relay.unwrap({buffer.get(), datagram.size});
    if (!relayed) return false;  // the relay's own answer, taken by the TURN client
    relay.count_received();
    // The payload moves to the front of the buffer, which then holds one datagram of the peer.
    std::size_t size = relayed->payload.size();
    std::memmove(buffer.get(), relayed->payload.data(), size);
    ReceivedDatagram inner{size, to_raw(relayed->peer, socket->family()), 0};
    return route(socket, inner, buffer);
  }
  // Several of the server's datagrams, coalesced: each is unwrapped into a buffer of its own.
  for (std::size_t offset = 0; offset < datagram.size; offset += datagram.segment_size) {
    std::size_t length = std::min(datagram.segment_size, datagram.size - offset);
    auto relayed = relay.unwrap({buffer.get() + offset, length});
    if (!relayed) continue;
    relay.count_received();
    auto copy = buffers_->get();
    std::memcpy(copy.get(), relayed->payload.data(), relayed->payload.size());
    ReceivedDatagram inner{relayed->payload.size(), to_raw(relayed->peer, socket->family()), 0};
    if (!route(socket, inner, copy)) buffers_->put(std::move(copy));
  }
  return false;
}

std::shared_ptr<QuicConnection> QuicEndpoint::dispatch(const std::shared_ptr<UdpSocket>& socket,
                                                       const RawAddress& from,
                                                       std::span<const uint8_t> packet) {
  ngtcp2_version_cid version_cid;
  int rv = ngtcp2_pkt_decode_version_cid(&version_cid, packet.data(), packet.size(), kCidLength);
  if (rv != 0) return nullptr;  // version negotiation is not offered: QUIC v1 only
  std::shared_ptr<QuicConnection> connection;
  std::shared_ptr<QuicConnection> reset_connection;
  {
    std::lock_guard lock(mutex_);
    auto found = cids_.find(cid_key(version_cid.dcid, version_cid.dcidlen));
    if (found != cids_.end()) {
      connection = found->second;
    } else if (closed_) {
      return nullptr;
    } else if ((packet[0] & 0x80) == 0 && packet.size() >= kMinResetSize) {
      // Perhaps a stateless reset from a peer that forgot one of our connections: its last
      // bytes are the token the peer gave for the connection id we send to. The connection
      // ends here, whatever state its packet protection is in.
      auto reset = peer_reset_tokens_.find(
          cid_key(packet.data() + packet.size() - kResetTokenSize, kResetTokenSize));
      if (reset != peer_reset_tokens_.end()) reset_connection = reset->second;
    }
  }
  if (reset_connection) {
    reset_connection->reset_by_peer();
    return nullptr;
  }
  if (!connection) {
    if ((packet[0] & 0x80) == 0) {
      // A short header for a connection we do not know: we forgot it (a restart, or it
      // closed). Tell the peer at once rather than leave it to its idle time-out, unless the
      // packet may itself be a reset.
      if (packet.size() > kMaxResetSize) {
        send_stateless_reset(*socket, from, {version_cid.dcid, version_cid.dcidlen}, packet.size());
      } else if (packet.size() >= kMinResetSize) {
        notice_possible_reset(*socket, from);
      }
      return nullptr;
    }
    return admit(socket, from, packet);
  }
  return connection;
}

void QuicEndpoint::send_stateless_reset(UdpSocket& socket, const RawAddress& from,
                                        std::span<const uint8_t> dcid, std::size_t packet_size) {
  if (packet_size <= kMinResetSize || dcid.size() != kCidLength) return;
  {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    if (now - reset_window_start_ >= std::chrono::seconds(1)) {
      reset_window_start_ = now;
      resets_in_window_ = 0;
    }
    if (resets_in_window_ >= kMaxResetsPerSecond) return;
    if (!address_budget_locked(resets_by_address_, from, now)) return;
    ++resets_in_window_;
    ++stats_.stateless_resets_sent;
  }
  auto token = reset_tokens_.token_for(dcid);
  std::size_t size = std::min(packet_size - 1, kMaxResetSize);
  std::array<uint8_t, kMaxResetSize> random;
  crypto::random_bytes(random);
  std::array<uint8_t, kMaxResetSize> out;
  // The random part includes the first byte, whose top bits ngtcp2 sets.
  ngtcp2_ssize written = ngtcp2_pkt_write_stateless_reset(out.data(), out.size(), token.data(),
                                                          random.data(), size - kResetTokenSize);
  if (written <= 0) return;
  send_datagram(socket, from, {out.data(), static_cast<std::size_t>(written)});
}

void QuicEndpoint::notice_possible_reset(UdpSocket& socket, const RawAddress& from) {
  std::vector<std::shared_ptr<QuicConnection>> connections;
  {
    std::lock_guard lock(mutex_);
    // As rare as resets are: a flood of short packets costs a walk of the connections only a
    // few times a second per address, and some dozens a second in all.
    auto now = Clock::now();
    if (now - notice_window_start_ >= std::chrono::seconds(1)) {
      notice_window_start_ = now;
      notices_in_window_ = 0;
    }
    if (notices_in_window_ >= kMaxNoticesPerSecond) return;
    if (!address_budget_locked(notices_by_address_, from, now)) return;
    ++notices_in_window_;
    connections.assign(connections_.begin(), connections_.end());
  }
  for (const auto& connection : connections) connection->peer_may_have_forgotten(&socket, from);
}

bool QuicEndpoint::address_budget_locked(std::map<std::string, AddressBudget>& budgets,
                                         const RawAddress& from, Clock::time_point now) {
  auto key = budget_host_key(from);
  auto found = budgets.find(key);
  if (found == budgets.end()) {
    if (budgets.size() >= kMaxResetAddresses) {
      std::erase_if(budgets, [&](const auto& entry) {
        return now - entry.second.window_start >= std::chrono::seconds(1);
      });
      if (budgets.size() >= kMaxResetAddresses) return false;
    }
    found = budgets.emplace(key, AddressBudget{now, 0}).first;
  }
  auto& budget = found->second;
  if (now - budget.window_start >= std::chrono::seconds(1)) budget = AddressBudget{now, 0};
  if (budget.count >= kMaxResetsPerAddressPerSecond) return false;
  ++budget.count;
  return true;
}

// ---- a connection's datagrams ----

void QuicConnection::reset_by_peer() {
  asio::post(executor_, [self = shared_from_this()] {
    std::lock_guard lock(self->mutex);
    if (self->state_ != State::handshaking && self->state_ != State::established) return;
    // The peer sends nothing more: the connection drains (it sends nothing either), and its
    // streams fail now.
    self->reset_by_peer_ = true;
    self->enter_draining_locked();
  });
}

void QuicConnection::receive(const RawAddress& from, std::span<const uint8_t> packet) {
  std::lock_guard lock(mutex);
  if (state_ == State::closing) {
    // Answer the peer's retransmissions with our close, with a growing gap between answers.
    ++packets_while_closing_;
    if ((packets_while_closing_ & (packets_while_closing_ - 1)) == 0) send_packet(close_packet_);
    return;
  }
  if (state_ != State::handshaking && state_ != State::established) return;
  ngtcp2_path path = path_of(local_for_locked(from), from);
  ngtcp2_pkt_info info{};
  int rv = 0;
  {
    OpeningWith opening(packet_keys_);
    rv = ngtcp2_conn_read_pkt(conn_, &path, &info, packet.data(), packet.size(), timestamp());
  }
  apply_acks_locked();
  if (rv == 0) {
    peer_seems_gone_ = false;
    follow_path_locked();
    return;
  }
  if (rv == NGTCP2_ERR_DRAINING) {
    enter_draining_locked();
  } else if (rv == NGTCP2_ERR_DROP_CONN) {
    close_reason_ = CloseReason{CloseKind::transport_error, 0, "connection dropped"};
    terminate_locked();
  } else {
    fail_locked(rv);
  }
}

void QuicConnection::follow_path_locked() {
  const ngtcp2_path* current = ngtcp2_conn_get_path(conn_);
  if (current->remote.addrlen == 0 || same_address(remote_raw_, current->remote)) return;
  remote_raw_.length = std::min<socklen_t>(current->remote.addrlen, sizeof(remote_raw_.storage));
  std::memcpy(&remote_raw_.storage, current->remote.addr, remote_raw_.length);
  auto previous = remote_;
  remote_ = from_raw(remote_raw_.get(), remote_raw_.length).value_or(SocketAddress());
  base::log_debug("quic: the peer moved",
                  {{"from", previous.to_string()}, {"to", remote_.to_string()}});
}

void QuicConnection::deliver(const RawAddress& from, std::unique_ptr<uint8_t[]> bytes,
                             std::size_t size, std::size_t segment_size) {
  if (inbox_.push({from, std::move(bytes), size, segment_size})) {
    asio::post(executor_, [self = shared_from_this()] { self->process_inbox(); });
  }
}

void QuicConnection::process_inbox() {
  std::vector<Inbound> batch;
  while (inbox_.take(batch)) {
    for (auto& datagram : batch) {
      std::size_t segment = datagram.segment_size == 0 ? datagram.size : datagram.segment_size;
      for (std::size_t offset = 0; offset < datagram.size; offset += segment) {
        receive(datagram.from,
                {datagram.bytes.get() + offset, std::min(segment, datagram.size - offset)});
      }
      buffers_->put(std::move(datagram.bytes));
    }
    std::lock_guard lock(mutex);
    wake_readers_locked();
    refresh_peer_reset_tokens_locked();
    write_locked();
  }
}

void QuicConnection::peer_may_have_forgotten(const UdpSocket* socket, const RawAddress& from) {
  if (socket != socket_.get()) return;
  asio::post(executor_, [self = shared_from_this(), from] {
    std::lock_guard lock(self->mutex);
    if (self->state_ != State::established || self->peer_seems_gone_) return;
    if (!same_address(from, ngtcp2_conn_get_path(self->conn_)->remote)) return;
    // Where the peer gave a token for the connection id we send to, its resets are checked
    // against it (and one that does not match is someone else's).
    std::array<ngtcp2_cid_token, 8> active;
    if (ngtcp2_conn_get_num_active_dcid(self->conn_) > active.size()) return;
    std::size_t count = ngtcp2_conn_get_active_dcid(self->conn_, active.data());
    const ngtcp2_cid* current = ngtcp2_conn_get_dcid(self->conn_);
    for (std::size_t i = 0; i < count; ++i) {
      if (ngtcp2_cid_eq(&active[i].cid, current) && active[i].token_present) return;
    }
    self->peer_seems_gone_ = true;
    self->probes_since_peer_seemed_gone_ = 0;
  });
}

void QuicConnection::refresh_peer_reset_tokens_locked() {
  if (state_ != State::established) return;
  // Runs after every batch of datagrams: nothing is allocated unless the peer's connection ids
  // in use changed, which is rare (a migration, or the peer retiring ids).
  std::array<ngtcp2_cid_token, 8> active;
  if (ngtcp2_conn_get_num_active_dcid(conn_) > active.size()) return;
  std::size_t count = ngtcp2_conn_get_active_dcid(conn_, active.data());
  std::size_t present = 0;
  bool same = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (!active[i].token_present) continue;
    same = same && present < peer_reset_tokens_.size() &&
           std::memcmp(peer_reset_tokens_[present].data(), active[i].token, kResetTokenSize) == 0;
    ++present;
  }
  if (same && present == peer_reset_tokens_.size()) return;
  std::vector<std::string> old_keys;
  for (const auto& token : peer_reset_tokens_)
    old_keys.push_back(cid_key(token.data(), token.size()));
  std::vector<std::string> new_keys;
  peer_reset_tokens_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (!active[i].token_present) continue;
    ResetToken token;
    std::copy_n(active[i].token, kResetTokenSize, token.begin());
    peer_reset_tokens_.push_back(token);
    new_keys.push_back(cid_key(token.data(), token.size()));
  }
  if (auto endpoint = endpoint_.lock()) {
    endpoint->replace_peer_reset_tokens(shared_from_this(), old_keys, new_keys);
  }
}

void QuicConnection::schedule_write() {
  // Called with or without the mutex (and from the application's threads).
  if (write_scheduled_.exchange(true)) return;
  asio::post(executor_, [self = shared_from_this()] {
    self->write_scheduled_ = false;
    std::lock_guard lock(self->mutex);
    self->write_locked();
  });
}

void QuicConnection::send_packet(std::span<const uint8_t> packet) {
  if (packet.empty()) return;
  if (packet.size() + kRelayHeadroom > kDatagramBufferSize) {
    if (relay_ && relay_->carries(remote_raw_)) {
      relay_->send(remote_raw_, packet);
      return;
    }
    auto sent = socket_->send(remote_raw_, packet);
    if (!sent) base::log_debug("quic send failed", {{"error", sent.error()}});
    return;
  }
  // Behind the passes still waiting, so that a close never overtakes the data before it.
  OutgoingPass pass;
  pass.blocks.push_back(buffers_->get());
  uint8_t* at = pass.blocks.back().get() + kRelayHeadroom;
  std::memcpy(at, packet.data(), packet.size());
  pass.addresses.push_back(remote_raw_);
  pass.datagrams.push_back({at, packet.size(), 0});
  hand_to_sender(std::move(pass));
}

void QuicConnection::hand_to_sender(OutgoingPass pass) {
  // A pass of a datagram or two (an acknowledgement, a credit update: what a receiving
  // connection sends after each batch it reads) leaves from the strand when nothing waits before
  // it: waking another thread for it costs more than its send.
  std::size_t bytes = 0;
  for (const auto& datagram : pass.datagrams) bytes += datagram.size;
  bool small = pass.datagrams.size() <= kMaxPacketsSentInline && bytes <= kMaxBytesSentInline;
  if (!outbox_.push(std::move(pass))) return;
  if (small) {
    send_outbox();
  } else {
    asio::post(send_executor_, [self = shared_from_this()] { self->send_outbox(); });
  }
}

void QuicConnection::send_outbox() {
  std::vector<OutgoingPass> batch;
  for (;;) {
    {
      std::lock_guard protection(protection_mutex_);
      if (!outbox_.take(batch)) break;
      for (auto& pass : batch) apply_protection(pass.protection, &packet_keys_);
    }
    // Every pass that waited leaves in one go.
    send_view_.clear();
    relay_copies_.clear();
    for (auto& pass : batch) {
      if (relay_) judge_relay_routes(pass);
      for (const auto& datagram : pass.datagrams) {
        if (relay_ && relay_routes_[datagram.to].relayed) {
          add_relayed_send(datagram);
          continue;
        }
        send_view_.push_back({&pass.addresses[datagram.to], {datagram.bytes, datagram.size}});
      }
    }
    auto sent = socket_->send_all(send_view_);
    if (!sent) base::log_debug("quic send failed", {{"error", sent.error()}});
    for (auto& pass : batch) {
      for (auto& block : pass.blocks) buffers_->put(std::move(block));
    }
  }
}

void QuicConnection::judge_relay_routes(const OutgoingPass& pass) {
  relay_routes_.clear();
  for (const auto& address : pass.addresses) {
    RelayRoute route;
    route.relayed = relay_->carries(address);
    if (route.relayed) {
      route.peer = from_raw(address.get(), address.length).value_or(SocketAddress());
      route.channel = relay_->channel_for(route.peer);
    }
    relay_routes_.push_back(route);
  }
}

void QuicConnection::add_relayed_send(const Datagram& datagram) {
  const RelayRoute& route = relay_routes_[datagram.to];
  relay_->count_sent();
  if (route.channel) {
    // The header goes into the room the pass kept in front of the datagram: no copy.
    auto* head = const_cast<uint8_t*>(datagram.bytes) - kRelayHeadroom;
    stun::write_channel_header(head, *route.channel, datagram.size);
    send_view_.push_back({&relay_->server_raw(), {head, datagram.size + kRelayHeadroom}});
    return;
  }
  relay_copies_.push_back(relay_->send_indication(route.peer, {datagram.bytes, datagram.size}));
  send_view_.push_back({&relay_->server_raw(), relay_copies_.back()});
}

void QuicConnection::send_pass_locked() {
  if (pass_.empty()) {
    for (auto& block : pass_blocks_) buffers_->put(std::move(block));
    pass_blocks_.clear();
    pass_protection_.clear();
    pass_addresses_.clear();
  } else {
    OutgoingPass pass;
    std::size_t jobs = pass_protection_.size();
    pass.datagrams.swap(pass_);
    pass.addresses.swap(pass_addresses_);
    pass.blocks.swap(pass_blocks_);
    pass.protection.swap(pass_protection_);
    // The next pass is likely as long: its jobs are recorded without the vector growing.
    pass_protection_.reserve(jobs);
    hand_to_sender(std::move(pass));
  }
  pass_used_ = 0;
}

void QuicConnection::protect_waiting_locked() {
  std::lock_guard protection(protection_mutex_);
  outbox_.for_each(
      [this](OutgoingPass& pass) { apply_protection(pass.protection, &packet_keys_); });
  // The pass being packed: its packets are whole between ngtcp2's calls, and inside one (a key
  // dropped while it writes) all but the last, whose header protection is yet to come.
  std::vector<ProtectionJob> finished;
  for (auto& job : pass_protection_) {
    if (job.has_mask) finished.push_back(job);
  }
  std::erase_if(pass_protection_, [](const ProtectionJob& job) { return job.has_mask; });
  apply_protection(finished, &packet_keys_);
}

void QuicConnection::on_delete_aead_ctx(ngtcp2_conn* conn, ngtcp2_crypto_aead_ctx* aead_ctx,
                                        void* user_data) {
  // No pass may still need the key.
  auto* self = static_cast<QuicConnection*>(user_data);
  self->protect_waiting_locked();
  {
    std::lock_guard protection(self->protection_mutex_);
    self->packet_keys_.forget(*aead_ctx);
  }
  ngtcp2_crypto_delete_crypto_aead_ctx_cb(conn, aead_ctx, user_data);
}

void QuicConnection::on_delete_cipher_ctx(ngtcp2_conn* conn, ngtcp2_crypto_cipher_ctx* cipher_ctx,
                                          void* user_data) {
  static_cast<QuicConnection*>(user_data)->protect_waiting_locked();
  ngtcp2_crypto_delete_crypto_cipher_ctx_cb(conn, cipher_ctx, user_data);
}

uint8_t* QuicConnection::pass_room_locked(std::size_t size) {
  if (pass_blocks_.empty() || pass_used_ + size > kDatagramBufferSize) {
    pass_blocks_.push_back(buffers_->get());
    pass_used_ = 0;
  }
  return pass_blocks_.back().get() + pass_used_;
}

void QuicConnection::write_locked() {
  if (state_ != State::handshaking && state_ != State::established) return;
  apply_acks_locked();  // should ngtcp2 have acknowledged data outside a packet's read
  ngtcp2_tstamp now = timestamp();
  std::size_t payload = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
  // Handshake datagrams stay at the usual size even on loopback: ngtcp2 pads Initial packets to
  // the buffer, and pacing would then hold the next flight back for the large datagram's worth.
  if (state_ == State::handshaking) payload = std::min(payload, kHandshakePayloadSize);
  // A pass is a hand-off through the strand (and a wake-up of a thread), however few datagrams
  // it sends: ngtcp2's send quantum (one 64 KiB datagram on loopback, some 45 path-sized ones
  // elsewhere) costs that per 64 KiB. Passes carry bursts instead: 16 loopback datagrams, or
  // 256 KiB of path-sized ones (a few segmented sends). Pacing still holds: ngtcp2 spaces the
  // passes by what each sent.
  std::size_t packets_per_pass = payload >= kLoopbackPayloadSize
                                     ? kLoopbackBurst
                                     : std::max<std::size_t>(1, kPathBurstBytes / payload);
  std::size_t max_packets =
      std::max(packets_per_pass,
               std::min<std::size_t>(
                   ngtcp2_conn_get_send_quantum(conn_) / std::max<std::size_t>(payload, 1), 64));
  std::size_t packets = 0;
  std::uint64_t pass = ++write_pass_;
  bool more = false;
  take_app_work_locked();
  pass_.reserve(max_packets);
  // ngtcp2 stores the path of the packet it writes here (the remote address is unset before
  // each packet: a packet without one goes to the peer's address).
  ngtcp2_path_storage path;
  ngtcp2_path_storage_zero(&path);
  for (;;) {
    // The ready queue holds the stream while the packet is written: nothing else drops it.
    QuicStream* stream = nullptr;
    // One packet takes at most the rest of one chunk and the start of the next: more vectors
    // would only be walked again, by us and by ngtcp2, for every packet.
    std::array<ngtcp2_vec, 3> vectors;
    std::size_t vector_count = 0;
    std::uint64_t written_before = 0;  // what was written when the vectors were taken
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    for (auto it = ready_.begin(); it != ready_.end();) {
      QuicStream& candidate = **it;
      bool done = false;
      bool take = false;
      {
        std::lock_guard io(candidate.io);
        done = !candidate.has_unsent() || candidate.closed;
        if (!done && candidate.blocked_pass != pass) {
          take = true;
          bool complete = false;
          vector_count = candidate.unsent_vectors(vectors.data(), vectors.size(), complete);
          written_before = candidate.written;
          if (candidate.fin_requested && complete) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
        }
      }
      if (done) {
        // Let go with its io released: the queue may hold the last reference.
        candidate.queued = false;
        it = ready_.erase(it);
        continue;
      }
      if (take) {
        stream = &candidate;
        break;
      }
      ++it;
    }
    std::int64_t stream_id = stream ? stream->id_ : -1;
    ngtcp2_ssize stream_bytes = -1;
    ngtcp2_pkt_info info{};
    // With a relay, each datagram keeps room in front for the ChannelData header it may need.
    const std::size_t headroom = relay_ ? kRelayHeadroom : 0;
    uint8_t* room = pass_room_locked(payload + headroom) + headroom;
    ngtcp2_ssize written = 0;
    path.path.remote.addrlen = 0;
    {
      DeferredProtection deferred(pass_protection_);
      written = ngtcp2_conn_writev_stream(conn_, &path.path, &info, room, payload, &stream_bytes,
                                          flags, stream_id, vector_count ? vectors.data() : nullptr,
                                          vector_count, now);
    }
    if (written <= 0) {
      // No packet came of it: nothing of those bytes leaves, and the next packet goes there.
      auto start = reinterpret_cast<std::uintptr_t>(room);
      std::erase_if(pass_protection_, [&](const ProtectionJob& job) {
        auto at = reinterpret_cast<std::uintptr_t>(job.header);
        return at >= start && at < start + payload;
      });
    }
    if (stream && stream_bytes >= 0) {
      stream->sent += static_cast<std::uint64_t>(stream_bytes);
      // Nothing is written after the finish was asked for.
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && stream->sent == written_before) {
        stream->fin_sent = true;
      }
    }
    if (written < 0) {
      switch (written) {
        case NGTCP2_ERR_STREAM_DATA_BLOCKED:
          stream->blocked_pass = pass;  // flow control: try the others, and this one next time
          continue;
        case NGTCP2_ERR_STREAM_SHUT_WR:
        case NGTCP2_ERR_STREAM_NOT_FOUND: {
          std::lock_guard io(stream->io);
          if (!stream->reset_by_us) stream->stopped_by_peer = true;
          stream->send_closed = true;
          stream->waiters.notify_all();
          continue;
        }
        case NGTCP2_ERR_WRITE_MORE:
          if (stream) {
            std::lock_guard io(stream->io);
            stream->blocked_pass = stream->has_unsent() ? stream->blocked_pass : pass;
          }
          continue;
        default:
          send_pass_locked();
          fail_locked(static_cast<int>(written));
          return;
      }
    }
    if (written == 0) break;
    std::size_t to = address_index(pass_addresses_, path.path.remote.addrlen > 0
                                                        ? path.path.remote
                                                        : path_of(local_raw_, remote_raw_).remote);
    pass_.push_back({room, static_cast<std::size_t>(written), to});
    pass_used_ += static_cast<std::size_t>(written) + headroom;
    if (stream && stream->queued && ready_.size() > 1 && ready_.front().get() == stream) {
      // Round robin between streams, one packet at a time.
      auto front = std::move(ready_.front());
      ready_.pop_front();
      ready_.push_back(std::move(front));
    }
    if (++packets >= max_packets) {
      more = true;
      break;
    }
  }
  send_pass_locked();
  // Pacing spaces packets by the smoothed RTT, which before the first sample is ngtcp2's initial
  // 333 ms: the client's Finished would then wait some 20 ms behind its Initial on any path
  // that is not loopback. The few handshake packets go unpaced until the first sample.
  ngtcp2_conn_stat stat;
  ngtcp2_conn_get_conn_stat(conn_, &stat);
  if (stat.first_rtt_sample_ts != UINT64_MAX) ngtcp2_conn_update_pkt_tx_time(conn_, now);
  if (more) schedule_write();
  arm_timer_locked();
}

// ---- connection ids and paths ----

void QuicConnection::register_cid(const ngtcp2_cid& cid) {
  auto key = cid_key(cid.data, cid.datalen);
  cids_.push_back(key);
  if (auto endpoint = endpoint_.lock()) endpoint->register_cid(key, shared_from_this());
}

void QuicConnection::unregister_cid(const ngtcp2_cid& cid) {
  auto key = cid_key(cid.data, cid.datalen);
  std::erase(cids_, key);
  if (auto endpoint = endpoint_.lock()) endpoint->unregister_cid(key);
}

int QuicConnection::on_get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token,
                                             size_t length, void* user_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  cid->datalen = length;
  crypto::random_bytes({cid->data, length});
  auto endpoint = self->endpoint_.lock();
  if (!endpoint) return NGTCP2_ERR_CALLBACK_FAILURE;
  auto reset_token = endpoint->reset_tokens().token_for({cid->data, cid->datalen});
  std::copy(reset_token.begin(), reset_token.end(), token);
  self->register_cid(*cid);
  return 0;
}

int QuicConnection::on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data) {
  static_cast<QuicConnection*>(user_data)->unregister_cid(*cid);
  return 0;
}

int QuicConnection::on_path_validation(ngtcp2_conn*, uint32_t, const ngtcp2_path*,
                                       ngtcp2_path_validation_result result, void* user_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  // Whatever its outcome, the validation is over: a direct path may be tried again.
  self->direct_probe_open_ = false;
  if (result == NGTCP2_PATH_VALIDATION_RESULT_SUCCESS) self->follow_path_locked();
  return 0;
}

int QuicConnection::on_stateless_reset(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*,
                                       void* user_data) {
  static_cast<QuicConnection*>(user_data)->reset_by_peer_ = true;
  return 0;
}

}  // namespace varmello::net::detail::quic
