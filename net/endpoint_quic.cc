// The QUIC endpoint: ngtcp2 connections over UDP sockets driven by the io_context, TLS 1.3 by
// GnuTLS with Ed25519 certificates on both sides (net/quic_tls.cc).
//
// Threads: each connection's ngtcp2 state, TLS session and streams are guarded by the
// connection's mutex; the endpoint's mutex guards its tables (connection ids, connections,
// incoming queue). A connection may take the endpoint's mutex while holding its own, never the
// other way round. One receive loop per socket (on the socket's strand) reads datagrams and hands
// each to its connection; every connection runs on a strand of its own, where it decrypts what
// arrived, runs its timers and writes its datagrams, each write pass's datagrams in one system
// call. Application reads and writes copy their bytes outside the mutex.

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "base/log.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "net/byte_queue_internal.h"
#include "net/discovery.h"
#include "net/endpoint.h"
#include "net/endpoint_internal.h"
#include "net/endpoint_quic_internal.h"
#include "net/quic_tls_internal.h"
#include "net/stateless_reset_internal.h"
#include "net/udp_socket_internal.h"
#include "net/wait_internal.h"

namespace varmello::net {

namespace asio = boost::asio;
using base::Error;
using base::Result;

namespace detail {
namespace {

// Our connection ids are all this long, so that short-header packets can be routed by their
// first bytes.
constexpr std::size_t kCidLength = 18;
// Datagrams on loopback paths: the loopback interface carries 64 KiB, and fewer, larger
// packets cost far less per byte. Other paths use ngtcp2's default size with path MTU discovery.
constexpr std::size_t kLoopbackPayloadSize = 65000;
constexpr std::size_t kMaxPayloadSize = 65527;
constexpr std::size_t kHandshakePayloadSize = 1452;
// Ack-eliciting datagrams received before an acknowledgement is due, on loopback paths.
constexpr std::size_t kLoopbackAckThreshold = 4;
// Stream data callbacks between wake-ups of the readers within one batch of datagrams.
constexpr std::size_t kPacketsPerWake = 4;
// Datagrams per write pass on loopback paths.
constexpr std::size_t kLoopbackBurst = 16;
// Send buffer chunks never grow past their reserved size: ngtcp2 keeps pointers into them
// until the peer acknowledges the bytes.
constexpr std::size_t kChunkSize = BlockPool::kBlockSize;
// QUIC's transport error for TLS alerts is 0x100 + the alert.
constexpr std::uint64_t kCryptoErrorBase = 0x100;
constexpr std::uint64_t kAlertNoApplicationProtocol = 120;
// A Retry token is good for this long after it was issued.
constexpr auto kRetryTokenLifetime = std::chrono::seconds(10);
// Stateless resets: shorter than the packet that caused them (so that two endpoints that both
// forgot a connection cannot keep answering each other), and no more of them per second.
constexpr std::size_t kMinResetSize = 1 + NGTCP2_MIN_STATELESS_RESET_RANDLEN + kResetTokenSize;
constexpr std::size_t kMaxResetSize = 43;
constexpr std::size_t kMaxResetsPerSecond = 1000;
constexpr std::string_view kStatelessResetReason =
    "the peer no longer knows this connection (stateless reset)";

ngtcp2_tstamp timestamp() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

Clock::time_point time_point_of(ngtcp2_tstamp value) {
  if (value == UINT64_MAX) return Clock::time_point::max();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(value))));
}

std::string cid_key(const uint8_t* data, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(data), length);
}

ngtcp2_cid random_cid() {
  ngtcp2_cid cid;
  cid.datalen = kCidLength;
  crypto::random_bytes({cid.data, kCidLength});
  return cid;
}

std::string quic_error_text(int code) { return ngtcp2_strerror(code); }

class QuicEndpoint;
class QuicConnection;

// Which of the endpoint's counts of incoming connections a connection holds.
enum class Admission { none, handshake, established };

// Room for one datagram, and one byte more to tell an oversized one.
constexpr std::size_t kDatagramBufferSize = kMaxPayloadSize + 1;

// Items handed from any thread to one task that handles them in order: the first item after an
// idle spell asks the caller to start the task, which takes batches until none is left.
template <class Item>
class HandOff {
 public:
  // Queues `item`; true when the caller must start the task.
  bool push(Item item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    if (running_) return false;
    running_ = true;
    return true;
  }
  // Moves every waiting item into `batch` (cleared first); false when there was none, and the
  // task then ends.
  bool take(std::vector<Item>& batch) {
    batch.clear();
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
      running_ = false;
      return false;
    }
    batch.swap(items_);
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<Item> items_;
  bool running_ = false;
};

// Buffers for datagrams on their way between a connection's strand and a socket (received ones
// from the receive loop, sent ones to the sender), kept for reuse.
class DatagramBuffers {
 public:
  std::unique_ptr<uint8_t[]> get() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        auto buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
      }
    }
    return std::make_unique_for_overwrite<uint8_t[]>(kDatagramBufferSize);
  }
  void put(std::unique_ptr<uint8_t[]> buffer) {
    std::lock_guard lock(mutex_);
    if (free_.size() < kMaxKept) free_.push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t kMaxKept = 64;
  std::mutex mutex_;
  std::vector<std::unique_ptr<uint8_t[]>> free_;
};

class QuicStream final : public StreamImpl, public std::enable_shared_from_this<QuicStream> {
 public:
  QuicStream(std::shared_ptr<QuicConnection> connection, std::int64_t id)
      : connection_(std::move(connection)), id_(id) {}

  std::uint64_t id() const override { return static_cast<std::uint64_t>(id_); }
  asio::awaitable<Result<void>> write_all(std::span<const uint8_t> bytes) override;
  Result<void> finish() override;
  void reset(std::uint64_t code) override;
  asio::awaitable<Result<std::size_t>> read_some(std::span<uint8_t> bytes) override;
  asio::awaitable<Result<std::size_t>> read_fill(std::span<uint8_t> bytes) override;
  void stop(std::uint64_t code) override;
  // One read: any bytes there are, or (`whole`) as many as `bytes` holds, up to a quarter of the
  // receive window; 0 at the end of the stream.
  asio::awaitable<Result<std::size_t>> read_fill(std::span<uint8_t> bytes, bool whole);

  std::shared_ptr<QuicConnection> connection_;
  std::int64_t id_;

  // `io` guards what the application's reads and writes share with the connection's strand, so
  // that they never wait behind the connection's mutex while the strand decrypts or encrypts
  // under it. The strand takes `io` while holding the connection's mutex, never the other way
  // round; the application takes `io` alone. Fields marked "both" are written with both held,
  // so the strand may read them under the connection's mutex alone.
  std::mutex io;
  WaitList waiters;  // with `io`

  // ---- sending ----
  // Under io: [acked, written) is buffered in `chunks`, [acked, sent) is with ngtcp2.
  std::deque<std::vector<uint8_t>> chunks;
  std::uint64_t chunks_base = 0;  // stream offset of chunks.front()[0]
  std::uint64_t acked = 0;        // both
  std::uint64_t written = 0;
  bool fin_requested = false;
  bool send_closed = false;      // both: reset by us, or stopped by the peer
  bool reset_by_us = false;      // both
  bool stopped_by_peer = false;  // both: ngtcp2 reset it on the peer's STOP_SENDING
  // The connection's mutex alone.
  std::uint64_t sent = 0;
  bool fin_sent = false;
  bool queued = false;        // in the connection's ready queue
  bool wake_pending = false;  // in the connection's list of readers to wake
  std::uint64_t blocked_pass = 0;
  // The connection's `app_mutex_`: listed for the strand (data to send, or credit to give back).
  bool app_listed = false;

  // ---- receiving ----
  // Under io.
  ByteQueue received;
  std::uint64_t credit_owed = 0;            // read by the application, not yet given back to ngtcp2
  std::uint64_t credit_pending = 0;         // given back since the last write pass was asked for
  bool fin_received = false;                // both
  std::optional<std::uint64_t> reset_code;  // both
  bool read_stopped = false;                // both
  bool closed = false;                      // both: ngtcp2 closed the stream

  // With io held.
  bool has_unsent() const {
    return !send_closed && (sent < written || (fin_requested && !fin_sent));
  }
  bool all_acked() const {
    return send_closed || (acked == written && (!fin_requested || fin_sent));
  }

  // Fills `vectors` with the unsent bytes (io held); returns how many entries, and whether they
  // reach the end of what was written. The vectors stay valid after io is released: chunks are
  // only appended to (within their reserved size) until the strand drops acknowledged ones.
  std::size_t unsent_vectors(ngtcp2_vec* vectors, std::size_t capacity, bool& complete) const {
    std::size_t count = 0;
    std::uint64_t offset = chunks_base;
    for (const auto& chunk : chunks) {
      std::uint64_t end = offset + chunk.size();
      if (end > sent && count < capacity) {
        std::size_t skip = sent > offset ? static_cast<std::size_t>(sent - offset) : 0;
        vectors[count].base = const_cast<uint8_t*>(chunk.data()) + skip;
        vectors[count].len = chunk.size() - skip;
        ++count;
      }
      offset = end;
    }
    std::uint64_t covered = sent;
    for (std::size_t i = 0; i < count; ++i) covered += vectors[i].len;
    complete = covered == written;
    return count;
  }

