#pragma once
// The peer-to-peer endpoint: QUIC connections between nodes addressed by their Ed25519 public
// keys, each connection carrying one application protocol (ALPN) and any number of
// bidirectional streams. Both sides prove their key in the TLS handshake, so the peer's node id
// on a connection is authenticated; a dial checks that it equals the id that was dialled.
//
// Handles (Endpoint, Connection) are cheap to copy and share one underlying object. A connection
// stays open while any handle to it, or any of its streams, is held; when the last one goes, the
// connection delivers what it still has to send (within its idle time-out) and closes with code
// 0. Streams are move-only; dropping a SendStream finishes it, dropping a RecvStream tells the
// peer to stop sending.
//
// Implementations: QUIC over UDP (`Endpoint::bind`, net/endpoint_quic.cc) and an in-memory
// network for tests of the layers above (net/endpoint_memory.h). Every operation is an Asio
// coroutine and is safe to call from any thread of a multi-threaded io_context; waits honour
// cancellation, so `timer || op` works.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/address.h"
#include "net/node_id.h"

namespace varmello::net {

class Discovery;

namespace detail {
class EndpointImpl;
class ConnectionImpl;
class StreamImpl;
struct EndpointHold;
struct ConnectionHold;
struct SendHalf;
struct RecvHalf;
}  // namespace detail

// Relay servers. With a custom relay (a TURN server, net/relay_url.h) the endpoint keeps an
// allocation on it, publishes the relayed address with its own, and reaches peers' relayed
// addresses through it; a connection that started relayed moves to a direct path once one
// answers. The default servers are the platform operator's, which this endpoint does not reach.
enum class RelayMode { disabled, default_servers, custom };

struct RelayConfig {
  RelayMode mode = RelayMode::disabled;
  std::string url;  // the one relay of RelayMode::custom

