#pragma once
// The addresses a beacon announces and the destinations it is sent to.

#include <cstdint>
#include <string>
#include <vector>

#include "net/address.h"

namespace varmello::sync {

// The local IPv4 addresses the system would use towards "8.8.8.8:80", "192.168.0.1:80",
// "10.0.0.1:80" and "172.16.0.1:80" (a connected UDP socket sends nothing), in that order,
// without duplicates, 0.0.0.0 or 127.0.0.0/8: at most four.
std::vector<std::string> detect_local_lan_ipv4s();

// The beacon's "lan_ips": `detected`, then every IPv4 address the endpoint is bound to that is
// neither 0.0.0.0 nor in 127.0.0.0/8 and not yet listed.
std::vector<std::string> beacon_lan_ips(std::vector<std::string> detected,
                                        const std::vector<net::SocketAddress>& bound);

// The beacon's endpoint port: the port of the first bound IPv4 address, else of the first
// address, else 0.
std::uint16_t beacon_endpoint_port(const std::vector<net::SocketAddress>& bound);

enum class LimitedBroadcast { send, skip };

// Where one beacon goes: 255.255.255.255 (unless skipped: tests that must stay on loopback),
// then a.b.c.255 for every listed address a.b.c.d that parses as IPv4 (not de-duplicated), all
// on `port`. While the process's egress gate (net/egress_gate.h) holds the local-only mode, an
// a.b.c.255 the gate does not allow is left out.
std::vector<net::SocketAddress> beacon_destinations(
    const std::vector<std::string>& lan_ips, std::uint16_t port,
    LimitedBroadcast limited = LimitedBroadcast::send);

}  // namespace varmello::sync