  // io held.
  void on_acked(std::uint64_t end, BlockPool& pool) {
    acked = std::max(acked, end);
    while (!chunks.empty() && chunks_base + chunks.front().size() <= acked &&
           (chunks.size() > 1 || chunks_base + chunks.front().size() == written)) {
      chunks_base += chunks.front().size();
      pool.put(std::move(chunks.front()));
      chunks.pop_front();
    }
    waiters.notify_all();
  }

  std::size_t unread() const { return received.size(); }
  // Why writing is over (io held): nothing, or the error; a lost connection's error names its
  // close reason, which only the connection's mutex guards: `lost` then asks the caller to
  // build it with io released (QuicConnection::lost_error).
  std::optional<Error> write_error(bool& lost) const;
};

class QuicConnection final : public ConnectionImpl,
                             public std::enable_shared_from_this<QuicConnection> {
 public:
  enum class Role { client, server };
  enum class State { handshaking, established, closing, draining, closed };

  QuicConnection(Role role, std::shared_ptr<QuicEndpoint> endpoint,
                 std::shared_ptr<UdpSocket> socket, RawAddress remote);
  ~QuicConnection() override;

  // The dialling side: sends the first Initial packet.
  static Result<std::shared_ptr<QuicConnection>> dial(std::shared_ptr<QuicEndpoint> endpoint,
                                                      std::shared_ptr<UdpSocket> socket,
                                                      const SocketAddress& remote, NodeId expected,
                                                      std::string alpn, Clock::time_point deadline);
  // The accepting side, from a client's first Initial packet.
  // `original_dcid` is set when the Initial carried our Retry token: the client's address is
  // then proven, and the connection id it first chose is the one the Retry token names.
  static Result<std::shared_ptr<QuicConnection>> accept(std::shared_ptr<QuicEndpoint> endpoint,
                                                        std::shared_ptr<UdpSocket> socket,
                                                        const RawAddress& remote,
                                                        const ngtcp2_pkt_hd& header,
                                                        const ngtcp2_cid* original_dcid);

  // A datagram from the receive loop: queued, and handled on the connection's strand.
  void deliver(const RawAddress& from, std::unique_ptr<uint8_t[]> bytes, std::size_t size);
  // Waits for the handshake of a dial; an error once it failed, timed out or was abandoned.
  asio::awaitable<Result<void>> wait_handshake(Clock::time_point deadline);
  // A dial that lost or was cancelled: closes it if it is not established.
  void abandon();
  // The dial's deadline passed before the handshake completed: fails the dial as timed out.
  void dial_timed_out();
  // Endpoint shutdown: close (locally, with `reason`) and drop at once.
  void shut_down(std::string_view reason);

  // ConnectionImpl
  NodeId remote_node_id() const override;
  std::string alpn() const override;
  std::optional<SocketAddress> remote_address() const override;
  asio::awaitable<Result<std::shared_ptr<StreamImpl>>> open_bi() override;
  asio::awaitable<Result<std::shared_ptr<StreamImpl>>> accept_bi() override;
  void close(std::uint64_t code, std::string_view reason) override;
  std::optional<CloseReason> close_reason() const override;
  asio::awaitable<CloseReason> closed() override;
  std::vector<PathInfo> paths() const override;
  std::optional<std::uint64_t> selected_path_id() const override;
  void release() override;

  // For streams and the TLS verify callback (mutex held).
  std::mutex mutex;
  void schedule_write();
  void queue_stream(QuicStream& stream);
  // From the application, with the stream's io held: `bytes` were read; their credit goes back
  // to the peer from the strand.
  void consumed(QuicStream& stream, std::size_t bytes);
  // From the application: the stream has work for the strand (data to send when `send`, or
  // credit to give back); `send` also asks for a write pass.
  void list_for_strand(QuicStream& stream, bool send);
  // Gives `bytes` of credit back to the peer (mutex held).
  void give_credit_locked(QuicStream& stream, std::uint64_t bytes);
  // The error of an operation on a connection that is no longer open (takes the mutex).
  Error lost_error() const;
  std::uint64_t receive_window() const { return transport_.stream_receive_window; }
  // Whether the bytes received and not yet read, over all streams, hold half the connection's
  // window: readers waiting for whole buffers then take what they have, or the peer could run
  // out of connection credit with every reader still short of its buffer.
  bool crowded() const {
    return unread_bytes_.load(std::memory_order_relaxed) >=
           transport_.connection_receive_window / 2;
  }
  // Received bytes that no reader will take (a stopped stream's).
  void forget_unread(std::size_t bytes) {
    unread_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
  }
  int verify_peer(gnutls_session_t session);
  ngtcp2_conn* conn() const { return conn_; }
  bool open_for_streams() const { return state_ == State::established; }
  std::uint64_t stream_send_buffer() const;
  BlockPool& pool() { return pool_; }

 private:
  static ngtcp2_callbacks callbacks(Role role);
  // Built outside the coroutine: g++ 12 mishandles the captures of a lambda made inside one.
  static std::function<void(boost::system::error_code)> dial_deadline_action(
      const std::shared_ptr<QuicConnection>& connection);
  Result<void> init_tls(const std::vector<std::string>& alpns);
  void receive(const RawAddress& from, std::span<const uint8_t> packet);
  // Handles the queued datagrams, then sends what they called for.
  void process_inbox();
  void write_locked();
  // Takes what the application left for the strand: streams with data to send join the ready
  // queue, read bytes' credit goes back to ngtcp2.
  void take_app_work_locked();
  void send_packet(std::span<const uint8_t> packet);
  // Takes the peer's address from the path ngtcp2 uses now (after a NAT rebinding or a
  // migration it has validated).
  void follow_path_locked();
  // The datagrams of a write pass leave together at its end, in one system call: handing them
  // to another thread cost more in wake-ups and cache misses than the calls themselves.
  struct Datagram {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t size = 0;
    RawAddress to;  // the remote end of the path ngtcp2 wrote the packet for
  };
  void send_pass_locked();
  void arm_timer_locked();
  void on_timer(std::uint64_t generation);
  void close_locked(ngtcp2_connection_close_error& error, CloseReason reason);
  void fail_locked(int code);
  void enter_draining_locked();
  void terminate_locked();
  void wake_all_locked();
  // Readers are woken every few datagrams and after each batch rather than for every one: a
  // wake-up is a hand-off to another thread, paid on the receive path.
  void wake_reader_later(QuicStream& stream);
  void wake_readers_locked();
  Error handshake_failure_locked(const ngtcp2_connection_close_error& error) const;
  bool has_unacked_locked() const;
  void start_linger_locked(bool at_once);
  void register_cid(const ngtcp2_cid& cid);
  void unregister_cid(const ngtcp2_cid& cid);
  // Tells the endpoint the reset tokens of the peer's connection ids we use: a stateless reset
  // carries none of our connection ids, only the token, which routes it here.
  void refresh_peer_reset_tokens_locked();

  // ngtcp2 callbacks (user_data is the connection).
  static int on_handshake_completed(ngtcp2_conn*, void* user_data);
  static int on_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t stream_id, uint64_t,
                                 const uint8_t* data, size_t length, void* user_data,
                                 void* stream_data);
  static int on_acked_stream_data(ngtcp2_conn*, int64_t, uint64_t offset, uint64_t length, void*,
                                  void* stream_data);
  static int on_stream_open(ngtcp2_conn*, int64_t stream_id, void* user_data);
  static int on_stream_close(ngtcp2_conn*, uint32_t flags, int64_t stream_id, uint64_t code,
                             void* user_data, void* stream_data);
  static int on_stream_reset(ngtcp2_conn*, int64_t, uint64_t, uint64_t code, void*,
                             void* stream_data);
  static int on_extend_max_streams(ngtcp2_conn*, uint64_t, void* user_data);
  static int on_extend_max_stream_data(ngtcp2_conn*, int64_t, uint64_t, void* user_data, void*);
  static void on_rand(uint8_t* destination, size_t length, const ngtcp2_rand_ctx*);
  static int on_get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t length,
                                      void* user_data);
  static int on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data);
  static int on_path_validation(ngtcp2_conn*, uint32_t, const ngtcp2_path*,
                                ngtcp2_path_validation_result result, void* user_data);
  static int on_stateless_reset(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* user_data);
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref);

  Role role_;
  std::weak_ptr<QuicEndpoint> endpoint_;
  std::shared_ptr<UdpSocket> socket_;
  asio::any_io_executor executor_;
  RawAddress local_raw_;
  RawAddress remote_raw_;
  SocketAddress remote_;
  TransportConfig transport_;
  ngtcp2_conn* conn_ = nullptr;
  TlsSession tls_;
  ngtcp2_crypto_conn_ref conn_ref_{};

  // Written under the mutex; read by the application's stream operations without it.
  std::atomic<State> state_ = State::handshaking;
  std::optional<NodeId> expected_peer_;
  std::optional<NodeId> peer_;
  std::optional<NodeId> mismatched_peer_;
  std::string alpn_;
  std::optional<CloseReason> close_reason_;
  std::optional<Error> handshake_error_;
  std::vector<uint8_t> close_packet_;
  Clock::time_point close_deadline_;
  std::size_t packets_while_closing_ = 0;
  std::map<std::int64_t, std::shared_ptr<QuicStream>> streams_;
  std::deque<std::shared_ptr<QuicStream>> accept_queue_;
  std::deque<std::shared_ptr<QuicStream>> ready_;
  std::vector<std::string> cids_;
  WaitList waiters_;
  asio::steady_timer timer_;
  Clock::time_point timer_deadline_ = Clock::time_point::max();
  bool timer_armed_ = false;
  std::uint64_t timer_generation_ = 0;
  std::atomic<bool> write_scheduled_ = false;
  bool released_ = false;
  // After the last handle went and every byte was acknowledged, the connection lingers two
  // probe time-outs so that a final FIN is acknowledged too, then closes.
  Clock::time_point linger_deadline_ = Clock::time_point::max();
  std::uint64_t write_pass_ = 0;
  // Received datagrams waiting for the strand, in order.
  struct Inbound {
    RawAddress from;
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t size = 0;
  };
  std::shared_ptr<DatagramBuffers> buffers_;
  HandOff<Inbound> inbox_;
  std::vector<std::shared_ptr<QuicStream>> readers_to_wake_;
  std::size_t packets_since_wake_ = 0;
  // The datagrams of the current write pass, in order.
  std::vector<Datagram> pass_;
  std::vector<OutgoingDatagram> pass_view_;
  BlockPool pool_;
  // Streams with work for the strand from the application (data to send, credit to give
  // back), and the connection's credit read since a write pass was last asked for: guarded by
  // app_mutex_, which is taken last (never while taking another lock).
  std::mutex app_mutex_;
  std::vector<std::shared_ptr<QuicStream>> app_work_;
  std::atomic<std::uint64_t> unread_bytes_ = 0;  // received, not yet read (see crowded())
  std::uint64_t credit_pending_ = 0;
  bool reset_by_peer_ = false;                 // a stateless reset ended it
  std::vector<ResetToken> peer_reset_tokens_;  // the peer's, for the connection ids we use
  Admission admission_ = Admission::none;
};

