/*
 * Keeps the egress gate's local-only answer in atomics, so that the receive loops can test a
 * sender without asking for the mode each time; every refresh raises a generation number, which
 * makes the loops' remembered senders void.
 */
#include "net/inbound_filter_internal.h"

#include <cstring>

#include "net/egress_gate.h"

namespace varmello::net::detail {

bool InboundFilter::refresh() {
  checked_at_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  const std::shared_ptr<const EgressGate> gate = egress_gate();
  const bool now_local_only = gate && gate->local_only();
  const bool before = local_only_.exchange(now_local_only, std::memory_order_acq_rel);
  // Senders let in under the earlier answer are judged again.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  // True for a change from off to on alone; a mode that stays on or goes off gives false.
  return now_local_only && !before;
}

bool InboundFilter::refresh_if_stale() {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep last = checked_at_.load(std::memory_order_relaxed);
  if (now - last < kRecheckInterval.count()) return false;
  // One receive loop asks; the others go on with the answer in force.
  if (!checked_at_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return false;
  return refresh();
}

bool InboundFilter::admits(const RawAddress& from, AdmittedSender& memo) const {
  if (!local_only()) return true;
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  // After a refresh from generation 4 to 5 the memo no longer matches, and the same sender is put
  // to allows() again.
  if (memo.generation == generation && memo.address.length == from.length &&
      std::memcmp(memo.address.get(), from.get(), from.length) == 0) {
    return true;
  }
  auto address = from_raw(from.get(), from.length);
  if (!address || !allows(*address)) return false;
  // Refused senders are not remembered, so each of their datagrams is judged anew.
  memo.address = from;
  memo.generation = generation;
  return true;
}

bool InboundFilter::allows(const SocketAddress& address) const {
  if (!local_only()) return true;
  const std::shared_ptr<const EgressGate> gate = egress_gate();
  return !gate || gate->allows_address(ip_text(address));
}

}  // namespace varmello::net::detail
