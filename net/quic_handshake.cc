// Handshakes and incoming limits of the QUIC endpoint: admitting a client's first Initial (the
// handshake and connection caps, a Retry that proves the client's address, refusals), setting
// up a connection's ngtcp2 state and TLS session on either side, checking the peer's
// certificate against the node id, and ending a handshake that was abandoned or took too long.

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/log.h"
#include "crypto/random.h"
#include "net/quic_connection_internal.h"
#include "net/quic_endpoint_internal.h"
#include "net/quic_tls_internal.h"
#include "net/udp_socket_internal.h"

namespace varmello::net::detail::quic {
namespace {

// Ack-eliciting datagrams received before an acknowledgement is due, on loopback paths.
constexpr std::size_t kLoopbackAckThreshold = 4;
// QUIC's transport error for TLS alerts is 0x100 + the alert.
constexpr std::uint64_t kCryptoErrorBase = 0x100;
constexpr std::uint64_t kAlertNoApplicationProtocol = 120;
// A Retry token is good for this long after it was issued.
constexpr auto kRetryTokenLifetime = std::chrono::seconds(10);

// ngtcp2's own trace on stderr, for debugging the transport: VARMELLO_QUIC_TRACE=1.
void trace_printf(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // timestamp() is the clock given to ngtcp2, which counts in nanoseconds, so the division prints
  // microseconds: 5,000,000 shows as 5000.
  std::fprintf(stderr, "%lld ", static_cast<long long>(timestamp() / 1000));
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

// Whether the path to `remote` carries loopback-sized datagrams: 127.0.0.1 and ::1, and any
// other address the kernel routes through the loopback interface (one of this machine's own, as
// when two services on one machine reach each other by its interface address).
bool loopback_path(const UdpSocket& socket, const SocketAddress& remote,
                   const RawAddress& remote_raw, const RelayPath* relay) {
  // Through a relay the datagrams cross the relay's network, whatever its address.
  if (relay && relay->socket() == &socket && relay->carries(remote)) return false;
  if (remote.is_loopback()) return true;
  constexpr std::size_t kHeaders = 48;  // IPv6 and UDP
  // The 48 bytes are a 40-byte IPv6 header plus 8 bytes of UDP, so the test asks whether a full
  // loopback payload fits in one packet on this route. An ordinary 1500-byte Ethernet route falls
  // far short. If the MTU cannot be found, the path counts as not loopback and keeps ngtcp2's
  // default sizes.
  auto mtu = socket.route_mtu(remote_raw);
  return mtu && *mtu >= kLoopbackPayloadSize + kHeaders;
}

// Shared by dial() and accept(). The handshake timeout is in nanoseconds: a dial passes what is
// left until its deadline, an accepted connection the endpoint's configured limit.
void fill_settings(ngtcp2_settings& settings, const TransportConfig& transport, bool loopback,
                   ngtcp2_duration handshake_timeout) {
  ngtcp2_settings_default(&settings);
  // Must come from the same clock as the times later passed to ngtcp2, because its timers are
  // computed relative to this start.
  settings.initial_ts = timestamp();
  settings.cc_algo = NGTCP2_CC_ALGO_CUBIC;
  settings.handshake_timeout = handshake_timeout;
  if (std::getenv("VARMELLO_QUIC_TRACE")) settings.log_printf = &trace_printf;
  if (loopback) {
    // Without this flag ngtcp2 keeps datagrams at its small initial size until path MTU discovery
    // raises it. Here the size is already known from the route, so the limit is lifted and the
    // probing turned off together.
    settings.no_tx_udp_payload_size_shaping = 1;
    settings.max_tx_udp_payload_size = kLoopbackPayloadSize;
    settings.no_pmtud = 1;
    // Datagrams of 64 KiB: an acknowledgement every four (256 KiB) rather than every two
    // halves the acknowledgements both ends handle without slowing loss detection.
    settings.ack_thresh = kLoopbackAckThreshold;
  }
  (void)transport;
}

// These values are advertised to the peer and bound what it may send to us; our own sending is
// bound by the peer's parameters.
void fill_params(ngtcp2_transport_params& params, const TransportConfig& transport) {
  ngtcp2_transport_params_default(&params);
  params.initial_max_streams_bidi = transport.max_concurrent_bidi_streams;
  // Zero unidirectional streams means the peer may not open one at all; the zero window for them
  // below goes with it.
  params.initial_max_streams_uni = 0;
  // "Local" and "remote" name the side that opened the stream. Both get the same window, so a
  // stream's receive limit does not depend on who opened it.
  params.initial_max_stream_data_bidi_local = transport.stream_receive_window;
  params.initial_max_stream_data_bidi_remote = transport.stream_receive_window;
  params.initial_max_stream_data_uni = 0;
  params.initial_max_data = transport.connection_receive_window;
  params.max_idle_timeout = static_cast<ngtcp2_duration>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(transport.idle_timeout).count());
  params.max_udp_payload_size = kMaxPayloadSize;
}

}  // namespace

// ---- admission ----

QuicEndpoint::Admit QuicEndpoint::reserve_handshake(bool address_validated) {
  // The checks and the increment share one lock, so two Initials arriving together cannot both
  // take the last slot.
  std::lock_guard lock(mutex_);
  if (closed_) return Admit::drop;
  // The order of the checks decides the answer. Say max_connections is 100, max_handshakes 20 and
  // retry_above_handshakes 10. With 88 established and 12 in handshake the sum is 100, so the
  // client is refused. With 80 and 12 there is room, but 12 is past 10: an unproven address gets a
  // Retry, a proven one is accepted and becomes the 13th.
  if (incoming_handshakes_ + incoming_established_ >= limits_.max_connections) {
    return Admit::refuse;
  }
  // A full handshake table is answered with silence rather than a refusal: a QUIC client resends
  // its Initial when it hears nothing, so it may still get in once a slot frees up.
  if (incoming_handshakes_ >= limits_.max_handshakes) return Admit::drop;
  if (!address_validated && incoming_handshakes_ >= limits_.retry_above_handshakes) {
    return Admit::retry;
  }
  // Only an accepted Initial is counted. A Retry leaves the counters alone, and the client
  // competes for a slot afresh when it returns with its token.
  ++incoming_handshakes_;
  return Admit::accept;
}

// The caller holds mutex_. Each count drops only for the stage the connection had reached; any
// other value of `held` changes nothing.
void QuicEndpoint::release_locked(Admission held) {
  if (held == Admission::handshake) --incoming_handshakes_;
  if (held == Admission::established) --incoming_established_;
}

// Returns a connection only when the Initial was admitted and its state set up; otherwise nullptr,
// whether the sender was answered (Retry, close) or not. Once reserve_handshake() returns accept,
// a handshake slot is held and a later failure has to give it back.
std::shared_ptr<QuicConnection> QuicEndpoint::admit(const std::shared_ptr<UdpSocket>& socket,
                                                    const RawAddress& from,
                                                    std::span<const uint8_t> packet) {
  ngtcp2_pkt_hd header;
  if (ngtcp2_accept(&header, packet.data(), packet.size()) != 0) return nullptr;
  if (header.type != NGTCP2_PKT_INITIAL) return nullptr;  // 0-RTT is not offered
  std::optional<ngtcp2_cid> original_dcid;
  // The first byte tells a Retry token from other kinds. A token of another kind is not an error:
  // it is ignored, and the address counts as unproven.
  if (header.token.len > 0 && header.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
    ngtcp2_cid odcid;
    // The token verifies only with the same client address, version and connection id it was made
    // for, and within its lifetime. On success it yields the destination id of the client's very
    // first Initial, which nothing on this side had stored.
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
  // Having an original id means the Retry token was verified, which is what proves the address.
  // Such a client is never sent a second Retry.
  switch (reserve_handshake(original_dcid.has_value())) {
    case Admit::accept:
      break;
    case Admit::retry:
      send_retry(*socket, from, header);
      return nullptr;
    case Admit::refuse:
      send_initial_close(*socket, from, header, NGTCP2_CONNECTION_REFUSED, "too many connections");
      return nullptr;
    case Admit::drop:
      count([](QuicEndpointStats& stats) { ++stats.handshakes_dropped; });
      return nullptr;
  }
  auto accepted = QuicConnection::accept(shared_from_this(), socket, from, header,
                                         original_dcid ? &*original_dcid : nullptr);
  if (!accepted) {
    {
      // release_locked() needs mutex_; the inner block gives it up before the logging.
      std::lock_guard lock(mutex_);
      release_locked(Admission::handshake);
    }
    base::log_debug("quic: refused an incoming connection", {{"error", accepted.error()}});
    return nullptr;
  }
  return std::move(*accepted);
}

void QuicEndpoint::send_retry(UdpSocket& socket, const RawAddress& from,
                              const ngtcp2_pkt_hd& header) {
  // The client will address its next Initial to this new id. The token is bound to it and also
  // carries the original destination id, so the endpoint keeps no record of the client between the
  // two Initials.
  ngtcp2_cid retry_scid = random_cid();
  std::array<uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
  ngtcp2_ssize token_size = ngtcp2_crypto_generate_retry_token(
      token.data(), retry_secret_.data(), retry_secret_.size(), header.version, from.get(),
      from.length, &retry_scid, &header.dcid, timestamp());
  if (token_size < 0) return;
  std::array<uint8_t, kHandshakePayloadSize> out;
  // The client's source id becomes the destination of the answer. Its original destination id is
  // not sent as a field but goes into the Retry's integrity tag, by which the client checks that
  // the Retry answers its own Initial.
  ngtcp2_ssize size =
      ngtcp2_crypto_write_retry(out.data(), out.size(), header.version, &header.scid, &retry_scid,
                                &header.dcid, token.data(), static_cast<std::size_t>(token_size));
  if (size <= 0) return;
  send_datagram(socket, from, {out.data(), static_cast<std::size_t>(size)});
  count([](QuicEndpointStats& stats) { ++stats.retries_sent; });
}

void QuicEndpoint::send_initial_close(UdpSocket& socket, const RawAddress& from,
                                      const ngtcp2_pkt_hd& header, std::uint64_t code,
                                      std::string_view reason) {
  std::array<uint8_t, kHandshakePayloadSize> out;
  // Written from the packet header alone, with no ngtcp2 connection behind it. The ids swap roles:
  // the client's source id is the destination here, and the id it addressed is the source.
  ngtcp2_ssize size = ngtcp2_crypto_write_connection_close(
      out.data(), out.size(), header.version, &header.scid, &header.dcid, code,
      reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
  if (size <= 0) return;
  send_datagram(socket, from, {out.data(), static_cast<std::size_t>(size)});
  // Only refusals at the connection cap are counted; a close for an invalid token is not.
  if (code == NGTCP2_CONNECTION_REFUSED) {
    count([](QuicEndpointStats& stats) { ++stats.connections_refused; });
  }
}

std::function<void()> QuicEndpoint::abandon_action(
    const std::shared_ptr<QuicConnection>& connection) {
  // Weak, so an action that is still stored somewhere does not keep the connection alive. Run
  // after the connection is gone, it does nothing.
  std::weak_ptr<QuicConnection> weak = connection;
  return [weak] {
    if (auto dialled = weak.lock()) dialled->abandon();
  };
}

// ---- setting up a connection ----

ngtcp2_callbacks QuicConnection::callbacks(Role role) {
  ngtcp2_callbacks callbacks{};
  if (role == Role::client) {
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
  } else {
    callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  }
  callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  // Packet protection goes through the module's own functions rather than ngtcp2's helpers, so
  // they have to know the 1-RTT keys. on_traffic_secret() supplies the first generation and
  // on_update_key() each later one.
  callbacks.encrypt = &encrypt_packet;
  callbacks.decrypt = &decrypt_packet;
  callbacks.hp_mask = &header_protection_mask;
  callbacks.update_key = &QuicConnection::on_update_key;
  callbacks.delete_crypto_aead_ctx = &QuicConnection::on_delete_aead_ctx;
  callbacks.delete_crypto_cipher_ctx = &QuicConnection::on_delete_cipher_ctx;
  callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  callbacks.handshake_completed = &QuicConnection::on_handshake_completed;
  callbacks.handshake_confirmed = &QuicConnection::on_handshake_confirmed;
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

// The session's keylog function: each traffic secret to its connection.
int note_traffic_secret(gnutls_session_t session, const char* label, const gnutls_datum_t* secret);

// Needs conn_ to exist already, since the session is attached to it. The address of conn_ref_ goes
// with the session because the TLS callbacks get only the session and find their way back to this
// connection through its pointer.
Result<void> QuicConnection::init_tls(const std::vector<std::string>& alpns) {
  auto endpoint = endpoint_.lock();
  if (!endpoint) return Error::io("the endpoint is closed");
  auto session = make_tls_session(role_ == Role::client ? TlsRole::client : TlsRole::server,
                                  endpoint->identity(), alpns, &conn_ref_);
  if (!session) return session.error();
  tls_ = std::move(*session);
  ngtcp2_conn_set_tls_native_handle(conn_, tls_.get());
  // Read before it is replaced: on_traffic_secret() passes every secret on to this earlier
  // function, and reading it after the next line would return note_traffic_secret itself and
  // recurse.
  previous_keylog_ = gnutls_session_get_keylog_function(tls_.get());
  gnutls_session_set_keylog_function(tls_.get(), &note_traffic_secret);
  // Zero leaves ngtcp2's default, which sends no keep-alives.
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
  // A deadline already in the past would give a negative duration, and the cast to ngtcp2's
  // unsigned nanoseconds would turn it into centuries: -5 ms becomes nearly 2^64 ns. The floor of
  // 1 ms lets such a dial time out at once.
  auto remaining = std::max(deadline - Clock::now(), Clock::duration(std::chrono::milliseconds(1)));
  fill_settings(
      settings, connection->transport_,
      loopback_path(*socket, remote, connection->remote_raw_, endpoint->relay_path().get()),
      static_cast<ngtcp2_duration>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count()));
  ngtcp2_transport_params params;
  fill_params(params, connection->transport_);
  ngtcp2_path path =
      path_of(connection->local_for_locked(connection->remote_raw_), connection->remote_raw_);
  ngtcp2_callbacks callbacks = QuicConnection::callbacks(Role::client);
  std::lock_guard lock(connection->mutex);
  // The last argument is the raw pointer the static callbacks receive as user_data and cast back
  // to QuicConnection. It holds no reference, so the connection object must outlive conn_.
  int rv = ngtcp2_conn_client_new(&connection->conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1,
                                  &callbacks, &settings, &params, nullptr, connection.get());
  if (rv != 0) return Error::internal("cannot create a QUIC connection: " + quic_error_text(rv));
  std::vector<std::string> offered{alpn};
  // The order matters. The first datagram carries the TLS ClientHello, so the session must be
  // attached before anything is written, and the server's answer is addressed to scid, so that id
  // is registered before write_locked() can send.
  TRY(connection->init_tls(offered));
  connection->register_cid(scid);
  connection->write_locked();
  return connection;
}

// Sets the connection up from the Initial's header only; the packet itself is not processed here,
// and unlike dial() nothing is written.
Result<std::shared_ptr<QuicConnection>> QuicConnection::accept(
    std::shared_ptr<QuicEndpoint> endpoint, std::shared_ptr<UdpSocket> socket,
    const RawAddress& remote, const ngtcp2_pkt_hd& header, const ngtcp2_cid* original_dcid) {
  auto connection = std::make_shared<QuicConnection>(Role::server, endpoint, socket, remote);
  connection->admission_ = Admission::handshake;
  ngtcp2_cid scid = random_cid();
  ngtcp2_settings settings;
  fill_settings(settings, connection->transport_,
                loopback_path(*socket, connection->remote_, connection->remote_raw_,
                              endpoint->relay_path().get()),
                static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 endpoint->limits().handshake_timeout)
                                                 .count()));
  ngtcp2_transport_params params;
  fill_params(params, connection->transport_);
  // The client compares these ids with what it saw and gives up if they differ. If its first
  // Initial went to id A and a Retry answered with id B, this second Initial is addressed to B:
  // original_dcid must be A, from the token, and retry_scid B. Without a Retry the header still
  // holds A.
  if (original_dcid) {
    params.original_dcid = *original_dcid;
    params.retry_scid = header.dcid;
    params.retry_scid_present = 1;
    settings.token = header.token;
  } else {
    params.original_dcid = header.dcid;
  }
  params.stateless_reset_token_present = 1;
  // The token is computed from the connection id alone, so it can be worked out again from a
  // packet's id after the connection's state is gone.
  auto reset_token = endpoint->reset_tokens().token_for({scid.data, scid.datalen});
  std::copy(reset_token.begin(), reset_token.end(), params.stateless_reset_token);
  ngtcp2_path path =
      path_of(connection->local_for_locked(connection->remote_raw_), connection->remote_raw_);
  ngtcp2_callbacks callbacks = QuicConnection::callbacks(Role::server);
  std::lock_guard lock(connection->mutex);
  int rv = ngtcp2_conn_server_new(&connection->conn_, &header.scid, &scid, &path, header.version,
                                  &callbacks, &settings, &params, nullptr, connection.get());
  if (rv != 0) return Error::internal("cannot accept a QUIC connection: " + quic_error_text(rv));
  TRY(connection->init_tls(endpoint->alpns()));
  // Both ids lead to this connection: the client goes on using the id it first addressed until it
  // has learned scid from the server's reply.
  connection->register_cid(header.dcid);
  connection->register_cid(scid);
  return connection;
}

// ---- TLS verification ----

int verify_certificate(gnutls_session_t session) {
  // GnuTLS passes only the session; its pointer leads to the connection reference, whose user_data
  // is the QuicConnection.
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  return static_cast<QuicConnection*>(ref->user_data)->verify_peer(session);
}

// ---- the 1-RTT keys for the vector AEAD ----

int note_traffic_secret(gnutls_session_t session, const char* label, const gnutls_datum_t* secret) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  return static_cast<QuicConnection*>(ref->user_data)->on_traffic_secret(session, label, secret);
}