class QuicEndpoint final : public EndpointImpl, public std::enable_shared_from_this<QuicEndpoint> {
 public:
  QuicEndpoint(asio::any_io_executor executor, EndpointConfig config,
               std::vector<std::shared_ptr<UdpSocket>> sockets,
               std::shared_ptr<TlsIdentity> identity)
      : executor_(std::move(executor)),
        node_id_(config.secret_key.public_key()),
        alpns_(std::move(config.alpns)),
        relay_(std::move(config.relay)),
        transport_(config.transport),
        limits_(config.incoming),
        reset_tokens_(config.secret_key),
        sockets_(std::move(sockets)),
        identity_(std::move(identity)) {
    crypto::random_bytes(retry_secret_);
  }

  const asio::any_io_executor& executor() const { return executor_; }
  const TlsIdentity& identity() const { return *identity_; }
  const std::shared_ptr<DatagramBuffers>& buffers() const { return buffers_; }
  const std::shared_ptr<SpareBlocks>& spare_blocks() const { return spare_blocks_; }
  const TransportConfig& transport() const { return transport_; }
  const IncomingLimits& limits() const { return limits_; }
  const ResetTokens& reset_tokens() const { return reset_tokens_; }

  QuicEndpointStats stats() const {
    std::lock_guard lock(mutex_);
    QuicEndpointStats stats = stats_;
    stats.incoming_handshakes = incoming_handshakes_;
    stats.incoming_connections = incoming_handshakes_ + incoming_established_;
    return stats;
  }
  void count_probe_timeout() {
    std::lock_guard lock(mutex_);
    ++stats_.probe_timeouts;
  }
  // An incoming connection finished its handshake.
  void admitted(Admission held) {
    std::lock_guard lock(mutex_);
    if (held != Admission::handshake) return;
    --incoming_handshakes_;
    ++incoming_established_;
  }

  void start() {
    for (auto& socket : sockets_) {
      ++running_loops_;
      asio::co_spawn(socket->strand(), receive_loop(shared_from_this(), socket), asio::detached);
    }
  }

  NodeId node_id() const override { return node_id_; }
  std::vector<std::string> alpns() const override { return alpns_; }
  RelayConfig relay() const override { return relay_; }

  std::vector<SocketAddress> bound_sockets() const override {
    std::vector<SocketAddress> addresses;
    for (const auto& socket : sockets_) addresses.push_back(socket->local_address());
    return addresses;
  }

  std::vector<SocketAddress> direct_addresses() const override {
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
    if (addresses.empty()) return loopback;
    return addresses;
  }

  asio::awaitable<Result<std::shared_ptr<ConnectionImpl>>> connect_to(
      NodeId node_id, SocketAddress address, std::string alpn, Clock::time_point deadline,
      std::shared_ptr<DialAbort> abort) override {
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
    auto connection =
        QuicConnection::dial(self, socket, address, node_id, std::move(alpn), deadline);
    if (!connection) co_return connection.error();
    abort->on_abort(abandon_action(*connection));
    auto handshake = co_await (*connection)->wait_handshake(deadline);
    if (!handshake) co_return handshake.error();
    co_return std::shared_ptr<ConnectionImpl>(*connection);
  }

  // Built outside the coroutine: g++ 12 mishandles the captures of a lambda made inside one.
  static std::function<void()> abandon_action(const std::shared_ptr<QuicConnection>& connection);

