#pragma once
// One QUIC connection: its ngtcp2 state and TLS session, its streams, its strand and timer.
// Each part of its work lives in the file of its responsibility: connection life in
// net/quic_connection.cc, datagram I/O in net/quic_datagrams.cc, the handshake in
// net/quic_handshake.cc, streams and flow control in net/quic_streams.cc.

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/byte_queue_internal.h"
#include "net/endpoint.h"
#include "net/endpoint_internal.h"
#include "net/quic_common_internal.h"
#include "net/quic_packet_protection_internal.h"
#include "net/quic_relay_internal.h"
#include "net/quic_stream_internal.h"
#include "net/quic_tls_internal.h"
#include "net/stateless_reset_internal.h"
#include "net/udp_socket_internal.h"
#include "net/wait_internal.h"

namespace varmello::net::detail::quic {

class QuicEndpoint;

class QuicConnection final : public ConnectionImpl,
                             public std::enable_shared_from_this<QuicConnection> {
 public:
  enum class Role { client, server };
  enum class State { handshaking, established, closing, draining, closed };

  QuicConnection(Role role, std::shared_ptr<QuicEndpoint> endpoint,
                 std::shared_ptr<UdpSocket> socket, RawAddress remote);
  ~QuicConnection() override;

  // Test hook: starts a key update; false when ngtcp2 cannot start one now.
  bool initiate_key_update();
  // Test hook: drops the connection's state at once without a word to the peer, as a crash or
  // a lost state would; the peer's next packets meet an endpoint that no longer knows them.
  void forget_silently();
  // Ends the connection at once without a word to the peer (no close frame), its streams failing
  // with `reason`; false when it had ended already.
  bool end_silently(std::string reason);
  // A stateless reset carrying the peer's token for a connection id we send to arrived: the
  // connection ends at once.
  void reset_by_peer();
  // A packet that can only be a reset came from this connection's peer address on `socket`,
  // with no token we could check it against (the client's first connection id has none): the
  // peer may have forgotten the connection. Two probe time-outs later with nothing heard from
  // the peer, the connection ends as if reset.
  void peer_may_have_forgotten(const UdpSocket* socket, const RawAddress& from);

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
  // `segment_size` non-zero: `bytes` holds datagrams of that size back to back (the last may be
  // shorter), as the kernel coalesced them.
  void deliver(const RawAddress& from, std::unique_ptr<uint8_t[]> bytes, std::size_t size,
               std::size_t segment_size);
  // Waits for the handshake of a dial; an error once it failed, timed out or was abandoned.
  asio::awaitable<Result<void>> wait_handshake(Clock::time_point deadline);
  // A dial that lost or was cancelled: closes it if it is not established.
  void abandon();
  // The dial's deadline passed before the handshake completed: fails the dial as timed out.
  void dial_timed_out();
  // Endpoint shutdown: close (locally, with `reason`) and drop at once.
  void shut_down(std::string_view reason);
  // Whether the path in use runs through `relay` (the endpoint is about to stop it).
  bool runs_through(const RelayPath& relay) const;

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
  void offer_direct_paths(std::vector<SocketAddress> addresses) override;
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
  // credit to give back); `send` also asks for a write pass. Nothing is listed once the
  // connection terminated.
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
  // The TLS session's traffic secrets as they are made: the 1-RTT keys for the vector AEAD.
  int on_traffic_secret(gnutls_session_t session, const char* label, const gnutls_datum_t* secret);
  const PacketKeys& packet_keys() const { return packet_keys_; }
  ngtcp2_conn* conn() const { return conn_; }
  bool open_for_streams() const { return state_ == State::established; }
  std::uint64_t stream_send_buffer() const;
  BlockPool& pool() { return pool_; }
  LiveObjects& live() { return *live_; }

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
  // Termination: drops the streams listed for the strand and refuses any more.
  void drop_app_work_locked();
  void send_packet(std::span<const uint8_t> packet);
  // Takes the peer's address from the path ngtcp2 uses now (after a NAT rebinding or a
  // migration it has validated).
  void follow_path_locked();
  // The local end of the path to `remote` as ngtcp2 sees it: the dialler's relayed address for
  // a peer reached through the relay, the socket's address otherwise. Relayed and direct paths
  // then differ in their local ends, which ngtcp2 needs for a dialler to migrate.
  const RawAddress& local_for_locked(const RawAddress& remote);
  // Tries the peer's direct addresses, one at a time, while the connection runs over the relay;
  // ends once it moved (or closed).
  static asio::awaitable<void> seek_direct_path(std::weak_ptr<QuicConnection> weak,
                                                std::vector<SocketAddress> candidates);
  // The datagrams of a write pass leave together at its end, in one system call, made by
  // another thread: the strand goes on to pack the next pass meanwhile (the send, which on a
  // veth pair also runs the peer's side of the kernel, took a quarter of the sender's strand).
  // They are written back to back into the endpoint's datagram buffers (one datagram of a
  // loopback path, or some 45 path-sized ones, a segmented send's worth, per buffer).
  struct Datagram {
    const uint8_t* bytes = nullptr;  // in one of the pass's blocks
    std::size_t size = 0;
    // The remote end of the path ngtcp2 wrote the packet for, among the pass's addresses
    // (nearly always one for the whole pass).
    std::size_t to = 0;
  };
  // A pass on its way to the socket, with the buffers that hold its datagrams.
  struct OutgoingPass {
    std::vector<Datagram> datagrams;
    std::vector<RawAddress> addresses;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // The protection its short-header packets still need (applied by the sending task).
    std::vector<ProtectionJob> protection;
  };
  // Hands the pass to the sending task, which takes the passes in order.
  void hand_to_sender(OutgoingPass pass);
  void send_outbox();
  // The sending task's relay work: which of a pass's addresses the relay carries (and on which
  // channel), and one datagram's send through it.
  void judge_relay_routes(const OutgoingPass& pass);
  void add_relayed_send(const Datagram& datagram);
  // Protects the packets of every pass still waiting for the sender, and the finished ones of
  // the pass being packed, with protection_mutex_ held: before the strand uses or deletes the
  // send keys itself.
  void protect_waiting_locked();
  static void on_delete_aead_ctx(ngtcp2_conn* conn, ngtcp2_crypto_aead_ctx* aead_ctx,
                                 void* user_data);
  static void on_delete_cipher_ctx(ngtcp2_conn* conn, ngtcp2_crypto_cipher_ctx* cipher_ctx,
                                   void* user_data);
  void send_pass_locked();
  // Room for a datagram of up to `size` bytes after the pass's last one.
  uint8_t* pass_room_locked(std::size_t size);
  void arm_timer_locked();
  void on_timer(std::uint64_t generation);
  void close_locked(ngtcp2_connection_close_error& error, CloseReason reason);
  void fail_locked(int code);
  void enter_draining_locked();
  void terminate_locked();
  void wake_all_locked();
  // Readers are woken every 256 KiB received and after each batch rather than for every datagram: a
  // wake-up is a hand-off to another thread, paid on the receive path.
  void wake_reader_later(QuicStream& stream, std::size_t bytes);
  void wake_readers_locked();
  // Applies what the packet just read acknowledged: once per stream and packet, rather than
  // for each acknowledged packet (an acknowledgement covers some hundred of them), each of
  // which would take the stream's io and check its writers.
  void apply_acks_locked();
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
  static int on_handshake_confirmed(ngtcp2_conn*, void* user_data);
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
  static int on_update_key(ngtcp2_conn* conn, uint8_t* rx_secret, uint8_t* tx_secret,
                           ngtcp2_crypto_aead_ctx* rx_aead_ctx, uint8_t* rx_iv,
                           ngtcp2_crypto_aead_ctx* tx_aead_ctx, uint8_t* tx_iv,
                           const uint8_t* current_rx_secret, const uint8_t* current_tx_secret,
                           size_t secret_length, void* user_data);
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref);