int QuicConnection::on_traffic_secret(gnutls_session_t session, const char* label,
                                      const gnutls_datum_t* secret) {
  // Only the two first-generation 1-RTT secrets are picked out by label. Other labels, such as
  // those of the handshake secrets, just pass through to the earlier keylog function.
  std::string_view name(label);
  bool client_secret = name == "CLIENT_TRAFFIC_SECRET_0";
  if (client_secret || name == "SERVER_TRAFFIC_SECRET_0") {
    // The client seals with the client's secret and opens with the server's.
    bool ours = client_secret == (role_ == Role::client);
    // The negotiated version reads 0 until it is settled, and the secrets can arrive before that.
    // The client's chosen version then stands in, because key derivation depends on the version.
    std::uint32_t version = ngtcp2_conn_get_negotiated_version(conn_);
    if (version == 0) version = ngtcp2_conn_get_client_chosen_version(conn_);
    packet_keys_.offer_traffic_secret(ours ? PacketKeys::Use::seal : PacketKeys::Use::open, session,
                                      version, {secret->data, secret->size});
  }
  return previous_keylog_ ? previous_keylog_(session, label, secret) : 0;
}

int QuicConnection::on_update_key(ngtcp2_conn* conn, uint8_t* rx_secret, uint8_t* tx_secret,
                                  ngtcp2_crypto_aead_ctx* rx_aead_ctx, uint8_t* rx_iv,
                                  ngtcp2_crypto_aead_ctx* tx_aead_ctx, uint8_t* tx_iv,
                                  const uint8_t* current_rx_secret,
                                  const uint8_t* current_tx_secret, size_t secret_length,
                                  void* user_data) {
  // What ngtcp2_crypto_update_key_cb does, keeping the new keys for the vector AEAD.
  std::array<uint8_t, 64> rx_key{};
  std::array<uint8_t, 64> tx_key{};
  // Derives the next generation in both directions: the secrets, IVs and AEAD contexts go to
  // ngtcp2, while the raw keys land in the local buffers for packet_keys_.
  int rv = ngtcp2_crypto_update_key(conn, rx_secret, tx_secret, rx_aead_ctx, rx_key.data(), rx_iv,
                                    tx_aead_ctx, tx_key.data(), tx_iv, current_rx_secret,
                                    current_tx_secret, secret_length);
  if (rv == 0) {
    auto* self = static_cast<QuicConnection*>(user_data);
    std::size_t length = ngtcp2_crypto_aead_keylen(&ngtcp2_conn_get_crypto_ctx(conn)->aead);
    length = std::min(length, rx_key.size());
    // Each key is stored together with the context ngtcp2 will hand to the packet functions. What
    // we receive is opened with the rx key, what we send is sealed with the tx key.
    self->packet_keys_.add(PacketKeys::Use::open, {rx_key.data(), length}, *rx_aead_ctx);
    self->packet_keys_.add(PacketKeys::Use::seal, {tx_key.data(), length}, *tx_aead_ctx);
  }
  // Runs on failure too, since a partly finished update may have written key bytes. explicit_bzero
  // is used because the compiler may drop a plain memset of buffers that are about to go out of
  // scope.
  explicit_bzero(rx_key.data(), rx_key.size());
  explicit_bzero(tx_key.data(), tx_key.size());
  return rv == 0 ? 0 : NGTCP2_ERR_CALLBACK_FAILURE;
}