  asio::awaitable<Result<std::shared_ptr<ConnectionImpl>>> accept() override {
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

  bool is_online() const override {
    std::lock_guard lock(mutex_);
    return !closed_ && !sockets_.empty();
  }

  asio::awaitable<bool> wait_online(std::chrono::milliseconds) override { co_return is_online(); }

  asio::awaitable<void> close() override {
    auto self = shared_from_this();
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

  bool is_closed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  void release() override { shut_down(); }

  void vanish() {
    for (auto& socket : sockets_) socket->mute();
  }

  // ---- called by connections (their mutex may be held) ----
  void register_cid(const std::string& key, const std::shared_ptr<QuicConnection>& connection) {
    std::lock_guard lock(mutex_);
    cids_[key] = connection;
    connections_.insert(connection);
  }

  void unregister_cid(const std::string& key) {
    std::lock_guard lock(mutex_);
    cids_.erase(key);
  }

  void replace_peer_reset_tokens(const std::shared_ptr<QuicConnection>& connection,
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

  void forget(const std::shared_ptr<QuicConnection>& connection,
              const std::vector<std::string>& keys, Admission held) {
    std::lock_guard lock(mutex_);
    release_locked(held);
    for (const auto& key : keys) {
      auto found = cids_.find(key);
      if (found != cids_.end() && found->second == connection) cids_.erase(found);
    }
    connections_.erase(connection);
  }

  // A server connection finished its handshake.
  void deliver(const std::shared_ptr<QuicConnection>& connection) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    incoming_.push_back(connection);
    accept_waiters_.notify_all();
  }

 private:
  // Reads datagrams and hands each to its connection, whose own strand decrypts and handles it
  // while this loop reads the next.
  static asio::awaitable<void> receive_loop(std::shared_ptr<QuicEndpoint> self,
                                            std::shared_ptr<UdpSocket> socket) {
    auto buffer = self->buffers_->get();
    while (co_await socket->wait_readable()) {
      for (int count = 0; count < 512; ++count) {
        auto received = socket->try_receive({buffer.get(), kDatagramBufferSize});
        if (!received) {
          base::log_debug("quic receive failed", {{"error", received.error()}});
          break;
        }
        if (!*received) break;
        if ((*received)->size == 0) continue;
        auto connection =
            self->dispatch(socket, (*received)->from, {buffer.get(), (*received)->size});
        if (connection) {
          connection->deliver((*received)->from, std::move(buffer), (*received)->size);
          buffer = self->buffers_->get();
        }
      }
    }
    std::lock_guard lock(self->mutex_);
    --self->running_loops_;
    self->loop_waiters_.notify_all();
  }

  // The connection a datagram belongs to (a new one for a client's first Initial packet).
  std::shared_ptr<QuicConnection> dispatch(const std::shared_ptr<UdpSocket>& socket,
                                           const RawAddress& from,
                                           std::span<const uint8_t> packet) {
    ngtcp2_version_cid version_cid;
    int rv = ngtcp2_pkt_decode_version_cid(&version_cid, packet.data(), packet.size(), kCidLength);
    if (rv != 0) return nullptr;  // version negotiation is not offered: QUIC v1 only
    std::shared_ptr<QuicConnection> connection;
    {
      std::lock_guard lock(mutex_);
      auto found = cids_.find(cid_key(version_cid.dcid, version_cid.dcidlen));
      if (found != cids_.end()) {
        connection = found->second;
      } else if (closed_) {
        return nullptr;
      } else if ((packet[0] & 0x80) == 0 && packet.size() >= kMinResetSize) {
        // Perhaps a stateless reset from a peer that forgot one of our connections.
        auto reset = peer_reset_tokens_.find(
            cid_key(packet.data() + packet.size() - kResetTokenSize, kResetTokenSize));
        if (reset != peer_reset_tokens_.end()) return reset->second;
      }
    }
    if (!connection) {
      if ((packet[0] & 0x80) == 0) {
        // A short header for a connection we do not know: we forgot it (a restart, or it
        // closed). Tell the peer at once rather than leave it to its idle time-out.
        send_stateless_reset(*socket, from, {version_cid.dcid, version_cid.dcidlen}, packet.size());
        return nullptr;
      }
      return admit(socket, from, packet);
    }
    return connection;
  }

  enum class Admit { accept, retry, drop, refuse };

  // Counts a new incoming handshake when there is room for it.
  Admit reserve_handshake(bool address_validated) {
    std::lock_guard lock(mutex_);
    if (closed_) return Admit::drop;
    if (incoming_handshakes_ + incoming_established_ >= limits_.max_connections) {
      return Admit::refuse;
    }
    if (incoming_handshakes_ >= limits_.max_handshakes) return Admit::drop;
    if (!address_validated && incoming_handshakes_ >= limits_.retry_above_handshakes) {
      return Admit::retry;
    }
    ++incoming_handshakes_;
    return Admit::accept;
  }

  void release_locked(Admission held) {
    if (held == Admission::handshake) --incoming_handshakes_;
    if (held == Admission::established) --incoming_established_;
  }

  // A client's first Initial packet: a new connection, a Retry, a refusal or nothing.
  std::shared_ptr<QuicConnection> admit(const std::shared_ptr<UdpSocket>& socket,
                                        const RawAddress& from, std::span<const uint8_t> packet) {
    ngtcp2_pkt_hd header;
    if (ngtcp2_accept(&header, packet.data(), packet.size()) != 0) return nullptr;
    if (header.type != NGTCP2_PKT_INITIAL) return nullptr;  // 0-RTT is not offered
    std::optional<ngtcp2_cid> original_dcid;
    if (header.token.len > 0 && header.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
      ngtcp2_cid odcid;
      int rv = ngtcp2_crypto_verify_retry_token(
          &odcid, header.token.base, header.token.len, retry_secret_.data(), retry_secret_.size(),
          header.version, from.get(), from.length, &header.dcid,
          static_cast<ngtcp2_duration>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(kRetryTokenLifetime).count()),
          timestamp());
      if (rv != 0) {
        send_initial_close(*socket, from, header, NGTCP2_INVALID_TOKEN, "invalid token");
        return nullptr;
      }
      original_dcid = odcid;
    }
    switch (reserve_handshake(original_dcid.has_value())) {
      case Admit::accept:
        break;
      case Admit::retry:
        send_retry(*socket, from, header);
        return nullptr;
      case Admit::refuse:
        send_initial_close(*socket, from, header, NGTCP2_CONNECTION_REFUSED,
                           "too many connections");
        return nullptr;
      case Admit::drop:
        count([](QuicEndpointStats& stats) { ++stats.handshakes_dropped; });
        return nullptr;
    }
    auto accepted = QuicConnection::accept(shared_from_this(), socket, from, header,
                                           original_dcid ? &*original_dcid : nullptr);
    if (!accepted) {
      {
        std::lock_guard lock(mutex_);
        release_locked(Admission::handshake);
      }
      base::log_debug("quic: refused an incoming connection", {{"error", accepted.error()}});
      return nullptr;
    }
    return std::move(*accepted);
  }

  template <class Change>
  void count(Change change) {
    std::lock_guard lock(mutex_);
    change(stats_);
  }

  void send_retry(UdpSocket& socket, const RawAddress& from, const ngtcp2_pkt_hd& header) {
    ngtcp2_cid retry_scid = random_cid();
    std::array<uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
    ngtcp2_ssize token_size = ngtcp2_crypto_generate_retry_token(
        token.data(), retry_secret_.data(), retry_secret_.size(), header.version, from.get(),
        from.length, &retry_scid, &header.dcid, timestamp());
    if (token_size < 0) return;
    std::array<uint8_t, kHandshakePayloadSize> out;
    ngtcp2_ssize size =
        ngtcp2_crypto_write_retry(out.data(), out.size(), header.version, &header.scid, &retry_scid,
                                  &header.dcid, token.data(), static_cast<std::size_t>(token_size));
    if (size <= 0) return;
    (void)socket.send(from, {out.data(), static_cast<std::size_t>(size)});
    count([](QuicEndpointStats& stats) { ++stats.retries_sent; });
  }

  void send_initial_close(UdpSocket& socket, const RawAddress& from, const ngtcp2_pkt_hd& header,
                          std::uint64_t code, std::string_view reason) {
    std::array<uint8_t, kHandshakePayloadSize> out;
    ngtcp2_ssize size = ngtcp2_crypto_write_connection_close(
        out.data(), out.size(), header.version, &header.scid, &header.dcid, code,
        reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
    if (size <= 0) return;
    (void)socket.send(from, {out.data(), static_cast<std::size_t>(size)});
    if (code == NGTCP2_CONNECTION_REFUSED) {
      count([](QuicEndpointStats& stats) { ++stats.connections_refused; });
    }
  }

  void send_stateless_reset(UdpSocket& socket, const RawAddress& from,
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
      ++resets_in_window_;
      ++stats_.stateless_resets_sent;
    }
    auto token = reset_tokens_.token_for(dcid);
    std::size_t size = std::min(packet_size - 1, kMaxResetSize);
    std::array<uint8_t, kMaxResetSize> random;
    crypto::random_bytes(random);
    std::array<uint8_t, kMaxResetSize> out;
    ngtcp2_ssize written = ngtcp2_pkt_write_stateless_reset(
        out.data(), size, token.data(), random.data(), size - 1 - kResetTokenSize);
    if (written <= 0) return;
    (void)socket.send(from, {out.data(), static_cast<std::size_t>(written)});
  }

  void shut_down() {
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
    for (auto& socket : sockets_) socket->close();
  }

  asio::any_io_executor executor_;
  NodeId node_id_;
  std::vector<std::string> alpns_;
  RelayConfig relay_;
  TransportConfig transport_;
  IncomingLimits limits_;
  ResetTokens reset_tokens_;
  // Retry tokens need only outlive one round trip: a fresh secret per endpoint.
  std::array<uint8_t, 32> retry_secret_{};
  std::vector<std::shared_ptr<UdpSocket>> sockets_;
  std::shared_ptr<TlsIdentity> identity_;
  std::shared_ptr<DatagramBuffers> buffers_ = std::make_shared<DatagramBuffers>();
  std::shared_ptr<SpareBlocks> spare_blocks_ = std::make_shared<SpareBlocks>();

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
};

std::function<void()> QuicEndpoint::abandon_action(
    const std::shared_ptr<QuicConnection>& connection) {
  std::weak_ptr<QuicConnection> weak = connection;
  return [weak] {
    if (auto dialled = weak.lock()) dialled->abandon();
  };
}

// ---- TLS verification ----

int verify_certificate(gnutls_session_t session) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  return static_cast<QuicConnection*>(ref->user_data)->verify_peer(session);
}

// ---- connection ----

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
      pool_(endpoint->spare_blocks()) {
  local_raw_ = to_raw(socket_->local_address(), socket_->family());
  conn_ref_.get_conn = &QuicConnection::get_conn;
  conn_ref_.user_data = this;
}

QuicConnection::~QuicConnection() {
  if (conn_) ngtcp2_conn_del(conn_);
}

ngtcp2_conn* QuicConnection::get_conn(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<QuicConnection*>(ref->user_data)->conn_;
}

ngtcp2_callbacks QuicConnection::callbacks(Role role) {
  ngtcp2_callbacks callbacks{};
  if (role == Role::client) {
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
  } else {
    callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  }
  callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
  callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
  callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
  callbacks.update_key = ngtcp2_crypto_update_key_cb;
  callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  callbacks.handshake_completed = &QuicConnection::on_handshake_completed;
  callbacks.recv_stream_data = &QuicConnection::on_recv_stream_data;
  callbacks.acked_stream_data_offset = &QuicConnection::on_acked_stream_data;
  callbacks.stream_open = &QuicConnection::on_stream_open;
  callbacks.stream_close = &QuicConnection::on_stream_close;
  callbacks.stream_reset = &QuicConnection::on_stream_reset;
  callbacks.extend_max_local_streams_bidi = &QuicConnection::on_extend_max_streams;
  callbacks.extend_max_stream_data = &QuicConnection::on_extend_max_stream_data;
  callbacks.rand = &QuicConnection::on_rand;
  callbacks.get_new_connection_id = &QuicConnection::on_get_new_connection_id;
  callbacks.remove_connection_id = &QuicConnection::on_remove_connection_id;
  callbacks.path_validation = &QuicConnection::on_path_validation;
  callbacks.recv_stateless_reset = &QuicConnection::on_stateless_reset;
  return callbacks;
}

