#pragma once
// The beacon receiver: an operating-system thread listening on UDP port 47839 (address and
// port reuse on, so two instances on one machine both listen) that enters every other
// machine's beacon into the LAN peer table and, for a beacon naming a valid endpoint identity
// and port, its addresses into the peer address book. It takes the tables' locks only by
// attempts that do not wait: an update that finds a table busy is dropped, and the peer's next
// beacon, 3 s later, makes it good.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "net/address.h"
#include "sync/lan/peer_tables.h"

namespace varmello::sync {

enum class BeaconOutcome {
  dropped,                // not a beacon, or our own, or without a valid node id
  table_busy,             // a table was held elsewhere: the record is lost
  table_full,             // the LAN peer table had no room for another heard machine
  unproven_source,        // sent from none of the addresses the peer proved: the record kept
  recorded,               // the peer record stored; the address book left alone
  recorded_with_address,  // the record and its addresses stored (or merged)
};

// The canonical text (64 lower-case hexadecimal digits) of a node id given with white space
// around it, in upper-case hexadecimal or in base32; none when it is not a node id.
std::optional<std::string> canonical_node_id_text(std::string_view text);

struct BeaconHandled {
  BeaconOutcome outcome = BeaconOutcome::dropped;
  bool first_heard = false;  // the LAN table had no entry under this node id
};

// Handles one datagram from `from` received at `now_ms`. Only beacons with a valid node id
// that is not ours are kept, under the id's canonical text; only unicast addresses go to the
// address book (as heard), and only for an endpoint port of 1024 or above; a beacon under the id of
// a peer whose addresses a connection proved replaces its record only when it comes from one of
// those addresses.
BeaconHandled handle_beacon_datagram(std::string_view datagram, const net::SocketAddress& from,
                                     std::string_view own_node_id, LanPeerTable& table,
                                     PeerAddressBook& book, std::uint64_t now_ms);

struct BeaconReceiverOptions {
  std::uint16_t port = 47839;  // 0: an ephemeral port of this socket alone (tests)
  // How long one receive waits before the thread looks at its stop flag again.
  std::chrono::milliseconds receive_timeout{800};
  // Called on the receiver thread when a machine is heard that the table did not hold (the
  // sender answers with a beacon of its own, so newcomers learn of us at once). Must not block.
  std::function<void()> on_first_heard;
};

class BeaconReceiver {
 public:
  // Binds the listening socket (0.0.0.0, reuse on) and starts the thread. A socket that cannot
  // be bound is the error; the caller carries on sending beacons without it.
  static base::Result<std::unique_ptr<BeaconReceiver>> start(std::string own_node_id,
                                                             std::shared_ptr<LanPeerTable> table,
                                                             std::shared_ptr<PeerAddressBook> book,
                                                             BeaconReceiverOptions options = {});
  ~BeaconReceiver();  // stops: the thread ends within one receive time-out

  BeaconReceiver(const BeaconReceiver&) = delete;
  BeaconReceiver& operator=(const BeaconReceiver&) = delete;

  std::uint16_t port() const { return port_; }
  // Datagrams handled so far, for tests that wait for one.
  std::uint64_t handled() const { return handled_.load(); }

 private:
  BeaconReceiver() = default;
  void run(int fd);

  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> handled_{0};
  std::string own_node_id_;
  std::shared_ptr<LanPeerTable> table_;
  std::shared_ptr<PeerAddressBook> book_;
  std::chrono::milliseconds receive_timeout_{800};
  std::function<void()> on_first_heard_;
  struct Socket;
  std::unique_ptr<Socket> socket_;
  std::thread thread_;
};

}  // namespace varmello::sync
