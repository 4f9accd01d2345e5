// The memory a QUIC endpoint holds while 1,000 clients a second send one Initial and vanish,
// with the default incoming limits and without them.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <string>

#include "bench/net_bench_support.h"
#include "net/endpoint_quic_internal.h"
#include "net/impairing_relay.h"

namespace varmello::bench {
namespace {

using net::Endpoint;
using net::EndpointConfig;
using net::SocketAddress;

constexpr int kFloodSeconds = 5;
constexpr int kFloodPerSecond = 1000;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

asio::awaitable<void> dial_and_forget(Endpoint client, net::EndpointAddress target,
                                      net::ConnectOptions options) {
  (void)co_await client.connect(target, kAlpn, options);
}

// The flooding clients, in a child process so that their memory is not counted: one endpoint
// dials 1,000 times a second through a relay that lets only each dial's first datagram reach
// the server and nothing come back.
[[noreturn]] void flood(int from_parent) {
  std::array<uint8_t, 2 + 32> message{};
  if (read(from_parent, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
    _exit(1);
  }
  auto port = static_cast<std::uint16_t>(message[0] << 8 | message[1]);
  auto node_id = must(net::NodeId::from_bytes(std::span(message).subspan(2)));
  run([&]() -> asio::awaitable<void> {
    net::testing::ImpairingRelay relay(SocketAddress::loopback_v4(port));
    relay.set_impairments({.drop_to_client = true, .first_datagram_per_connection = true});
    Endpoint client = co_await bind_loopback();
    net::EndpointAddress target{node_id, std::nullopt, {relay.address()}};
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer tick(executor);
    auto start = std::chrono::steady_clock::now();
    int launched = 0;
    net::ConnectOptions options;
    options.timeout = std::chrono::milliseconds(300);
    for (;;) {
      auto elapsed = std::chrono::steady_clock::now() - start;
      if (elapsed >= std::chrono::seconds(kFloodSeconds)) break;
      int due =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() *
                           kFloodPerSecond / 1000);
      for (; launched < due; ++launched) {
        asio::co_spawn(executor, dial_and_forget(client, target, options), asio::detached);
      }
      tick.expires_after(std::chrono::milliseconds(1));
      co_await tick.async_wait(asio::use_awaitable);
    }
  });
  _exit(0);
}

// Range 0: the default incoming limits; 1: no limits and the former ten-second handshake
// time-out.
void BM_AbandonedHandshakeFlood(benchmark::State& state) {
  bool unlimited = state.range(0) == 1;
  std::size_t growth = 0;
  std::size_t held = 0;
  for (auto _ : state) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      close(pipe_fds[1]);
      flood(pipe_fds[0]);
    }
    close(pipe_fds[0]);
    run([&]() -> asio::awaitable<void> {
      EndpointConfig config;
      config.alpns = {std::string(kAlpn)};
      config.bind_addresses = {SocketAddress::loopback_v4()};
      if (unlimited) {
        config.incoming.max_handshakes = SIZE_MAX;
        config.incoming.retry_above_handshakes = SIZE_MAX;
        config.incoming.max_connections = SIZE_MAX;
        config.incoming.handshake_timeout = std::chrono::seconds(10);
      }
      Endpoint server = must(co_await Endpoint::bind(std::move(config)));
      std::size_t before = resident_bytes();
      std::array<uint8_t, 2 + 32> message{};
      std::uint16_t port = server.bound_sockets().front().port();
      message[0] = static_cast<uint8_t>(port >> 8);
      message[1] = static_cast<uint8_t>(port);
      auto key = server.node_id().bytes();
      std::copy(key.begin(), key.end(), message.begin() + 2);
      if (write(pipe_fds[1], message.data(), message.size()) !=
          static_cast<ssize_t>(message.size())) {
        throw std::runtime_error("cannot reach the flooding process");
      }
      asio::steady_timer tick(co_await asio::this_coro::executor);
      for (int sample = 0; sample < (kFloodSeconds + 1) * 10; ++sample) {
        tick.expires_after(std::chrono::milliseconds(100));
        co_await tick.async_wait(asio::use_awaitable);
        growth = std::max(growth, resident_bytes() - std::min(before, resident_bytes()));
        held = std::max(held, net::detail::quic_endpoint_stats(server).incoming_handshakes);
      }
      co_await server.close();
    });
    close(pipe_fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
  }
  state.counters["rss_growth_MiB"] = static_cast<double>(growth) / (1 << 20);
  state.counters["handshakes_held"] = static_cast<double>(held);
}
BENCHMARK(BM_AbandonedHandshakeFlood)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The output Google Benchmark was asked for (console, or JSON with --benchmark_format=json), plus

}  // namespace
}  // namespace varmello::bench