namespace {

// ngtcp2's own trace on stderr, for debugging the transport: VARMELLO_QUIC_TRACE=1.
void trace_printf(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "%lld ", static_cast<long long>(timestamp() / 1000));
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

void fill_settings(ngtcp2_settings& settings, const TransportConfig& transport,
                   const SocketAddress& remote, ngtcp2_duration handshake_timeout) {
  ngtcp2_settings_default(&settings);
  settings.initial_ts = timestamp();
  settings.cc_algo = NGTCP2_CC_ALGO_CUBIC;
  settings.handshake_timeout = handshake_timeout;
  if (std::getenv("VARMELLO_QUIC_TRACE")) settings.log_printf = &trace_printf;
  if (remote.is_loopback()) {
    settings.no_tx_udp_payload_size_shaping = 1;
    settings.max_tx_udp_payload_size = kLoopbackPayloadSize;
    settings.no_pmtud = 1;
    // Datagrams of 64 KiB: an acknowledgement every four (256 KiB) rather than every two
    // halves the acknowledgements both ends handle without slowing loss detection.
    settings.ack_thresh = kLoopbackAckThreshold;
  }
  (void)transport;
}

void fill_params(ngtcp2_transport_params& params, const TransportConfig& transport) {
  ngtcp2_transport_params_default(&params);
  params.initial_max_streams_bidi = transport.max_concurrent_bidi_streams;
  params.initial_max_streams_uni = 0;
  params.initial_max_stream_data_bidi_local = transport.stream_receive_window;
  params.initial_max_stream_data_bidi_remote = transport.stream_receive_window;
  params.initial_max_stream_data_uni = 0;
  params.initial_max_data = transport.connection_receive_window;
  params.max_idle_timeout = static_cast<ngtcp2_duration>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(transport.idle_timeout).count());
  params.max_udp_payload_size = kMaxPayloadSize;
}

RawAddress destination(const ngtcp2_path_storage& path) {
  RawAddress address;
  address.length = std::min<socklen_t>(path.path.remote.addrlen, sizeof(address.storage));
  std::memcpy(&address.storage, path.path.remote.addr, address.length);
  return address;
}

bool same_address(const RawAddress& address, const ngtcp2_addr& other) {
  return address.length == other.addrlen &&
         std::memcmp(address.get(), other.addr, address.length) == 0;
}

ngtcp2_path path_of(const RawAddress& local, const RawAddress& remote) {
  ngtcp2_path path{};
  path.local.addr = const_cast<sockaddr*>(local.get());
  path.local.addrlen = local.length;
  path.remote.addr = const_cast<sockaddr*>(remote.get());
  path.remote.addrlen = remote.length;
  return path;
}

}  // namespace

Result<void> QuicConnection::init_tls(const std::vector<std::string>& alpns) {
  auto endpoint = endpoint_.lock();
  if (!endpoint) return Error::io("the endpoint is closed");
  auto session = make_tls_session(role_ == Role::client ? TlsRole::client : TlsRole::server,
                                  endpoint->identity(), alpns, &conn_ref_);
  if (!session) return session.error();
  tls_ = std::move(*session);
  ngtcp2_conn_set_tls_native_handle(conn_, tls_.get());
  if (transport_.keep_alive_interval.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(
        conn_, static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                transport_.keep_alive_interval)
                                                .count()));
  }
  return base::ok();
}

Result<std::shared_ptr<QuicConnection>> QuicConnection::dial(std::shared_ptr<QuicEndpoint> endpoint,
                                                             std::shared_ptr<UdpSocket> socket,
                                                             const SocketAddress& remote,
                                                             NodeId expected, std::string alpn,
                                                             Clock::time_point deadline) {
  RawAddress remote_raw = to_raw(remote, socket->family());
  auto connection = std::make_shared<QuicConnection>(Role::client, endpoint, socket, remote_raw);
  connection->expected_peer_ = expected;
  connection->alpn_ = alpn;
  ngtcp2_cid dcid = random_cid();
  ngtcp2_cid scid = random_cid();
  ngtcp2_settings settings;
  auto remaining = std::max(deadline - Clock::now(), Clock::duration(std::chrono::milliseconds(1)));
  fill_settings(settings, connection->transport_, remote,
                static_cast<ngtcp2_duration>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count()));
  ngtcp2_transport_params params;
  fill_params(params, connection->transport_);
  ngtcp2_path path = path_of(connection->local_raw_, connection->remote_raw_);
  ngtcp2_callbacks callbacks = QuicConnection::callbacks(Role::client);
  std::lock_guard lock(connection->mutex);
  int rv = ngtcp2_conn_client_new(&connection->conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1,
                                  &callbacks, &settings, &params, nullptr, connection.get());
  if (rv != 0) return Error::internal("cannot create a QUIC connection: " + quic_error_text(rv));
  std::vector<std::string> offered{alpn};
  TRY(connection->init_tls(offered));
  connection->register_cid(scid);
  connection->write_locked();
  return connection;
}

Result<std::shared_ptr<QuicConnection>> QuicConnection::accept(
    std::shared_ptr<QuicEndpoint> endpoint, std::shared_ptr<UdpSocket> socket,
    const RawAddress& remote, const ngtcp2_pkt_hd& header, const ngtcp2_cid* original_dcid) {
  auto connection = std::make_shared<QuicConnection>(Role::server, endpoint, socket, remote);
  connection->admission_ = Admission::handshake;
  ngtcp2_cid scid = random_cid();
  ngtcp2_settings settings;
  fill_settings(settings, connection->transport_, connection->remote_,
                static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 endpoint->limits().handshake_timeout)
                                                 .count()));
  ngtcp2_transport_params params;
  fill_params(params, connection->transport_);
  if (original_dcid) {
    params.original_dcid = *original_dcid;
    params.retry_scid = header.dcid;
    params.retry_scid_present = 1;
    settings.token = header.token;
  } else {
    params.original_dcid = header.dcid;
  }
  params.stateless_reset_token_present = 1;
  auto reset_token = endpoint->reset_tokens().token_for({scid.data, scid.datalen});
  std::copy(reset_token.begin(), reset_token.end(), params.stateless_reset_token);
  ngtcp2_path path = path_of(connection->local_raw_, connection->remote_raw_);
  ngtcp2_callbacks callbacks = QuicConnection::callbacks(Role::server);
  std::lock_guard lock(connection->mutex);
  int rv = ngtcp2_conn_server_new(&connection->conn_, &header.scid, &scid, &path, header.version,
                                  &callbacks, &settings, &params, nullptr, connection.get());
  if (rv != 0) return Error::internal("cannot accept a QUIC connection: " + quic_error_text(rv));
  TRY(connection->init_tls(endpoint->alpns()));
  connection->register_cid(header.dcid);
  connection->register_cid(scid);
  return connection;
}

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