  Role role_;
  std::weak_ptr<QuicEndpoint> endpoint_;
  std::shared_ptr<UdpSocket> socket_;
  // The endpoint's relayed path when it shares our socket; the relayed local address it gave.
  std::shared_ptr<RelayPath> relay_;
  RawAddress relayed_local_raw_;
  // The last remote local_for_locked judged, and whether the relay carries it.
  RawAddress judged_remote_;
  bool judged_relayed_ = false;
  // A direct path's validation is under way (the dialler's, while it runs over the relay).
  bool direct_probe_open_ = false;
  // Sends of the pass being sent that the relay wraps as Send indications (copies).
  std::vector<std::vector<uint8_t>> relay_copies_;
  struct RelayRoute {
    bool relayed = false;
    std::optional<std::uint16_t> channel;
    SocketAddress peer;
  };
  std::vector<RelayRoute> relay_routes_;
  asio::any_io_executor executor_;
  RawAddress local_raw_;
  RawAddress remote_raw_;
  SocketAddress remote_;
  TransportConfig transport_;
  ngtcp2_conn* conn_ = nullptr;
  TlsSession tls_;
  ngtcp2_crypto_conn_ref conn_ref_{};
  // The keylog function the session had before ours (GnuTLS's, which writes SSLKEYLOGFILE when
  // it is set): ours hands every secret on to it.
  gnutls_keylog_func previous_keylog_ = nullptr;
  // The 1-RTT packet keys the vector AEAD protects packets with (net/quic_aes_gcm_internal.h).
  PacketKeys packet_keys_;

