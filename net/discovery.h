#pragma once
// Address lookup for dials by bare node id, and publishing of our own address. The endpoint asks
// every service it holds at once and dials what the first one finds.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/address.h"
#include "net/node_id.h"

namespace varmello::net {

class Discovery {
 public:
  virtual ~Discovery() = default;
  // A short name for messages ("static", "mdns", "pkarr", "dns").
  virtual std::string_view name() const = 0;
  // Announces our own address; called when the service is added to an endpoint. The default
  // does nothing (lookup-only services).
  virtual void publish(const EndpointAddress& own);
  // Addresses at which `node_id` may be reached, looking no longer than `deadline`; empty when
  // the service knows none.
  virtual boost::asio::awaitable<base::Result<std::vector<SocketAddress>>> resolve(
      NodeId node_id, std::chrono::steady_clock::time_point deadline) = 0;
};

// Addresses entered by hand (or learnt by another part of the program).
class StaticDiscovery final : public Discovery {
 public:
  std::string_view name() const override { return "static"; }
  // Adds the address's direct addresses to those known for its node (no duplicates).
  void add(const EndpointAddress& address);
  void remove(const NodeId& node_id);
  boost::asio::awaitable<base::Result<std::vector<SocketAddress>>> resolve(
      NodeId node_id, std::chrono::steady_clock::time_point deadline) override;

 private:
  std::mutex mutex_;
  std::map<NodeId, std::vector<SocketAddress>> addresses_;
};

}  // namespace varmello::net