int QuicConnection::verify_peer(gnutls_session_t session) {
  auto key = peer_certificate_key(session);
  if (!key) return GNUTLS_E_CERTIFICATE_ERROR;
  auto node_id = NodeId::from_bytes(*key);
  if (!node_id) return GNUTLS_E_CERTIFICATE_ERROR;
  if (expected_peer_ && *node_id != *expected_peer_) {
    mismatched_peer_ = *node_id;
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  peer_ = *node_id;
  return 0;
}

// ---- receiving and sending ----

void QuicConnection::receive(const RawAddress& from, std::span<const uint8_t> packet) {
  std::lock_guard lock(mutex);
  if (state_ == State::closing) {
    // Answer the peer's retransmissions with our close, with a growing gap between answers.
    ++packets_while_closing_;
    if ((packets_while_closing_ & (packets_while_closing_ - 1)) == 0) send_packet(close_packet_);
    return;
  }
  if (state_ != State::handshaking && state_ != State::established) return;
  ngtcp2_path path = path_of(local_raw_, from);
  ngtcp2_pkt_info info{};
  int rv = ngtcp2_conn_read_pkt(conn_, &path, &info, packet.data(), packet.size(), timestamp());
  if (rv == 0) {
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
                             std::size_t size) {
  if (inbox_.push({from, std::move(bytes), size})) {
    asio::post(executor_, [self = shared_from_this()] { self->process_inbox(); });
  }
}

void QuicConnection::process_inbox() {
  std::vector<Inbound> batch;
  while (inbox_.take(batch)) {
    for (auto& datagram : batch) {
      receive(datagram.from, {datagram.bytes.get(), datagram.size});
      buffers_->put(std::move(datagram.bytes));
    }
    std::lock_guard lock(mutex);
    wake_readers_locked();
    refresh_peer_reset_tokens_locked();
    write_locked();
  }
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

void QuicConnection::wake_reader_later(QuicStream& stream) {
  if (!stream.wake_pending) {
    stream.wake_pending = true;
    readers_to_wake_.push_back(stream.shared_from_this());
  }
  if (++packets_since_wake_ >= kPacketsPerWake) wake_readers_locked();
}

void QuicConnection::wake_readers_locked() {
  packets_since_wake_ = 0;
  for (auto& stream : readers_to_wake_) {
    stream->wake_pending = false;
    std::lock_guard io(stream->io);
    stream->waiters.notify_all();
  }
  readers_to_wake_.clear();
  if (!crowded()) return;
  // Readers waiting for whole buffers now take what they have, whether or not more came for
  // them: their bytes' credit is what the peer needs.
  for (auto& [id, stream] : streams_) {
    std::lock_guard io(stream->io);
    if (stream->unread() > 0) stream->waiters.notify_all();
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
  auto sent = socket_->send(remote_raw_, packet);
  if (!sent) base::log_debug("quic send failed", {{"error", sent.error()}});
}

void QuicConnection::send_pass_locked() {
  if (pass_.empty()) return;
  pass_view_.clear();
  for (const auto& datagram : pass_) {
    pass_view_.push_back({&datagram.to, {datagram.bytes.get(), datagram.size}});
  }
  auto sent = socket_->send_all(pass_view_);
  if (!sent) base::log_debug("quic send failed", {{"error", sent.error()}});
  for (auto& datagram : pass_) buffers_->put(std::move(datagram.bytes));
  pass_.clear();
}

void QuicConnection::queue_stream(QuicStream& stream) {
  if (stream.queued || stream.closed) return;
  stream.queued = true;
  ready_.push_back(stream.shared_from_this());
}

void QuicConnection::write_locked() {
  if (state_ != State::handshaking && state_ != State::established) return;
  ngtcp2_tstamp now = timestamp();
  std::size_t payload = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
  // Handshake datagrams stay at the usual size even on loopback: ngtcp2 pads Initial packets to
  // the buffer, and pacing would then hold the next flight back for the large datagram's worth.
  if (state_ == State::handshaking) payload = std::min(payload, kHandshakePayloadSize);
  std::size_t quantum = ngtcp2_conn_get_send_quantum(conn_);
  // ngtcp2's quantum is one 64 KiB datagram on loopback: one datagram a pass would cost a
  // hand-off through the strand per datagram. The loopback socket takes bursts.
  std::size_t min_packets = payload >= kLoopbackPayloadSize ? kLoopbackBurst : 1;
  std::size_t max_packets =
      std::clamp<std::size_t>(quantum / std::max<std::size_t>(payload, 1), min_packets, 64);
  std::size_t packets = 0;
  std::uint64_t pass = ++write_pass_;
  std::unique_ptr<uint8_t[]> datagram;
  bool more = false;
  take_app_work_locked();
  for (;;) {
    std::shared_ptr<QuicStream> stream;
    std::array<ngtcp2_vec, 16> vectors;
    std::size_t vector_count = 0;
    std::uint64_t written_before = 0;  // what was written when the vectors were taken
    for (auto it = ready_.begin(); it != ready_.end();) {
      std::lock_guard io((*it)->io);
      if (!(*it)->has_unsent() || (*it)->closed) {
        (*it)->queued = false;
        it = ready_.erase(it);
        continue;
      }
      if ((*it)->blocked_pass != pass) {
        stream = *it;
        break;
      }
      ++it;
    }
    std::int64_t stream_id = -1;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (stream) {
      std::lock_guard io(stream->io);
      bool complete = false;
      vector_count = stream->unsent_vectors(vectors.data(), vectors.size(), complete);
      written_before = stream->written;
      stream_id = stream->id_;
      if (stream->fin_requested && complete) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize stream_bytes = -1;
    ngtcp2_path_storage path;
    ngtcp2_path_storage_zero(&path);
    ngtcp2_pkt_info info{};
    if (!datagram) datagram = buffers_->get();
    ngtcp2_ssize written = ngtcp2_conn_writev_stream(
        conn_, &path.path, &info, datagram.get(), payload, &stream_bytes, flags, stream_id,
        vector_count ? vectors.data() : nullptr, vector_count, now);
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
    RawAddress to = path.path.remote.addrlen > 0 ? destination(path) : remote_raw_;
    pass_.push_back({std::move(datagram), static_cast<std::size_t>(written), to});
    if (stream && stream->queued && !ready_.empty() && ready_.front() == stream) {
      // Round robin between streams, one packet at a time.
      ready_.pop_front();
      ready_.push_back(stream);
    }
    if (++packets >= max_packets) {
      more = true;
      break;
    }
  }
  if (datagram) buffers_->put(std::move(datagram));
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
  ngtcp2_ssize written = ngtcp2_conn_write_connection_close(
      conn_, &path.path, &info, close_packet_.data(),
      std::min(close_packet_.size(), ngtcp2_conn_get_max_tx_udp_payload_size(conn_)), &error,
      timestamp());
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

Error QuicConnection::handshake_failure_locked(const ngtcp2_connection_close_error& error) const {
  std::string address = remote_.to_string();
  if (error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT &&
      error.error_code == kCryptoErrorBase + kAlertNoApplicationProtocol) {
    return Error::permission("peer at " + address + " refused the application protocol '" + alpn_ +
                             "'");
  }
  if (error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT &&
      error.error_code == NGTCP2_CONNECTION_REFUSED) {
    return Error::io("peer at " + address + " refused the connection: " +
                     std::string(reinterpret_cast<const char*>(error.reason), error.reasonlen));
  }
  if (error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT &&
      error.error_code > kCryptoErrorBase && error.error_code < kCryptoErrorBase + 256) {
    return Error::permission("peer at " + address + " refused the TLS handshake (alert " +
                             std::to_string(error.error_code - kCryptoErrorBase) + ")");
  }
  return Error::io("peer at " + address + " closed the connection during the handshake");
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
  state_ = State::closed;
  timer_.cancel();
  ++timer_generation_;
  wake_all_locked();
  // Streams keep reading what arrived; they no longer need the connection's tables.
  for (auto& [id, stream] : streams_) {
    std::lock_guard io(stream->io);
    stream->closed = true;
  }
  streams_.clear();
  ready_.clear();
  accept_queue_.clear();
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

void QuicConnection::abandon() {
  std::lock_guard lock(mutex);
  if (state_ != State::handshaking) return;
  if (!handshake_error_) handshake_error_ = Error::io("dial abandoned");
  ngtcp2_connection_close_error error;
  ngtcp2_connection_close_error_default(&error);
  ngtcp2_connection_close_error_set_application_error(&error, 0, nullptr, 0);
  close_locked(error, CloseReason{CloseKind::closed_locally, 0, "dial abandoned"});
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

asio::awaitable<Result<void>> QuicConnection::wait_handshake(Clock::time_point deadline) {
  auto self = shared_from_this();
  // The deadline abandons the dial from the connection's strand, which wakes this wait. Racing
  // the wait against a timer instead would let the timer's completion emit a cancellation on one
  // thread while the woken wait frees its cancellation handler on another.
  asio::steady_timer timer(executor_, deadline);
  timer.async_wait(dial_deadline_action(self));
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (state_ == State::established) co_return base::ok();
      if (state_ != State::handshaking) {
        co_return handshake_error_.value_or(
            Error::io("the connection to " + remote_.to_string() + " closed"));
      }
    }
    co_await waiters_.wait(mutex, [&] { return state_ != State::handshaking; });
  }
}

std::function<void(boost::system::error_code)> QuicConnection::dial_deadline_action(
    const std::shared_ptr<QuicConnection>& connection) {
  std::weak_ptr<QuicConnection> weak = connection;
  return [weak](boost::system::error_code error) {
    if (error) return;  // the wait ended first and dropped the timer
    if (auto dialled = weak.lock()) dialled->dial_timed_out();
  };
}

void QuicConnection::dial_timed_out() {
  std::lock_guard lock(mutex);
  if (state_ != State::handshaking) return;
  handshake_error_ = Error::io("dial to " + remote_.to_string() + " timed out (no answer)");
  ngtcp2_connection_close_error error;
  ngtcp2_connection_close_error_default(&error);
  ngtcp2_connection_close_error_set_application_error(&error, 0, nullptr, 0);
  close_locked(error, CloseReason{CloseKind::closed_locally, 0, "dial abandoned"});
}

// ---- ngtcp2 callbacks ----

int QuicConnection::on_handshake_completed(ngtcp2_conn*, void* user_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  auto chosen = selected_alpn(self->tls_.get());
  if (!self->peer_ || !chosen) return NGTCP2_ERR_CALLBACK_FAILURE;
  if (self->role_ == Role::client && *chosen != self->alpn_) return NGTCP2_ERR_CALLBACK_FAILURE;
  self->alpn_ = *chosen;
  self->state_ = State::established;
  self->waiters_.notify_all();
  if (self->role_ == Role::server) {
    if (auto endpoint = self->endpoint_.lock()) {
      endpoint->admitted(self->admission_);
      self->admission_ = Admission::established;
      endpoint->deliver(self->shared_from_this());
    }
  }
  return 0;
}

int QuicConnection::on_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t, uint64_t,
                                        const uint8_t* data, size_t length, void* user_data,
                                        void* stream_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  auto* stream = static_cast<QuicStream*>(stream_data);
  if (stream == nullptr) return 0;
  if (stream->read_stopped) {
    // Nobody reads it: give the flow-control credit back at once.
    ngtcp2_conn_extend_max_stream_offset(self->conn_, stream->id_, length);
    ngtcp2_conn_extend_max_offset(self->conn_, length);
  }
  {
    std::lock_guard io(stream->io);
    if (!stream->read_stopped) {
      stream->received.append(data, length, self->pool_);
      self->unread_bytes_.fetch_add(length, std::memory_order_relaxed);
    }
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) stream->fin_received = true;
  }
  self->wake_reader_later(*stream);
  return 0;
}

int QuicConnection::on_acked_stream_data(ngtcp2_conn*, int64_t, uint64_t offset, uint64_t length,
                                         void* user_data, void* stream_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  auto* stream = static_cast<QuicStream*>(stream_data);
  if (stream == nullptr) return 0;
  {
    std::lock_guard io(stream->io);
    stream->on_acked(offset + length, self->pool_);
  }
  if (self->released_ && !self->has_unacked_locked()) self->start_linger_locked(false);
  return 0;
}

int QuicConnection::on_stream_open(ngtcp2_conn*, int64_t stream_id, void* user_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  if (!ngtcp2_is_bidi_stream(stream_id)) return 0;
  auto stream = std::make_shared<QuicStream>(self->shared_from_this(), stream_id);
  ngtcp2_conn_set_stream_user_data(self->conn_, stream_id, stream.get());
  self->streams_[stream_id] = stream;
  self->accept_queue_.push_back(stream);
  self->waiters_.notify_all();
  return 0;
}

int QuicConnection::on_stream_close(ngtcp2_conn*, uint32_t, int64_t stream_id, uint64_t,
                                    void* user_data, void* stream_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  auto* stream = static_cast<QuicStream*>(stream_data);
  if (stream) {
    std::lock_guard io(stream->io);
    stream->closed = true;
    stream->send_closed = stream->send_closed || !stream->all_acked();
    stream->waiters.notify_all();
  }
  if (!ngtcp2_conn_is_local_stream(self->conn_, stream_id) && ngtcp2_is_bidi_stream(stream_id)) {
    ngtcp2_conn_extend_max_streams_bidi(self->conn_, 1);
  }
  // The stream object lives on in its halves; drop it after the callback returns.
  auto found = self->streams_.find(stream_id);
  if (found != self->streams_.end()) {
    auto keep = std::move(found->second);
    self->streams_.erase(found);
    asio::post(self->executor_, [keep = std::move(keep)] {});
  }
  if (self->released_ && self->streams_.empty()) self->start_linger_locked(true);
  return 0;
}

int QuicConnection::on_stream_reset(ngtcp2_conn*, int64_t, uint64_t, uint64_t code, void*,
                                    void* stream_data) {
  auto* stream = static_cast<QuicStream*>(stream_data);
  if (stream == nullptr) return 0;
  std::lock_guard io(stream->io);
  stream->reset_code = code;
  stream->waiters.notify_all();
  return 0;
}

int QuicConnection::on_extend_max_streams(ngtcp2_conn*, uint64_t, void* user_data) {
  static_cast<QuicConnection*>(user_data)->waiters_.notify_all();
  return 0;
}

int QuicConnection::on_extend_max_stream_data(ngtcp2_conn*, int64_t, uint64_t, void*, void*) {
  return 0;  // blocked streams are retried on every write pass
}

void QuicConnection::on_rand(uint8_t* destination, size_t length, const ngtcp2_rand_ctx*) {
  crypto::random_bytes({destination, length});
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
  if (result == NGTCP2_PATH_VALIDATION_RESULT_SUCCESS) {
    static_cast<QuicConnection*>(user_data)->follow_path_locked();
  }
  return 0;
}

int QuicConnection::on_stateless_reset(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*,
                                       void* user_data) {
  static_cast<QuicConnection*>(user_data)->reset_by_peer_ = true;
  return 0;
}

// ---- ConnectionImpl ----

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

std::uint64_t QuicConnection::stream_send_buffer() const { return transport_.stream_send_buffer; }

asio::awaitable<Result<std::shared_ptr<StreamImpl>>> QuicConnection::open_bi() {
  auto self = shared_from_this();
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (state_ != State::established) {
        co_return connection_lost_error(
            close_reason_.value_or(CloseReason{CloseKind::closed_locally, 0, {}}));
      }
      std::int64_t stream_id = -1;
      int rv = ngtcp2_conn_open_bidi_stream(conn_, &stream_id, nullptr);
      if (rv == 0) {
        auto stream = std::make_shared<QuicStream>(self, stream_id);
        ngtcp2_conn_set_stream_user_data(conn_, stream_id, stream.get());
        streams_[stream_id] = stream;
        co_return std::shared_ptr<StreamImpl>(std::move(stream));
      }
      if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
        co_return Error::io("cannot open a stream: " + quic_error_text(rv));
      }
    }
    co_await waiters_.wait(mutex, [&] {
      return state_ != State::established || ngtcp2_conn_get_streams_bidi_left(conn_) > 0;
    });
  }
}

asio::awaitable<Result<std::shared_ptr<StreamImpl>>> QuicConnection::accept_bi() {
  auto self = shared_from_this();
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (!accept_queue_.empty()) {
        auto stream = std::move(accept_queue_.front());
        accept_queue_.pop_front();
        co_return std::shared_ptr<StreamImpl>(std::move(stream));
      }
      if (state_ != State::established) {
        co_return connection_lost_error(
            close_reason_.value_or(CloseReason{CloseKind::closed_locally, 0, {}}));
      }
    }
    co_await waiters_.wait(mutex,
                           [&] { return !accept_queue_.empty() || state_ != State::established; });
  }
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
  path.kind = PathKind::ip;
  path.ip_address = remote_;
  if (state_ != State::closed) {
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(conn_, &stat);
    path.rtt = std::chrono::nanoseconds(stat.smoothed_rtt);
  }
  return {path};
}