int QuicConnection::verify_peer(gnutls_session_t session) {
  // A nonzero result makes GnuTLS abort the handshake. peer_ is set only on the path that
  // succeeds, and on_handshake_completed() relies on that.
  auto key = peer_certificate_key(session);
  if (!key) return GNUTLS_E_CERTIFICATE_ERROR;
  auto node_id = NodeId::from_bytes(*key);
  if (!node_id) return GNUTLS_E_CERTIFICATE_ERROR;
  // Only dial() sets expected_peer_. An accepted connection takes whichever node id the
  // certificate carries and records it. On a mismatch the id that did answer is kept in
  // mismatched_peer_, apart from peer_.
  if (expected_peer_ && *node_id != *expected_peer_) {
    mismatched_peer_ = *node_id;
    return GNUTLS_E_CERTIFICATE_ERROR;
  }
  peer_ = *node_id;
  return 0;
}

void QuicConnection::on_rand(uint8_t* destination, size_t length, const ngtcp2_rand_ctx*) {
  crypto::random_bytes({destination, length});
}

// ---- the handshake's outcome ----

int QuicConnection::on_handshake_completed(ngtcp2_conn*, void* user_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  auto chosen = selected_alpn(self->tls_.get());
  // Completion needs both an identified peer and an agreed protocol. A client also insists on the
  // protocol it offered; a server takes over the one that was selected, so alpn_ is filled on
  // either side.
  if (!self->peer_ || !chosen) return NGTCP2_ERR_CALLBACK_FAILURE;
  if (self->role_ == Role::client && *chosen != self->alpn_) return NGTCP2_ERR_CALLBACK_FAILURE;
  self->alpn_ = *chosen;
  // The state changes before the wake-up because wait_handshake() tests state_ when it is woken.
  self->state_ = State::established;
  self->waiters_.notify_all();
  if (self->role_ == Role::server) {
    // For a server, completing the handshake also confirms it; a client has to wait for the
    // server's HANDSHAKE_DONE, which comes in through on_handshake_confirmed().
    self->handshake_confirmed_ = true;
    if (auto endpoint = self->endpoint_.lock()) {
      // admitted() is given the stage held so far, so admission_ moves on only afterwards. Both
      // happen before deliver() hands the connection out, so the receiver finds it already counted
      // as established.
      endpoint->admitted(self->admission_);
      self->admission_ = Admission::established;
      endpoint->deliver(self->shared_from_this());
    }
  }
  return 0;
}

