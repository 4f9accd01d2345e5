#pragma once
// An in-memory network of endpoints for tests of the layers above the endpoint: the same
// handles and the same semantics as QUIC (node ids, ALPN choice, the key check of a dial,
// streams announced by their first byte, flow control, stream limits, close codes, idle
// time-outs of unreachable peers), without sockets or TLS.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "net/endpoint.h"

namespace varmello::net {

namespace detail {
struct MemoryNetworkState;
}

class MemoryNetwork {
 public:
  MemoryNetwork();

  // Binds an endpoint on this network; its timers run on the calling coroutine's executor. It
  // gets the first of `config.bind_addresses` as its address (with a port of its own for port
  // 0), or 127.0.0.1 with a port of its own. A second endpoint with the same node id or address is
  // refused.
  boost::asio::awaitable<base::Result<Endpoint>> bind(EndpointConfig config);

  // A lookup service that finds every endpoint of this network by its node id.
  std::shared_ptr<Discovery> discovery() const;

  // An unreachable endpoint's dials and incoming dials fail, and its open connections go
  // silent: both sides close them as timed out after their idle time-outs.
  void set_reachable(const NodeId& node_id, bool reachable);
  // What the endpoint reports as its online state (initially online).
  void set_online(const NodeId& node_id, bool online);
  // Replaces the paths that one side of a connection reports.
  static void set_paths(const Connection& connection, std::vector<PathInfo> paths,
                        std::optional<std::uint64_t> selected_path_id);

 private:
  std::shared_ptr<detail::MemoryNetworkState> state_;
};

}  // namespace varmello::net