std::optional<std::uint64_t> QuicConnection::selected_path_id() const { return 0; }

Error QuicConnection::lost_error() const {
  std::lock_guard lock(const_cast<std::mutex&>(mutex));
  return connection_lost_error(
      close_reason_.value_or(CloseReason{CloseKind::closed_locally, 0, {}}));
}

void QuicConnection::list_for_strand(QuicStream& stream, bool send) {
  {
    std::lock_guard lock(app_mutex_);
    if (!stream.app_listed) {
      stream.app_listed = true;
      app_work_.push_back(stream.shared_from_this());
    }
  }
  if (send) schedule_write();
}

void QuicConnection::take_app_work_locked() {
  std::vector<std::shared_ptr<QuicStream>> work;
  {
    std::lock_guard lock(app_mutex_);
    if (app_work_.empty()) return;
    work.swap(app_work_);
    for (auto& stream : work) stream->app_listed = false;
  }
  for (auto& stream : work) {
    std::uint64_t credit = 0;
    bool unsent = false;
    {
      std::lock_guard io(stream->io);
      credit = std::exchange(stream->credit_owed, 0);
      unsent = stream->has_unsent();
    }
    if (credit > 0) give_credit_locked(*stream, credit);
    if (unsent) queue_stream(*stream);
  }
}

void QuicConnection::give_credit_locked(QuicStream& stream, std::uint64_t bytes) {
  if (state_ != State::established) return;
  // ngtcp2 closes a stream once it has delivered the last bytes to us, which can be before the
  // reader took them: the connection's credit for those bytes is still owed to the peer, or
  // it would run out of connection credit with every stream idle.
  if (!stream.closed) ngtcp2_conn_extend_max_stream_offset(conn_, stream.id_, bytes);
  ngtcp2_conn_extend_max_offset(conn_, bytes);
}

void QuicConnection::consumed(QuicStream& stream, std::size_t bytes) {
  // With the stream's io held: the credit goes back to ngtcp2 on the strand, at its next write
  // pass (one follows each batch of received datagrams). ngtcp2 announces new credit once more
  // than half a window is due; a pass of our own is only needed when the peer may be waiting for
  // credit with nothing in flight: asking for one each quarter window reaches ngtcp2's threshold
  // without a hand-off per read.
  unread_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
  stream.credit_owed += bytes;
  stream.credit_pending += bytes;
  bool stream_due = stream.credit_pending >= transport_.stream_receive_window / 4;
  if (stream_due) stream.credit_pending = 0;
  bool connection_due = false;
  {
    std::lock_guard lock(app_mutex_);
    credit_pending_ += bytes;
    connection_due = credit_pending_ >= transport_.connection_receive_window / 4;
    if (connection_due) credit_pending_ = 0;
    if (!stream.app_listed) {
      stream.app_listed = true;
      app_work_.push_back(stream.shared_from_this());
    }
  }
  if (stream_due || connection_due) schedule_write();
}

