#pragma once
// The one gate every outside call of this library passes: the discovery relays' HTTP requests
// (pkarr publishing and lookups) and the DNS questions of the DNS address lookup. The program
// installs its outbound egress guard here (the auth library does, with the service's guard),
// so these calls are judged, refused and shown in the egress audit like every other outside
// call. Without an installed gate (this library's own tests) every call passes.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"

namespace varmello::net {

// The code a refused call carries into its error and its log line.
inline constexpr std::string_view kEgressBlockedCode = "offline_egress_blocked";

// What the gate lets through.
struct EgressPermit {
  // The local-only mode is in force: every connection must land on a private address.
  bool local_only = false;
  // For a name the gate had to resolve: the checked addresses to connect to (no second lookup).
  std::vector<std::string> pinned_addresses;
};

// A refused call: the service tag, the refused host and the gate's message. The gate has
// recorded it already.
struct EgressDenial {
  std::string service;
  std::string target;
  std::string message;
};

class EgressGate {
 public:
  virtual ~EgressGate() = default;
  // Judges a call of `service` to `url` (for DNS: "dns://host").
  virtual std::expected<EgressPermit, EgressDenial> admit(std::string_view service,
                                                          std::string_view url) const = 0;
  // Whether the local-only mode is in force now: peer dials then reach private addresses only.
  virtual bool local_only() const = 0;
  // Whether a connection may reach the IP address `address` (text, no brackets) under a
  // local-only permit.
  virtual bool allows_address(std::string_view address) const = 0;
  // Records a connection about to reach `target`, an address a permit's local-only rule does
  // not allow, and returns its denial.
  virtual EgressDenial refuse(std::string_view service, std::string_view target) const = 0;
};

// The process's gate, replacing any installed before; null removes it.
void install_egress_gate(std::shared_ptr<const EgressGate> gate);
// The installed gate, or null.
std::shared_ptr<const EgressGate> egress_gate();

// Asks the installed gate; with none, a plain permit. A denial is logged (with the gate's code).
std::expected<EgressPermit, EgressDenial> admit_outbound(std::string_view service,
                                                         std::string_view url);

// The error text of a denial: "<message> [offline_egress_blocked]".
std::string denial_text(const EgressDenial& denial);

// An address without its port, brackets and zone ("203.0.113.5", "fd00::1", "fe80::1").
std::string ip_text(const SocketAddress& address);

// Whether a listener may answer a sender at the IP address `ip` (text, no port or brackets; a
// link-local address may carry its zone, "fe80::1%2" or "fe80::1%eth0"): always, unless the
// local-only mode is in force (before the terms are accepted too) and the gate does not allow
// the address. An address that does not read is not answered then. Asks the gate on every call.
bool may_answer_sender(std::string_view ip);

// The peer addresses a dial may use: all of them, or in the local-only mode only those the
// gate allows (the rest never see a packet). Peer connections are confined by the mode itself:
// nothing is recorded as a refusal.
std::vector<SocketAddress> dialable_addresses(std::vector<SocketAddress> addresses);

}  // namespace varmello::net
