#include "bench/net_bench_paths.h"

#include <boost/asio/co_spawn.hpp>

#include <cstdio>

#include "net/udp_socket_internal.h"

namespace varmello::bench {
namespace {

base::Result<OffLoopbackPath> veth_path() {
  OffLoopbackPath path;
  path.namespaces = TRY(testing::NetworkNamespacePair::create("10.213.0.1/30", "10.213.0.2/30"));
  path.server_address = SocketAddress::ipv4({10, 213, 0, 1}, 0);
  path.client_address = SocketAddress::ipv4({10, 213, 0, 2}, 0);
  path.description = "veth pair between two network namespaces (MTU 1500)";
  return path;
}

}  // namespace

const OffLoopbackPath* off_loopback_path() {
  static std::optional<OffLoopbackPath> path = []() -> std::optional<OffLoopbackPath> {
    auto veth = veth_path();
    if (veth) return std::move(*veth);
    std::fprintf(stderr, "net_bench: no veth pair (%s); the machine's own address instead\n",
                 veth.error().to_string().c_str());
    for (const auto& address : net::detail::interface_addresses()) {
      if (!address.is_ipv4() || address.is_loopback()) continue;
      OffLoopbackPath own;
      own.server_address = address;
      own.server_address.set_port(0);
      own.client_address = own.server_address;
      // The kernel routes it through the loopback interface: loopback-sized datagrams.
      own.description = "the machine's own address " + address.ip_string() + " (through loopback)";
      return own;
    }
    return std::nullopt;
  }();
  return path ? &*path : nullptr;
}

std::string& off_loopback_description() {
  static std::string description;
  return description;
}

void bind_on_side(asio::io_context& io, const OffLoopbackPath& path, Side side,
                  std::optional<net::Endpoint>& out) {
  SocketAddress address = side == Side::server ? path.server_address : path.client_address;
  auto bind = [&io, &out, address] {
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(
        io, [&out, address]() -> asio::awaitable<void> { out = must(co_await bind_at(address)); },
        [&failure, &done](std::exception_ptr error) {
          failure = error;
          done = true;
        });
    while (!done) io.run_one();
    if (failure) std::rethrow_exception(failure);
  };
  if (side == Side::server) {
    path.on_server_side(bind);
  } else {
    path.on_client_side(bind);
  }
}

}  // namespace varmello::bench