// ---- streams ----

std::optional<Error> QuicStream::write_error(bool& lost) const {
  lost = false;
  if (stopped_by_peer) return stream_stopped_error(std::nullopt);
  if (!connection_->open_for_streams()) {
    lost = true;
    return Error::io("connection lost");
  }
  if (send_closed) return Error::invalid("stream was reset");
  if (fin_requested) return stream_finished_error();
  return std::nullopt;
}

asio::awaitable<Result<void>> QuicStream::write_all(std::span<const uint8_t> bytes) {
  auto connection = connection_;
  std::size_t done = 0;
  const std::uint64_t limit = connection->stream_send_buffer();
  std::vector<std::vector<uint8_t>> blocks;
  bool lost = false;
  for (;;) {
    std::size_t to_fill = 0;
    {
      std::unique_lock lock(io);
      if (auto error = write_error(lost)) {
        lock.unlock();
        co_return lost ? connection->lost_error() : *error;
      }
      std::uint64_t space = limit - std::min(limit, written - acked);
      bool added = false;
      // Top up the last chunk here: small writes then share chunks.
      if (space > 0 && !chunks.empty() && chunks.back().size() < kChunkSize) {
        auto& chunk = chunks.back();
        std::size_t count = std::min(
            {bytes.size() - done, kChunkSize - chunk.size(), static_cast<std::size_t>(space)});
        chunk.insert(chunk.end(), bytes.begin() + static_cast<std::ptrdiff_t>(done),
                     bytes.begin() + static_cast<std::ptrdiff_t>(done + count));
        done += count;
        written += count;
        space -= count;
        added = count > 0;
      }
      // Whole chunks are filled without the lock, so that the strand is not held up behind a
      // large copy.
      to_fill = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - done, space));
      if (added) connection->list_for_strand(*this, true);
      if (done == bytes.size()) co_return base::ok();
    }
    if (to_fill > 0) {
      for (std::size_t planned = 0; planned < to_fill; planned += kChunkSize) {
        blocks.push_back(connection->pool().get());
      }
      std::size_t offset = done;
      for (auto& block : blocks) {
        std::size_t count = std::min(kChunkSize, done + to_fill - offset);
        block.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
        offset += count;
      }
      std::unique_lock lock(io);
      if (auto error = write_error(lost)) {
        lock.unlock();
        for (auto& block : blocks) connection->pool().put(std::move(block));
        co_return lost ? connection->lost_error() : *error;
      }
      for (auto& block : blocks) chunks.push_back(std::move(block));
      blocks.clear();
      done += to_fill;
      written += to_fill;
      connection->list_for_strand(*this, true);
      if (done == bytes.size()) co_return base::ok();
    }
    // Wake once a quarter of the buffer (or all that is left to write) has room, not at every
    // acknowledgement.
    std::uint64_t wanted_room =
        std::min<std::uint64_t>(bytes.size() - done, std::max<std::uint64_t>(limit / 4, 1));
    co_await waiters.wait(io, [&] {
      bool ignored = false;
      return write_error(ignored).has_value() || written - acked + wanted_room <= limit;
    });
  }
}

Result<void> QuicStream::finish() {
  {
    std::lock_guard lock(io);
    if (fin_requested) return base::ok();
    bool lost = false;
    auto error = write_error(lost);
    if (!error) {
      fin_requested = true;
      connection_->list_for_strand(*this, true);
      return base::ok();
    }
    if (!lost) return *error;
  }
  return connection_->lost_error();
}

void QuicStream::reset(std::uint64_t code) {
  std::lock_guard lock(connection_->mutex);
  if (fin_sent || closed || !connection_->open_for_streams()) return;
  {
    std::lock_guard io_lock(io);
    if (send_closed) return;
    send_closed = true;
    reset_by_us = true;
    waiters.notify_all();
  }
  ngtcp2_conn_shutdown_stream_write(connection_->conn(), id_, code);
  connection_->schedule_write();
}

asio::awaitable<Result<std::size_t>> QuicStream::read_some(std::span<uint8_t> bytes) {
  if (bytes.empty()) co_return std::size_t{0};
  co_return co_await read_fill(bytes, false);
}

asio::awaitable<Result<std::size_t>> QuicStream::read_fill(std::span<uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto count = co_await read_fill(bytes.subspan(filled), true);
    if (!count) co_return count;
    if (*count == 0) break;
    filled += *count;
  }
  co_return filled;
}

asio::awaitable<Result<std::size_t>> QuicStream::read_fill(std::span<uint8_t> bytes, bool whole) {
  auto connection = connection_;
  std::vector<ByteQueue::Piece> pieces;
  // A reader that wants a whole buffer waits for all of it (or a quarter of the receive window,
  // whichever is less, so that the peer is never left without credit) rather than wake for every
  // batch of datagrams.
  const std::size_t enough =
      whole ? std::min<std::size_t>(bytes.size(),
                                    std::max<std::uint64_t>(connection->receive_window() / 4, 1))
            : 1;
  for (;;) {
    std::size_t whole_blocks = 0;
    std::size_t count = 0;
    bool lost = false;
    {
      std::lock_guard lock(io);
      if (reset_code) co_return stream_reset_error(*reset_code);
      if (read_stopped) co_return Error::invalid("stream reading was stopped");
      if (unread() >= enough || (unread() > 0 && (fin_received || connection->crowded() ||
                                                  !connection->open_for_streams()))) {
        // Whole blocks are copied out after the lock is released; only a part of a block is
        // copied here.
        whole_blocks = received.take(bytes.size(), pieces);
        count = whole_blocks + received.read(bytes.subspan(whole_blocks), connection->pool());
        connection->consumed(*this, count);
      } else if (unread() == 0 && fin_received) {
        co_return std::size_t{0};
      } else if (!connection->open_for_streams()) {
        lost = true;
      }
    }
    if (lost) co_return connection->lost_error();
    if (count > 0) {
      std::size_t offset = 0;
      for (auto& piece : pieces) {
        std::memcpy(bytes.data() + offset, piece.block.data() + piece.offset, piece.size());
        offset += piece.size();
        connection->pool().put(std::move(piece.block));
      }
      co_return count;
    }
    co_await waiters.wait(io, [&] {
      return unread() >= enough || (unread() > 0 && connection->crowded()) || fin_received ||
             reset_code.has_value() || !connection->open_for_streams();
    });
  }
}

void QuicStream::stop(std::uint64_t code) {
  std::lock_guard lock(connection_->mutex);
  std::size_t dropped = 0;
  bool ask_peer = false;
  {
    std::lock_guard io_lock(io);
    if (read_stopped || reset_code) return;
    read_stopped = true;
    // A finished stream has nothing more coming (no STOP_SENDING), but what arrived unread is
    // still owed to the connection's window, and so is what was read and not yet given back.
    ask_peer = !fin_received;
    connection_->forget_unread(unread());
    dropped = unread() + static_cast<std::size_t>(std::exchange(credit_owed, 0));
    received.clear(connection_->pool());
  }
  if (!connection_->open_for_streams()) return;
  if (dropped > 0) connection_->give_credit_locked(*this, dropped);
  if (closed || !ask_peer) {
    if (dropped > 0) connection_->schedule_write();
    return;
  }
  ngtcp2_conn_shutdown_stream_read(connection_->conn(), id_, code);
  connection_->schedule_write();
}

}  // namespace

void make_quic_endpoint_vanish(const Endpoint& endpoint) {
  if (auto quic = std::dynamic_pointer_cast<QuicEndpoint>(endpoint.impl())) quic->vanish();
}

QuicEndpointStats quic_endpoint_stats(const Endpoint& endpoint) {
  if (auto quic = std::dynamic_pointer_cast<QuicEndpoint>(endpoint.impl())) return quic->stats();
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
  if (config.bind_addresses.empty()) {
    // One dual-stack socket; an IPv4 one where the machine has no IPv6.
    auto dual = detail::UdpSocket::bind(executor, SocketAddress::ipv6({}, 0));
    if (dual) {
      sockets.push_back(std::move(*dual));
    } else {
      auto v4 = detail::UdpSocket::bind(executor, SocketAddress::ipv4({0, 0, 0, 0}, 0));
      if (!v4) co_return v4.error();
      sockets.push_back(std::move(*v4));
    }
  }
  for (const auto& address : config.bind_addresses) {
    auto socket = detail::UdpSocket::bind(executor, address);
    if (!socket) co_return socket.error();
    sockets.push_back(std::move(*socket));
  }
  auto identity = detail::TlsIdentity::create(config.secret_key, &detail::verify_certificate);
  if (!identity) co_return identity.error();
  auto discovery = std::move(config.discovery);
  auto endpoint = std::make_shared<detail::QuicEndpoint>(executor, std::move(config),
                                                         std::move(sockets), *identity);
  endpoint->start();
  Endpoint handle = detail::make_endpoint(endpoint);
  for (auto& service : discovery) handle.add_discovery(std::move(service));
  co_return handle;
}

}  // namespace varmello::net