  // Written under the mutex; read by the application's stream operations without it.
  std::atomic<State> state_ = State::handshaking;
  // The handshake confirmed (a server at completion, a client when the server says so): only
  // then may keys be updated. A client is established a step earlier, when its handshake
  // completes while reading, and ngtcp2 leaves the handshake only with the write after it.
  bool handshake_confirmed_ = false;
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
    std::size_t segment_size = 0;  // datagrams of this size back to back (0: one datagram)
  };
  std::shared_ptr<DatagramBuffers> buffers_;
  HandOff<Inbound> inbox_;
  std::vector<std::shared_ptr<QuicStream>> readers_to_wake_;
  std::vector<std::shared_ptr<QuicStream>> acked_streams_;  // see apply_acks_locked
  std::size_t bytes_since_wake_ = 0;
  // The datagrams of the current write pass, in order.
  std::vector<Datagram> pass_;
  std::vector<RawAddress> pass_addresses_;
  std::vector<std::unique_ptr<uint8_t[]>> pass_blocks_;
  std::size_t pass_used_ = 0;  // of the last of pass_blocks_
  // Passes waiting for the socket, sent in order by one task at a time on send_executor_
  // (the endpoint's executor, not the strand); send_view_ is that task's.
  asio::any_io_executor send_executor_;
  HandOff<OutgoingPass> outbox_;
  std::vector<OutgoingDatagram> send_view_;
  // The protection the current pass's packets still need.
  std::vector<ProtectionJob> pass_protection_;
  // Held by whoever uses the 1-RTT send keys outside ngtcp2's own calls: the sending task while
  // it protects passes, the strand when it protects them itself (protect_waiting_locked).
  // Taken after the connection's mutex, never before it.
  std::mutex protection_mutex_;
  BlockPool pool_;
  // Streams with work for the strand from the application (data to send, credit to give
  // back), and the connection's credit read since a write pass was last asked for: guarded by
  // app_mutex_, which is taken last (never while taking another lock).
  std::mutex app_mutex_;
  std::vector<std::shared_ptr<QuicStream>> app_work_;
  // Termination dropped the list: nothing more is listed, as no write pass would take it (and a
  // listed stream, which holds its connection, would keep both alive for good).
  bool app_work_closed_ = false;
  std::atomic<std::uint64_t> unread_bytes_ = 0;  // received, not yet read (see crowded())
  std::uint64_t credit_pending_ = 0;
  bool reset_by_peer_ = false;  // a stateless reset ended it
  // An unverifiable reset came from the peer's address since the last packet of the peer,
  // and the probe time-outs since then.
  bool peer_seems_gone_ = false;
  int probes_since_peer_seemed_gone_ = 0;
  std::vector<ResetToken> peer_reset_tokens_;  // the peer's, for the connection ids we use
  Admission admission_ = Admission::none;
  std::shared_ptr<LiveObjects> live_;
};

}  // namespace varmello::net::detail::quic
