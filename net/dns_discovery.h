#pragma once
// Address lookup by DNS: the TXT record "_varmello.<node id in base32>.<origin>" holds the
// node's direct addresses ("addr=IP:PORT"), as the sovereign modes' DNS origin publishes them.
// Lookup only: publishing under the origin is the operator's server's business. Every question
// passes the egress gate (egress_gate.h) first, judged by the origin it asks about and by the
// name server it goes to; a refused one fails the lookup with the gate's code, and nothing is
// sent.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "base/result.h"
#include "net/discovery.h"

namespace varmello::net {

// The service tag under which the egress gate judges our DNS questions.
inline constexpr std::string_view kDnsDiscoveryService = "dns_discovery";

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
  // The egress gate's verdict on a question under our origin to our server.
  base::Result<void> admit() const;
  std::string origin_;
  SocketAddress server_;
};

}  // namespace varmello::net
