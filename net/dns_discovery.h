#pragma once
// Address lookup by DNS: the TXT record "_varmello.<node id in base32>.<origin>" holds the
// node's direct addresses ("addr=IP:PORT"), as the sovereign modes' DNS origin publishes them.
// Lookup only: publishing under the origin is the operator's server's business.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "base/result.h"
#include "net/discovery.h"

namespace varmello::net {

struct DnsDiscoveryOptions {
  std::string origin;  // a host name, no scheme ("dns.example.eu")
  // The name server to ask; absent: the first "nameserver" of /etc/resolv.conf.
  std::optional<SocketAddress> server;
};

class DnsDiscovery final : public Discovery {
 public:
  // Refuses an empty or malformed origin and a machine without a name server.
  static base::Result<std::shared_ptr<DnsDiscovery>> create(DnsDiscoveryOptions options);

  std::string_view name() const override { return "dns"; }
  boost::asio::awaitable<base::Result<std::vector<SocketAddress>>> resolve(
      NodeId node_id, std::chrono::steady_clock::time_point deadline) override;

  // The name whose TXT record holds the node's addresses.
  std::string record_name(const NodeId& node_id) const;

 private:
  DnsDiscovery(std::string origin, SocketAddress server)
      : origin_(std::move(origin)), server_(server) {}
  std::string origin_;
  SocketAddress server_;
};

}  // namespace varmello::net
