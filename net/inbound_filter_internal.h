#pragma once
// Which senders the QUIC endpoint hears. While the egress gate (net/egress_gate.h) says the
// local-only mode is in force (and before the terms are accepted, which counts as local-only),
// a datagram from an address the gate does not allow is dropped before anything reads it: no
// handshake, Retry, refusal, close or stateless reset answers it, so nothing of ours leaves
// towards such an address. Dials keep to the same rule on their side (`dialable_addresses`).
//
// Asking the gate reads the service's settings, so the answer is kept: it is asked when the
// endpoint starts, when the endpoint's address services are replaced (which is how a change of
// network mode reaches a running endpoint) and, while datagrams arrive, once a second at most.

#include <atomic>
#include <cstdint>

#include "net/address.h"
#include "net/endpoint_internal.h"
#include "net/udp_socket_internal.h"

namespace varmello::net::detail {

// One receive loop's last sender let in under the local-only mode: a run of datagrams from one
// peer is judged once.
struct AdmittedSender {
  RawAddress address;
  std::uint64_t generation = 0;  // the filter's answer it was judged under; 0: none
};

class InboundFilter {
 public:
  static constexpr Clock::duration kRecheckInterval = std::chrono::seconds(1);

  // Asks the installed gate now; true when the local-only mode came into force with this answer.
  bool refresh();
  // The same, when the last answer is older than kRecheckInterval; false otherwise.
  bool refresh_if_stale();
  bool local_only() const { return local_only_.load(std::memory_order_acquire); }
  // Whether a datagram from `from` may be read. `memo` belongs to the caller's receive loop.
  bool admits(const RawAddress& from, AdmittedSender& memo) const;
  // Whether `address` may be a connection's peer under the answer in force.
  bool allows(const SocketAddress& address) const;

 private:
  std::atomic<bool> local_only_{false};
  std::atomic<std::uint64_t> generation_{1};
  std::atomic<Clock::rep> checked_at_{0};
};

}  // namespace varmello::net::detail
