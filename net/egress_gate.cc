/*
 * Keeps one process-wide gate behind a mutex and puts outbound calls, listener replies and peer
 * dials to it. Each check takes its own reference first and asks the gate after the lock is
 * released, so a slow verdict blocks nobody and a gate replaced meanwhile lives until the check
 * ends.
 */
#include "net/egress_gate.h"

#include <mutex>

#include "base/log.h"

namespace varmello::net {
namespace {

struct GateSlot {
  std::mutex mutex;
  std::shared_ptr<const EgressGate> gate;
};

GateSlot& slot() {
  // Built on first use, so a gate can be installed even during static initialization.
  static GateSlot instance;
  return instance;
}

}  // namespace

void install_egress_gate(std::shared_ptr<const EgressGate> gate) {
  std::lock_guard lock(slot().mutex);
  slot().gate = std::move(gate);
}

std::shared_ptr<const EgressGate> egress_gate() {
  std::lock_guard lock(slot().mutex);
  return slot().gate;
}

std::expected<EgressPermit, EgressDenial> admit_outbound(std::string_view service,
                                                         std::string_view url) {
  std::shared_ptr<const EgressGate> gate = egress_gate();
  if (!gate) return EgressPermit{};
  auto verdict = gate->admit(service, url);
  if (!verdict) {
    base::log_warn("outbound discovery call refused by the egress guard",
                   {{"code", std::string(kEgressBlockedCode)},
                    {"service", verdict.error().service},
                    {"target", verdict.error().target}});
  }
  return verdict;
}

std::string ip_text(const SocketAddress& address) {
  // Without the zone of a link-local address: the address alone says whether it is private.
  std::string text = address.ip_string();
  // Without a '%', find gives npos and substr keeps the whole text; "fe80::1%2" becomes "fe80::1".
  return text.substr(0, text.find('%'));
}

bool may_answer_sender(std::string_view ip) {
  std::shared_ptr<const EgressGate> gate = egress_gate();
  if (!gate || !gate->local_only()) return true;
  auto address = SocketAddress::from_ip(ip, 0);
  return address && gate->allows_address(ip_text(*address));
}

std::vector<SocketAddress> dialable_addresses(std::vector<SocketAddress> addresses) {
  std::shared_ptr<const EgressGate> gate = egress_gate();
  // The mode is read once for the whole list. The result may be empty, which Endpoint::connect
  // turns into a permission error.
  if (!gate || !gate->local_only()) return addresses;
  std::erase_if(addresses, [&gate](const SocketAddress& address) {
    return !gate->allows_address(ip_text(address));
  });
  return addresses;
}

std::string denial_text(const EgressDenial& denial) {
  return denial.message + " [" + std::string(kEgressBlockedCode) + "]";
}

}  // namespace varmello::net
