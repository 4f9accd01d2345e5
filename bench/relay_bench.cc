// One QUIC stream moving 1 GiB through a relay (a real coturn on this machine, relaying between
// two of its own ports on 127.0.0.2) against the same two endpoints' direct path on loopback.
// Reports the rate, this process's CPU seconds per GiB and the relay's own (coturn is another
// process). Not part of the test suite; needs coturn (scripts/install-deps).

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/net_bench_support.h"
#include "net/endpoint.h"
#include "testing/turn_server.h"

namespace varmello::bench {
namespace {

using net::Endpoint;

// CPU seconds `pid` has used (user and system), from /proc.
double process_cpu_seconds_of(pid_t pid) {
  // A process that has ended and been reaped has no stat file, so the read fails and the answer is
  // 0.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The command name in parentheses may itself hold spaces or brackets, so fields are counted from
  // behind the last bracket: "42 (a b) S 1" leaves "S 1", where S is field 3.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double user = 0;
  double system = 0;
  for (int index = 3; fields >> field; ++index) {
    // Fields 14 and 15 are user and system time in clock ticks; at 100 ticks a second, 250 ticks
    // are 2.5 s.
    if (index == 14) user = std::stod(field);
    if (index == 15) {
      system = std::stod(field);
      break;
    }
  }
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

varmello::testing::TurnServer& relay() {
  // Started on the first call and kept until the program exits, so both benchmarks share one
  // relay. If the start throws, the static stays unset and the next call tries again.
  static std::unique_ptr<varmello::testing::TurnServer> server = [] {
    varmello::testing::TurnServerOptions options;
    options.relay_address = "127.0.0.2";
    std::string why;
    auto started = varmello::testing::TurnServer::start(options, why);
    if (!started) throw std::runtime_error(why);
    return started;
  }();
  return *server;
}

asio::awaitable<Endpoint> bind_relayed() {
  net::EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {net::SocketAddress::loopback_v4()};
  config.relay = net::RelayConfig::custom(relay().url());
  config.relay_credentials = {relay().options().username, relay().options().password};
  auto endpoint = must(co_await Endpoint::bind(std::move(config)));
  // Waits up to 500 times 20 ms, about 10 s, for the allocation. The timer suspends only this
  // coroutine and leaves the executor free for other work.
  for (int i = 0; i < 500 && endpoint.relay_status().state != net::RelayState::connected; ++i) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, std::chrono::milliseconds(20));
    co_await timer.async_wait(asio::use_awaitable);
  }
  if (endpoint.relay_status().state != net::RelayState::connected) {
    throw std::runtime_error("no relay allocation: " + endpoint.relay_status().error);
  }
  co_return endpoint;
}

// Decides only which address the client dials. Both endpoints hold a relay allocation either way,
// so the set-up is the same.
enum class Path { relayed, direct };

void stream_1gib(benchmark::State& state, Path path) {
  double cpu_at_start = 0;
  double relay_cpu_at_start = 0;
  run([&]() -> asio::awaitable<void> {
    Endpoint server = co_await bind_relayed();
    Endpoint client = co_await bind_relayed();
    net::EndpointAddress dial{server.node_id(), std::nullopt, {}};
    if (path == Path::relayed) {
      // The relayed address is the only one given, so the dial does not offer the loopback path.
      // The dereference relies on bind_relayed having waited for the allocation.
      dial.direct_addresses = {*server.relay_status().relayed_address};
    } else {
      dial.direct_addresses = server.bound_sockets();
    }
    std::vector<uint8_t> chunk(kChunk, 0x5a);
    // Both CPU baselines are taken after binding, so the cost of setting up the endpoints stays
    // out of the figures.
    cpu_at_start = process_cpu_seconds();
    relay_cpu_at_start = process_cpu_seconds_of(relay().pid());
    for (auto _ : state) {
      auto dialled = must(co_await client.connect(dial, kAlpn));
      auto accepted = must(co_await server.accept());
      auto stream = must(co_await dialled.open_bi());
      auto executor = co_await asio::this_coro::executor;
      auto send = std::make_shared<net::SendStream>(std::move(stream.send));
      // The sender has to run beside the reader: flow control holds back a writer whose data
      // nobody reads, so awaiting the whole 1 GiB here could stall. The closure shares ownership
      // of the stream but only refers to chunk, which lives in the outer frame.
      asio::co_spawn(
          executor,
          [send, &chunk]() -> asio::awaitable<void> {
            // Whole chunks are sent, so kTotalBytes must be a multiple of kChunk or the check on
            // received fails: 10 bytes in chunks of 4 would send 12.
            for (std::size_t sent = 0; sent < kTotalBytes; sent += kChunk) {
              must(co_await send->write_all(chunk));
            }
            must(send->finish());
          },
          asio::detached);
      // A peer learns of a QUIC stream only when something arrives on it, so this wait comes after
      // the sender is started.
      auto incoming = must(co_await accepted.accept_bi());
      std::vector<uint8_t> buffer(kChunk);
      std::size_t received = 0;
      for (;;) {
        std::size_t count = must(co_await incoming.recv.read_some(buffer));
        // Zero marks the end of the stream, which the sender's finish brings about; without that
        // the loop would go on waiting.
        if (count == 0) break;
        received += count;
      }
      if (received != kTotalBytes) throw std::runtime_error("short transfer");
      dialled.close(0, "done");
    }
    report_cpu_per_gib(state, cpu_at_start);
    double gib = static_cast<double>(state.iterations() * kTotalBytes) / (1 << 30);
    state.counters["relay_cpu_s_per_GiB"] =
        (process_cpu_seconds_of(relay().pid()) - relay_cpu_at_start) / gib;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
    co_await client.close();
    co_await server.close();
  });
}

void BM_RelayedStream1GiB(benchmark::State& state) { stream_1gib(state, Path::relayed); }
void BM_DirectStream1GiB(benchmark::State& state) { stream_1gib(state, Path::direct); }

BENCHMARK(BM_RelayedStream1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DirectStream1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace varmello::bench

BENCHMARK_MAIN();
