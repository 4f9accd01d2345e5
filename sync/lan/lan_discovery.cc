#include "sync/lan/lan_discovery.h"

namespace varmello::sync {

std::unique_ptr<LanDiscovery> LanDiscovery::start(boost::asio::any_io_executor executor,
                                                  std::string own_node_id,
                                                  std::shared_ptr<LanPeerTable> table,
                                                  std::shared_ptr<PeerAddressBook> book,
                                                  BeaconSources sources,
                                                  LanDiscoveryOptions options) {
  std::unique_ptr<LanDiscovery> discovery(new LanDiscovery());
  auto receiver = BeaconReceiver::start(std::move(own_node_id), std::move(table), std::move(book),
                                        options.receiver);
  if (receiver) discovery->receiver_ = std::move(*receiver);
  discovery->sender_ = BeaconSender::start(executor, std::move(sources), std::move(options.sender));
  return discovery;
}

LanDiscovery::~LanDiscovery() { stop(); }

void LanDiscovery::stop() {
  if (sender_) sender_->stop();
  receiver_.reset();
}

}  // namespace varmello::sync
