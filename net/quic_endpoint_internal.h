#pragma once
// The QUIC endpoint behind `Endpoint`: its UDP sockets, the tables that route datagrams to
// connections (connection ids, the peers' reset tokens), the counts its incoming limits check,
// and the queue of incoming connections. Its sockets and tables are in net/endpoint_quic.cc,
// the receive loops and stateless resets in net/quic_datagrams.cc, admission in
// net/quic_handshake.cc. (The test hooks are in net/endpoint_quic_internal.h.)

#include <ngtcp2/ngtcp2.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/byte_queue_internal.h"
#include "net/endpoint.h"
#include "net/endpoint_internal.h"
#include "net/endpoint_quic_internal.h"
#include "net/inbound_filter_internal.h"
#include "net/quic_common_internal.h"
#include "net/quic_relay_internal.h"
#include "net/quic_tls_internal.h"
#include "net/stateless_reset_internal.h"
#include "net/udp_socket_internal.h"
#include "net/wait_internal.h"

namespace varmello::net::detail::quic {

class QuicConnection;

// The TLS verify callback of every session: hands the peer's certificate to its connection.
int verify_certificate(gnutls_session_t session);

class QuicEndpoint final : public EndpointImpl, public std::enable_shared_from_this<QuicEndpoint> {
 public:
  QuicEndpoint(asio::any_io_executor executor, EndpointConfig config,
               std::vector<std::shared_ptr<UdpSocket>> sockets,
               std::shared_ptr<TlsIdentity> identity);

  const asio::any_io_executor& executor() const { return executor_; }
  const TlsIdentity& identity() const { return *identity_; }
  const std::shared_ptr<DatagramBuffers>& buffers() const { return buffers_; }
  const std::shared_ptr<SpareBlocks>& spare_blocks() const { return spare_blocks_; }
  const TransportConfig& transport() const { return transport_; }
  const IncomingLimits& limits() const { return limits_; }
  const ResetTokens& reset_tokens() const { return reset_tokens_; }
  const std::shared_ptr<LiveObjects>& live() const { return live_; }

  QuicEndpointStats stats() const;
  void count_probe_timeout();
  // An incoming connection finished its handshake.
  void admitted(Admission held);

  // Starts the receive loops (and the relay's allocation).
  void start();
  // The relayed path, when a relay is configured.
  std::shared_ptr<RelayPath> relay_path() const;
  // One datagram outside a connection's write passes (a Retry, a refusal, a reset): through the
  // relay when `to` is reached through it.
  void send_datagram(UdpSocket& socket, const RawAddress& to, std::span<const uint8_t> bytes);

  // EndpointImpl
  NodeId node_id() const override { return node_id_; }
  std::vector<std::string> alpns() const override { return alpns_; }
  RelayConfig relay() const override;
  RelayStatus relay_status() const override;
  void set_relay(RelayConfig relay, RelayCredentials credentials) override;
  std::vector<SocketAddress> bound_sockets() const override;
  std::vector<SocketAddress> direct_addresses() const override;
  asio::awaitable<Result<std::shared_ptr<ConnectionImpl>>> connect_to(
      NodeId node_id, SocketAddress address, std::string alpn, Clock::time_point deadline,
      std::shared_ptr<DialAbort> abort) override;
  asio::awaitable<Result<std::shared_ptr<ConnectionImpl>>> accept() override;
  bool is_online() const override;
  asio::awaitable<bool> wait_online(std::chrono::milliseconds) override { co_return is_online(); }
  asio::awaitable<void> close() override;
  bool is_closed() const override;
  void release() override { shut_down(); }
  void network_mode_changed() override { recheck_network_mode(Recheck::now); }

  void vanish();
  // Test hook: the next segmented send of each socket fails as where the kernel refuses them.
  void refuse_segmentation();

  // Built outside the coroutine: g++ 12 mishandles the captures of a lambda made inside one.
  static std::function<void()> abandon_action(const std::shared_ptr<QuicConnection>& connection);

  // ---- called by connections (their mutex may be held) ----
  void register_cid(const std::string& key, const std::shared_ptr<QuicConnection>& connection);
  void unregister_cid(const std::string& key);
  void replace_peer_reset_tokens(const std::shared_ptr<QuicConnection>& connection,
                                 const std::vector<std::string>& old_tokens,
                                 const std::vector<std::string>& new_tokens);
  void forget(const std::shared_ptr<QuicConnection>& connection,
              const std::vector<std::string>& keys, Admission held);
  // A server connection finished its handshake.
  void deliver(const std::shared_ptr<QuicConnection>& connection);

