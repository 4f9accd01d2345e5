#pragma once
// The path between two addresses that are not loopback on which net_bench moves its streams: a
// veth pair between two network namespaces the program makes (root and `ip` needed), otherwise
// the machine's own interface address for both ends; and binding each side's endpoint there.

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bench/net_bench_support.h"
#include "net/address.h"
#include "net/endpoint.h"
#include "testing/network_namespace_pair.h"

namespace varmello::bench {

using net::SocketAddress;

// The same stream as BM_QuicStream1GiB and BM_TcpStream1GiB between two addresses that are
// not loopback: where it can (root, `ip`), a veth pair between two network namespaces this
// program makes (each end's sockets opened by a thread inside its namespace, so that the bytes
// cross the veth pair at its MTU of 1500), otherwise the machine's own interface address for
// both ends.
struct OffLoopbackPath {
  std::string description;
  SocketAddress server_address;
  SocketAddress client_address;
  // Side a is the server's, side b the client's; none when both ends use the machine's own
  // address.
  std::unique_ptr<testing::NetworkNamespacePair> namespaces;

  // Runs `work` on a thread inside the side's namespace (here, when there is none) and waits.
  void on_server_side(const std::function<void()>& work) const {
    on(namespaces ? &namespaces->a() : nullptr, work);
  }
  void on_client_side(const std::function<void()>& work) const {
    on(namespaces ? &namespaces->b() : nullptr, work);
  }

 private:
  static void on(const testing::NetworkNamespace* space, const std::function<void()>& work) {
    if (!space) return work();
    must(space->run(work));
  }
};

// Made once for the whole program; nothing when there is no path besides loopback.
const OffLoopbackPath* off_loopback_path();

// The description of the path the stream ran on, for the summary.
std::string& off_loopback_description();

enum class Side { server, client };

// Binds the side's endpoint from a thread inside its namespace (the endpoint's socket belongs
// to it), running `io` until the bind's coroutine has ended, its completion handler too.
void bind_on_side(asio::io_context& io, const OffLoopbackPath& path, Side side,
                  std::optional<net::Endpoint>& out);

}  // namespace varmello::bench
