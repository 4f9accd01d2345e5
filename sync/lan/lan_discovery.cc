#include "sync/lan/lan_discovery.h"

namespace varmello::sync {

std::unique_ptr<LanDiscovery> LanDiscovery::start(boost::asio::any_io_executor executor,
                                                  std::string own_node_id,
                                                  std::shared_ptr<LanPeerTable> table,
                                                  std::shared_ptr<PeerAddressBook> book,
                                                  BeaconSources sources,
                                                  LanDiscoveryOptions options) {
  std::unique_ptr<LanDiscovery> discovery(new LanDiscovery());
  discovery->sender_ = BeaconSender::start(executor, std::move(sources), std::move(options.sender));
  // A machine heard for the first time gets our beacon at once rather than up to a period
  // later. The receiver ends before the sender goes (stop), so the pointer stays valid.
  options.receiver.on_first_heard = [sender = discovery->sender_.get()] { sender->send_soon(); };
  auto receiver = BeaconReceiver::start(std::move(own_node_id), std::move(table), std::move(book),
                                        options.receiver);
  if (receiver) discovery->receiver_ = std::move(*receiver);
  return discovery;
}

LanDiscovery::~LanDiscovery() { stop(); }

void LanDiscovery::stop() {
  receiver_.reset();
  if (sender_) sender_->stop();
}

}  // namespace varmello::sync
