#pragma once
// Test hooks of the QUIC endpoint.

#include "net/endpoint.h"

namespace varmello::net::detail {

// Makes a QUIC endpoint deaf and mute without closing anything, as if its machine had left the
// network: its peers find out only through their idle time-outs. No effect on other endpoints.
void make_quic_endpoint_vanish(const Endpoint& endpoint);

// Makes one side of a QUIC connection forget it, as a crash or a lost state would: the
// connection ends here without a close sent, and its connection ids and the peer's reset
// tokens leave the endpoint's tables. The peer still thinks it open.
void forget_quic_connection(const Connection& connection);

// What a QUIC endpoint holds and has done, for tests and diagnostics.
struct QuicEndpointStats {
  std::size_t incoming_handshakes = 0;   // incoming connections in handshake now
  std::size_t incoming_connections = 0;  // incoming connections now, handshakes included
  // Connections of both directions not yet terminated (closing and draining ones included).
  std::size_t connections = 0;
  // Connection and stream objects that exist: those the application holds, and those not yet
  // terminated. Once every handle is gone and the connections have ended, both are 0.
  std::size_t live_connections = 0;
  std::size_t live_streams = 0;
  std::uint64_t handshakes_dropped = 0;  // Initials dropped at the handshake cap
  std::uint64_t retries_sent = 0;
  std::uint64_t connections_refused = 0;
  std::uint64_t stateless_resets_sent = 0;
  // Datagrams dropped unread because the local-only mode does not allow their sender.
  std::uint64_t datagrams_dropped_by_mode = 0;
  // Connections ended without a word because the local-only mode came into force while their
  // peer's address was outside the private networks.
  std::uint64_t connections_ended_by_mode = 0;
  std::uint64_t probe_timeouts = 0;
  // Peers' datagrams carried through the relay, each way.
  std::uint64_t relayed_datagrams_sent = 0;
  std::uint64_t relayed_datagrams_received =
      0;  // loss detection's probe timer fired, over all connections
  // Sends that carried several datagrams cut by the kernel (UDP_SEGMENT), over all sockets, and
  // whether any socket still makes them (false once every socket refused them).
  std::uint64_t segmented_sends = 0;
  bool segmentation_enabled = false;
  // The largest datagram a write pass sent, over all sockets (loopback-sized, or path-sized).
  std::size_t largest_datagram = 0;
  // The bytes of the datagrams received, over all sockets: what crossed the link to this end.
  std::uint64_t bytes_received = 0;
  // 1-RTT packets sealed and opened through the vector AES-GCM path (not GnuTLS), over the
  // connections not yet ended.
  std::uint64_t vector_sealed_packets = 0;
  std::uint64_t vector_opened_packets = 0;
  // 1-RTT packets that went through GnuTLS instead (the vector path is missing, or no key the
  // connection learnt matched the packet's context).
  std::uint64_t gnutls_protected_packets = 0;
};
QuicEndpointStats quic_endpoint_stats(const Endpoint& endpoint);

// Makes the next segmented send of each of the endpoint's sockets fail as on a device that cannot
// offload them (EIO), so that the fallback to single datagrams can be tested.
void refuse_quic_segmentation(const Endpoint& endpoint);

// Starts a key update on a QUIC connection (new packet protection keys for both directions);
// false when it cannot start now (the previous one is not confirmed yet, or the connection is
// not established).
bool initiate_quic_key_update(const Connection& connection);

}  // namespace varmello::net::detail