 private:
  // Reads datagrams and hands each to its connection, whose own strand decrypts and handles it
  // while this loop reads the next.
  static asio::awaitable<void> receive_loop(std::shared_ptr<QuicEndpoint> self,
                                            std::shared_ptr<UdpSocket> socket);
  // Hands a received buffer (one datagram, or several the kernel coalesced) to the connections
  // its datagrams belong to; true when it took `buffer` along.
  bool route(const std::shared_ptr<UdpSocket>& socket, const ReceivedDatagram& datagram,
             std::unique_ptr<uint8_t[]>& buffer);
  // A buffer from the relay server: each datagram a peer sent through the relay is routed as if
  // it came from the peer's relayed address; true when it took `buffer` along.
  bool route_relayed(RelayPath& relay, const std::shared_ptr<UdpSocket>& socket,
                     ReceivedDatagram datagram, std::unique_ptr<uint8_t[]>& buffer);
  // The relay paths datagrams are routed by: the one in force, and the last few it replaced
  // (stopped), whose late answers still go to their own TURN client.
  struct RelayRouting {
    std::shared_ptr<RelayPath> current;
    std::vector<std::shared_ptr<RelayPath>> retired;
    // Whether `from` is the server of a replaced path.
    bool from_retired(const RawAddress& from) const;
  };
  // A buffer from the server of replaced paths: their TURN clients take the answers (their
  // releases'); what peers still send through them is dropped.
  static void absorb_retired(const RelayRouting& relays, const ReceivedDatagram& datagram,
                             std::span<const uint8_t> bytes);
  std::shared_ptr<const RelayRouting> relay_routing() const;
  // Publishes our address again once `path` has its relayed address, then asks for it.
  void start_relay_path(const std::shared_ptr<RelayPath>& path,
                        std::shared_ptr<RelayPath> predecessor);
  // The connections running through `relay` end: a relay no longer used hears nothing more
  // (`Farewell::none`), a replaced one carries their close frames first.
  enum class Farewell { none, close_frame };
  void end_connections_through(const std::shared_ptr<RelayPath>& relay, Farewell farewell);
  // The connection a datagram belongs to (a new one for a client's first Initial packet).
  std::shared_ptr<QuicConnection> dispatch(const std::shared_ptr<UdpSocket>& socket,
                                           const RawAddress& from, std::span<const uint8_t> packet);

  enum class Admit { accept, retry, drop, refuse };
  // Counts a new incoming handshake when there is room for it.
  Admit reserve_handshake(bool address_validated);
  void release_locked(Admission held);
  // A client's first Initial packet: a new connection, a Retry, a refusal or nothing.
  std::shared_ptr<QuicConnection> admit(const std::shared_ptr<UdpSocket>& socket,
                                        const RawAddress& from, std::span<const uint8_t> packet);
  template <class Change>
  void count(Change change) {
    std::lock_guard lock(mutex_);
    change(stats_);
  }
  void send_retry(UdpSocket& socket, const RawAddress& from, const ngtcp2_pkt_hd& header);
  void send_initial_close(UdpSocket& socket, const RawAddress& from, const ngtcp2_pkt_hd& header,
                          std::uint64_t code, std::string_view reason);
  void send_stateless_reset(UdpSocket& socket, const RawAddress& from,
                            std::span<const uint8_t> dcid, std::size_t packet_size);
  // A packet from `from` that can only be a stateless reset, for no connection we know: tells
  // the connections with that peer address.
  void notice_possible_reset(UdpSocket& socket, const RawAddress& from);
  struct AddressBudget {
    Clock::time_point window_start;
    std::size_t count = 0;
  };
  // Whether `from`'s host has room for one more in `budgets` now (a few a second per peer host:
  // an IPv4 address, an IPv6 /64, whatever the port), and takes it.
  bool address_budget_locked(std::map<std::string, AddressBudget>& budgets, const RawAddress& from,
                             Clock::time_point now);
  void shut_down();
  enum class Recheck { now, when_stale };
  // Asks the egress gate for the network mode (now, or when the answer in force is old); when
  // the local-only mode came into force, the connections it does not allow end.
  void recheck_network_mode(Recheck when);
  void end_connections_outside_mode();

  asio::any_io_executor executor_;
  NodeId node_id_;
  std::vector<std::string> alpns_;
  // The relay in force and its credential, and the paths that carry datagrams through relays.
  mutable std::mutex relay_mutex_;
  RelayConfig relay_;
  RelayCredentials relay_credentials_;
  std::shared_ptr<const RelayRouting> relay_routing_ = std::make_shared<RelayRouting>();
  TransportConfig transport_;
  IncomingLimits limits_;
  ResetTokens reset_tokens_;
  // Retry tokens need only outlive one round trip: a fresh secret per endpoint.
  std::array<uint8_t, 32> retry_secret_{};
  std::vector<std::shared_ptr<UdpSocket>> sockets_;
  std::shared_ptr<TlsIdentity> identity_;
  std::shared_ptr<DatagramBuffers> buffers_ = std::make_shared<DatagramBuffers>();
  std::shared_ptr<SpareBlocks> spare_blocks_ = std::make_shared<SpareBlocks>();
  // Shared with the connections, which may outlive the endpoint.
  std::shared_ptr<LiveObjects> live_ = std::make_shared<LiveObjects>();
  InboundFilter inbound_;
  std::atomic<std::uint64_t> datagrams_dropped_by_mode_{0};

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<QuicConnection>> cids_;
  // The reset tokens of the connection ids our connections send to, by token.
  std::map<std::string, std::shared_ptr<QuicConnection>> peer_reset_tokens_;
  std::set<std::shared_ptr<QuicConnection>> connections_;
  std::deque<std::shared_ptr<QuicConnection>> incoming_;
  WaitList accept_waiters_;
  WaitList loop_waiters_;
  int running_loops_ = 0;
  bool closed_ = false;
  std::size_t incoming_handshakes_ = 0;
  std::size_t incoming_established_ = 0;
  QuicEndpointStats stats_;
  Clock::time_point reset_window_start_{};
  std::size_t resets_in_window_ = 0;
  // Resets sent to each peer host, and possible resets from each looked into.
  std::map<std::string, AddressBudget> resets_by_address_;
  std::map<std::string, AddressBudget> notices_by_address_;
  Clock::time_point notice_window_start_{};
  std::size_t notices_in_window_ = 0;
};

}  // namespace varmello::net::detail::quic
