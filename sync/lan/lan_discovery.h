#pragma once
// The LAN discovery of one peer node: the beacon sender task and the beacon receiver thread.
// When the receiver hears a machine for the first time, the sender answers out of turn, so two
// machines know each other within moments of the later one's start, not a period later. The node
// starts it when it is built on a bound endpoint with LAN discovery on, and keeps it for its life;
// destroying it (or stop) ends both.

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "sync/lan/beacon_receiver.h"
#include "sync/lan/beacon_sender.h"
#include "sync/lan/peer_tables.h"

namespace varmello::sync {

struct LanDiscoveryOptions {
  BeaconSenderOptions sender;
  BeaconReceiverOptions receiver;
};

class LanDiscovery {
 public:
  // `own_node_id` is the node's id text: its own beacons, heard back, are not recorded. A
  // listening socket that cannot be bound (another program holds the port without reuse) only
  // leaves the receiver out: beacons are still sent, so others still find this machine.
  static std::unique_ptr<LanDiscovery> start(boost::asio::any_io_executor executor,
                                             std::string own_node_id,
                                             std::shared_ptr<LanPeerTable> table,
                                             std::shared_ptr<PeerAddressBook> book,
                                             BeaconSources sources,
                                             LanDiscoveryOptions options = {});
  ~LanDiscovery();

  // Stops sending at once; the receiver thread ends within its receive time-out.
  void stop();

  // Null when the listening socket could not be bound (or after stop).
  const BeaconReceiver* receiver() const { return receiver_.get(); }
  const BeaconSender& sender() const { return *sender_; }

 private:
  LanDiscovery() = default;
  std::unique_ptr<BeaconReceiver> receiver_;
  std::unique_ptr<BeaconSender> sender_;
};

}  // namespace varmello::sync
