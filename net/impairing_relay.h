#pragma once
// Test support: a UDP forwarder on 127.0.0.1 between a client and a server endpoint that loses,
// duplicates and reorders datagrams, moves to a new source port, or points at another server,
// so that the endpoint's tests can run over a path that is not clean loopback.

#include <cstdint>
#include <memory>

#include "net/address.h"

namespace varmello::net::testing {

struct RelayImpairments {
  // Fractions of the datagrams, in each direction: dropped, sent twice, held back and sent after
  // the next one (or after a few milliseconds when none follows).
  double loss = 0;
  double duplicate = 0;
  double reorder = 0;
  // Fraction of the short-header datagrams (1-RTT packets) forwarded with one bit flipped in a
  // byte past the first 20 (the packet number, the payload or its tag): damaged on the way.
  double corrupt = 0;
  // Every datagram from the server to the client is dropped.
  bool drop_to_client = false;
  // From the client, only the first datagram for each destination connection id passes: a
  // client that sends one Initial and then goes away (abandoned handshakes).
  bool first_datagram_per_connection = false;
};

class ImpairingRelay {
 public:
  // Forwards the datagrams of the client that sends to address() to `server`, and the server's
  // answers back to that client. `seed` makes the impairments repeatable.
  explicit ImpairingRelay(const SocketAddress& server, std::uint32_t seed = 1);
  ~ImpairingRelay();
  ImpairingRelay(const ImpairingRelay&) = delete;
  ImpairingRelay& operator=(const ImpairingRelay&) = delete;

  // Where the client sends.
  SocketAddress address() const;
  void set_impairments(const RelayImpairments& impairments);
  // From now on the server sees the client from a new source port; the old port is closed, as
  // after a NAT rebinding.
  void change_source_port();
  // Forwards to another server from now on (a peer restarted on another port behind the same
  // address).
  void set_server(const SocketAddress& server);
  // The source port the server currently sees.
  std::uint16_t source_port() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace varmello::net::testing
