/*
 * Decides whether a sender may talk to the bridge, from the egress gate's rules and this machine's
 * own IPv4 subnets. lan_bridge_admits falls back on the subnets only for an IPv4 sender that
 * gate->allows_address turns down. The interfaces are listed afresh at each such fallback, so a
 * changed network counts from the next check.
 */
#include "daemon/lan_bridge/lan_bridge_senders.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <memory>
#include <string>

#include "net/address.h"
#include "net/egress_gate.h"

namespace varmello::daemon {

std::vector<InterfaceSubnet> lan_interface_subnets() {
  std::vector<InterfaceSubnet> subnets;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return subnets;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const std::string_view name = entry->ifa_name ? entry->ifa_name : "";
    if (name == "lo" || name == "lo0") continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const auto* netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
    subnets.push_back({ntohl(address->sin_addr.s_addr),
                       netmask != nullptr ? ntohl(netmask->sin_addr.s_addr) : 0});
  }
  ::freeifaddrs(list);
  return subnets;
}

bool on_interface_subnet(std::uint32_t address, const std::vector<InterfaceSubnet>& subnets) {
  for (const InterfaceSubnet& subnet : subnets) {
    // A zero netmask has to be skipped: it would turn both sides into 0 and match every address.
    if (subnet.netmask != 0 && (address & subnet.netmask) == (subnet.address & subnet.netmask)) {
      return true;
    }
  }
  return false;
}

bool lan_bridge_admits(std::string_view ip) {
  if (!net::may_answer_sender(ip)) return false;
  const std::shared_ptr<const net::EgressGate> gate = net::egress_gate();
  if (!gate) return true;  // no address rules installed (a library test)
  auto address = net::SocketAddress::from_ip(ip, 0);
  if (!address) return false;
  if (gate->allows_address(net::ip_text(*address))) return true;
  if (!address->is_ipv4()) return false;
  const auto bytes = address->address_bytes();
  // The first byte goes highest, matching the host-order values from ntohl: bytes 10, 0, 0, 5 give
  // 0x0A000005.
  const std::uint32_t host = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                             (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
  // When the interfaces cannot be listed the vector is empty, so the sender is refused.
  return on_interface_subnet(host, lan_interface_subnets());
}

}  // namespace varmello::daemon