  static RelayConfig none() { return {}; }
  static RelayConfig default_servers() { return {RelayMode::default_servers, {}}; }
  static RelayConfig custom(std::string url) { return {RelayMode::custom, std::move(url)}; }
  friend bool operator==(const RelayConfig&, const RelayConfig&) = default;
};

// The relay's long-term credential (a TURN username and password): settings kept as the other
// secrets are, never part of the relay's URL and never logged.
struct RelayCredentials {
  std::string username;
  std::string password;
};

enum class RelayState {
  none,         // no relay configured
  connecting,   // the allocation is being asked for
  connected,    // allocated: peers can reach us through it
  unreachable,  // the relay did not answer or refused us (`error` says which); direct paths work
};

struct RelayStatus {
  RelayState state = RelayState::none;
  std::string url;
  std::optional<SocketAddress> relayed_address;
  std::string error;
};

struct TransportConfig {
  // A connection that hears nothing from its peer for this long closes as timed out.
  std::chrono::milliseconds idle_timeout{30'000};
  // A quiet connection sends a ping this often, so a live peer never idles out; zero: never.
  std::chrono::milliseconds keep_alive_interval{5'000};
  // How many bidirectional streams the peer may have open towards us at once.
  std::uint64_t max_concurrent_bidi_streams = 256;
  // Bytes the peer may send ahead of our reading, per stream and per connection.
  std::uint64_t stream_receive_window = 8u << 20;
  std::uint64_t connection_receive_window = 32u << 20;
  // Bytes a stream buffers ahead of the peer's acknowledgements before write_all waits.
  std::size_t stream_send_buffer = 4u << 20;
};

// Bounds on what strangers can make an endpoint hold: incoming connections are accepted before
// anything proves who sent them.
struct IncomingLimits {
  // Incoming connections in handshake at once; a client's Initial beyond it is dropped (the
  // client retransmits it, and gets in once a handshake ends).
  std::size_t max_handshakes = 256;
  // Above this many incoming handshakes a client must first prove that it receives at its
  // address (a Retry round trip), which spoofed floods cannot.
  std::size_t retry_above_handshakes = 64;
  // Incoming connections at once, handshakes included; a client beyond it is refused at once.
  std::size_t max_connections = 1024;
  // An incoming handshake not complete by then is dropped.
  std::chrono::milliseconds handshake_timeout{5'000};
};

struct EndpointConfig {
  SecretKey secret_key = SecretKey::generate();
  // The application protocols that incoming connections may choose from.
  std::vector<std::string> alpns;
  // Local UDP addresses to bind; empty: every interface, on an ephemeral port (IPv6 and IPv4).
  std::vector<SocketAddress> bind_addresses;
  RelayConfig relay;
  RelayCredentials relay_credentials;
  TransportConfig transport;
  IncomingLimits incoming;
  // Address lookup for dials by bare node id (and publishing of our own address).
  std::vector<std::shared_ptr<Discovery>> discovery;
};

// Why a connection ended.
enum class CloseKind {
  closed_locally,   // this side called close() (or the endpoint closed); code/reason are ours
  closed_by_peer,   // the peer's application closed it with `code` and `reason`
  transport_error,  // a protocol or handshake failure on either side; `code` is QUIC's code
  timed_out,        // nothing heard from the peer within the idle time-out
};

struct CloseReason {
  CloseKind kind = CloseKind::closed_locally;
  std::uint64_t code = 0;
  std::string reason;

  // "closed by peer (code 7): bye", "timed out", ...
  std::string to_string() const;
  friend bool operator==(const CloseReason&, const CloseReason&) = default;
};
std::ostream& operator<<(std::ostream& out, const CloseReason& reason);

// One network path of a connection.
enum class PathKind { ip, relay, other };

struct PathInfo {
  std::uint64_t id = 0;
  PathKind kind = PathKind::ip;
  std::optional<SocketAddress> ip_address;  // PathKind::ip
  std::string relay_url;                    // PathKind::relay
  std::string description;                  // PathKind::other: what the transport is
  std::chrono::nanoseconds rtt{0};          // the smoothed round-trip estimate
  friend bool operator==(const PathInfo&, const PathInfo&) = default;
};

struct ConnectOptions {
  // The bound on the whole dial: address lookup, handshake and key check.
  std::chrono::milliseconds timeout{10'000};
};

// The sending half of a bidirectional stream. Move-only.
class SendStream {
 public:
  SendStream(SendStream&&) noexcept;
  SendStream& operator=(SendStream&&) noexcept;
  ~SendStream();

  std::uint64_t id() const;
  // Completes once every byte has been taken by the stream (buffered for sending); waits while
  // the peer's flow control and the send buffer are full. Fails when the peer stopped the
  // stream, the stream was reset or the connection closed.
  boost::asio::awaitable<base::Result<void>> write_all(std::span<const uint8_t> bytes);
  boost::asio::awaitable<base::Result<void>> write_all(std::string_view bytes);
  // Ends the sending side after what was written. Idempotent.
  base::Result<void> finish();
  // Abandons the sending side: unsent data is dropped and the peer's reads fail with `code`.
  void reset(std::uint64_t code);

  // Made by Connection::open_bi and accept_bi.
  explicit SendStream(std::unique_ptr<detail::SendHalf> half);

 private:
  std::unique_ptr<detail::SendHalf> half_;
};

// The receiving half of a bidirectional stream. Move-only.
class RecvStream {
 public:
  RecvStream(RecvStream&&) noexcept;
  RecvStream& operator=(RecvStream&&) noexcept;
  ~RecvStream();

  std::uint64_t id() const;
  // Up to bytes.size() bytes as soon as any are there; 0 once the peer finished and every byte
  // was read. Fails on a reset stream or a closed connection (bytes that arrived before the
  // close are still read first).
  boost::asio::awaitable<base::Result<std::size_t>> read_some(std::span<uint8_t> bytes);
  // Exactly bytes.size() bytes; an end of the stream before that is an error.
  boost::asio::awaitable<base::Result<void>> read_exact(std::span<uint8_t> bytes);
  // Everything up to the peer's finish; more than `max_bytes` is an error.
  boost::asio::awaitable<base::Result<std::string>> read_to_end(std::size_t max_bytes);
  // Tells the peer to stop sending (its writes fail with `code`).
  void stop(std::uint64_t code);

  explicit RecvStream(std::unique_ptr<detail::RecvHalf> half);

 private:
  std::unique_ptr<detail::RecvHalf> half_;
};

struct BiStream {
  SendStream send;
  RecvStream recv;
};

class Connection {
 public:
  // The peer's node id, proven in the handshake.
  NodeId remote_node_id() const;
  // The application protocol this connection speaks.
  std::string alpn() const;
  // The peer's address on the selected path.
  std::optional<SocketAddress> remote_address() const;

  // Opens a stream; waits while the peer's limit of concurrent streams is reached.
  boost::asio::awaitable<base::Result<BiStream>> open_bi();
  // The next stream the peer opened (once it sent on it); fails once the connection closed.
  boost::asio::awaitable<base::Result<BiStream>> accept_bi();

  // Closes at once with an application code and reason; unsent data is dropped. Idempotent.
  void close(std::uint64_t code, std::string_view reason);
  // None while open; why it ended once closed.
  std::optional<CloseReason> close_reason() const;
  // Waits for the connection to end.
  boost::asio::awaitable<CloseReason> closed();

  // The connection's network paths and which one carries the traffic.
  std::vector<PathInfo> paths() const;
  std::optional<std::uint64_t> selected_path_id() const;

  // Handles to one connection compare equal.
  friend bool operator==(const Connection& a, const Connection& b) { return a.hold_ == b.hold_; }

  explicit Connection(std::shared_ptr<detail::ConnectionHold> hold);
  const std::shared_ptr<detail::ConnectionImpl>& impl() const;

 private:
  std::shared_ptr<detail::ConnectionHold> hold_;
};

class Endpoint {
 public:
  // Binds a QUIC endpoint on UDP sockets; its network tasks run on the calling coroutine's
  // executor. Fails when a socket cannot be bound or the TLS credentials cannot be built.
  static boost::asio::awaitable<base::Result<Endpoint>> bind(EndpointConfig config);

  NodeId node_id() const;
  std::vector<std::string> alpns() const;
  RelayConfig relay() const;
  // Whether the relay is reached (and the relayed address it gave), or why not.
  RelayStatus relay_status() const;
  // Changes the relay while the endpoint runs (a new network mode, a new credential): a relay
  // named for the first time is asked for an allocation, another relay (or the same one with
  // another credential) replaces the allocation, none releases it. The address services are
  // given our address without the old relayed address at once, and with the new one once it is
  // granted. Connections running through the old allocation end (a relay no longer used hears
  // nothing more of them); the layers above dial again. The same relay and credential again
  // change nothing.
  void set_relay(RelayConfig relay, RelayCredentials credentials);
  // The local sockets as bound (ports filled in).
  std::vector<SocketAddress> bound_sockets() const;
  // Our dial address: node id, relay (when one is configured) and the direct addresses (the
  // interface addresses with the bound ports).
  EndpointAddress address() const;

  // Adds an address lookup service (mDNS, pkarr, DNS, static); it is asked to publish our
  // address at once.
  void add_discovery(std::shared_ptr<Discovery> discovery);
  std::vector<std::shared_ptr<Discovery>> discovery() const;
  // Replaces every address service at once (a change of network mode): services not held
  // before are asked to publish our address, those left out stop being asked and are dropped.
  // The endpoint also asks the egress gate for the mode again at once: in the local-only mode
  // it hears no datagram from an address outside the private networks, and a connection whose
  // peer is at such an address ends without a word to it.
  void replace_discovery(std::vector<std::shared_ptr<Discovery>> discovery);

  // Dials the peer at its direct addresses (all at once; the first handshake wins). Without
  // direct addresses the discovery services are asked for them first. The handshake checks that
  // the peer proves `address.node_id` and accepts `alpn`.
  boost::asio::awaitable<base::Result<Connection>> connect(EndpointAddress address,
                                                           std::string_view alpn,
                                                           ConnectOptions options = {});
  // Dials by node id alone, through the discovery services.
  boost::asio::awaitable<base::Result<Connection>> connect(const NodeId& node_id,
                                                           std::string_view alpn,
                                                           ConnectOptions options = {});
  // The next incoming connection whose handshake completed; fails once the endpoint closes.
  boost::asio::awaitable<base::Result<Connection>> accept();

  // Online: bound with at least one usable local address (a relay, when one is configured, is
  // reported by relay_status and is not waited for: direct paths work without it).
  bool is_online() const;
  // Waits until online or until `bound` passed; returns whether online.
  boost::asio::awaitable<bool> wait_online(std::chrono::milliseconds bound);

  // Graceful close: stops accepting, closes every connection (code 0, "endpoint closing"),
  // sends the close frames and waits for the network tasks to end. Idempotent.
  boost::asio::awaitable<void> close();
  bool is_closed() const;

  explicit Endpoint(std::shared_ptr<detail::EndpointHold> hold);
  const std::shared_ptr<detail::EndpointImpl>& impl() const;
  friend bool operator==(const Endpoint& a, const Endpoint& b) { return a.hold_ == b.hold_; }

 private:
  std::shared_ptr<detail::EndpointHold> hold_;
};

}  // namespace varmello::net