int QuicConnection::on_handshake_confirmed(ngtcp2_conn*, void* user_data) {
  static_cast<QuicConnection*>(user_data)->handshake_confirmed_ = true;
  return 0;
}

Error QuicConnection::handshake_failure_locked(const ngtcp2_connection_close_error& error) const {
  // The specific cases come first. Alert 120 arrives as 0x100 + 120 = 0x178, which the general
  // alert range further down would match as well. That range covers alerts 1 to 255: code 0x12a is
  // reported as alert 42, while exactly 0x100 falls through to the plain message at the end.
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

asio::awaitable<Result<void>> QuicConnection::wait_handshake(Clock::time_point deadline) {
  // Keeps the connection alive while the coroutine is suspended.
  auto self = shared_from_this();
  // The deadline abandons the dial from the connection's strand, which wakes this wait. Racing
  // the wait against a timer instead would let the timer's completion emit a cancellation on one
  // thread while the woken wait frees its cancellation handler on another.
  asio::steady_timer timer(executor_, deadline);
  // The timer lives in the coroutine's frame, so returning destroys it and cancels this wait. Its
  // action holds the connection weakly and then sees an error code.
  timer.async_wait(dial_deadline_action(self));
  for (;;) {
    {
      // The state is checked under the lock before each wait, so a handshake that ended before
      // this call returns at once. The lock is released before the co_await, as a suspended
      // coroutine must not hold it.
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
  // The timer may fire just as the handshake completes or fails. Whichever takes the mutex first
  // wins, and a late timeout leaves an established connection untouched.
  if (state_ != State::handshaking) return;
  // Set before the connection is closed, so that the waiter finds this error rather than the
  // general "closed" one.
  handshake_error_ = Error::io("dial to " + remote_.to_string() + " timed out (no answer)");
  ngtcp2_connection_close_error error;
  ngtcp2_connection_close_error_default(&error);
  ngtcp2_connection_close_error_set_application_error(&error, 0, nullptr, 0);
  close_locked(error, CloseReason{CloseKind::closed_locally, 0, "dial abandoned"});
}

void QuicConnection::abandon() {
  std::lock_guard lock(mutex);
  if (state_ != State::handshaking) return;
  // Unlike the timeout, this keeps an error that is already recorded, so the first cause is the
  // one reported.
  if (!handshake_error_) handshake_error_ = Error::io("dial abandoned");
  ngtcp2_connection_close_error error;
  ngtcp2_connection_close_error_default(&error);
  ngtcp2_connection_close_error_set_application_error(&error, 0, nullptr, 0);
  close_locked(error, CloseReason{CloseKind::closed_locally, 0, "dial abandoned"});
}

}  // namespace varmello::net::detail::quic
