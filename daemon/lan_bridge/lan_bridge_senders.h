#pragma once
// Who may connect to the LAN bridge: browsers of the local network. The bridge listens on every
// IPv4 interface, a public one too, so the listener judges each sender's address (at the
// connection and before each answer) and a sender it turns down gets no byte at all:
// - in the local-only mode, and before the terms are accepted, only the senders the egress
//   gate allows (the private networks: net/egress_gate.h `may_answer_sender`);
// - otherwise those too, and besides them a sender on the subnet of one of this machine's own
//   interfaces (loopback aside): a local network may use public addresses.

#include <cstdint>
#include <string_view>
#include <vector>

namespace varmello::daemon {

// An IPv4 interface address with its netmask, host byte order.
struct InterfaceSubnet {
  std::uint32_t address = 0;
  std::uint32_t netmask = 0;
};

// The subnets of this machine's IPv4 interfaces other than loopback, in the order the system
// lists them (netmask 0 where it gives none).
std::vector<InterfaceSubnet> lan_interface_subnets();

// Whether the IPv4 address `address` (host byte order) lies on one of `subnets`; a subnet with
// an empty netmask holds no address.
bool on_interface_subnet(std::uint32_t address, const std::vector<InterfaceSubnet>& subnets);

// Whether the bridge answers a sender at the IP address `ip`.
bool lan_bridge_admits(std::string_view ip);

}  // namespace varmello::daemon
