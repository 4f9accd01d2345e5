#pragma once
// The beacon sender: a task on the service's runtime that broadcasts this machine's beacon
// every 3 s (the first at once) to 255.255.255.255 and to a.b.c.255 of every announced
// address, on UDP port 47839. Each cycle asks the node for a fresh copy of its identity and
// its endpoint's bound addresses, so changes are announced within one period.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "net/address.h"
#include "sync/lan/beacon_addresses.h"
#include "sync/lan/beacon_packet.h"
#include "sync/lan/lan_identity.h"

namespace varmello::sync {

// The beacon of `identity` at `now_ms`: tags of its own node id for the current minute
// bucket, the hints of its live share grants, the given port and addresses.
LanBeaconPacket fill_beacon(const LanIdentity& identity, std::uint16_t endpoint_port,
                            std::vector<std::string> lan_ips, std::uint64_t now_ms);

struct BeaconSenderOptions {
  std::uint16_t port = kLanBeaconPort;
  std::chrono::milliseconds period{3'000};
  // Tests that must stay on loopback skip 255.255.255.255.
  LimitedBroadcast limited_broadcast = LimitedBroadcast::send;
  // Out-of-turn beacons (send_soon) come at most this often.
  std::chrono::milliseconds shortest_gap{1'000};
  // The addresses found by probing routes (detect_local_lan_ipv4s); tests put others in.
  std::function<std::vector<std::string>()> detect_addresses;
};

struct BeaconSources {
  LanIdentitySource identity;
  // The endpoint's bound socket addresses; empty (or unset) when the node has no endpoint.
  std::function<std::vector<net::SocketAddress>()> bound_addresses;
};

class BeaconSender {
 public:
  // Binds the sending socket (0.0.0.0:0, broadcast on) and starts the loop on `executor`.
  // A socket that cannot be bound leaves the loop running without sending.
  static std::unique_ptr<BeaconSender> start(boost::asio::any_io_executor executor,
                                             BeaconSources sources,
                                             BeaconSenderOptions options = {});
  ~BeaconSender();

  // Beyond the datagram in flight, nothing is sent after this returns; the loop ends at once.
  // The destructor stops too.
  void stop();
  // Sends a beacon soon, out of turn (at once, or one second after the last one), and counts
  // the period again from it. Callable from any thread.
  void send_soon();
  // Beacons sent (to every destination), for tests.
  std::uint64_t cycles() const;

  struct State;

 private:
  BeaconSender() = default;
  std::shared_ptr<State> state_;
};

}  // namespace varmello::sync
