// The QUIC endpoint: connection set-up time, and the throughput of one stream moving 1 GiB
// beside a plain blocking TCP socket pair moving the same bytes (bench/net_bench_tcp.cc), on
// loopback and between two addresses that are not loopback: a veth pair between two network
// namespaces the program makes (root and `ip` needed), otherwise the machine's own interface
// address (bench/net_bench_paths.h). Prints each ratio and the CPU time per GiB moved at the end
// (targets: QUIC at least 0.7 of TCP on loopback and 0.4 off it, compared as the
// medians of interleaved runs; set-up under 10 ms) and exits 1 when one is missed
// or a run fails (bench/net_bench_report.h). --benchmark_format=json writes JSON to standard output
// and the figures against their targets to standard error.
// Also: the first request on a fresh connection over the path that is not loopback, the sync
// engine's pattern of moving a file (bench/net_bench_engine_pattern.cc), and the memory a server
// holds while 1,000 clients a second send one Initial and vanish (bench/net_bench_flood.cc).

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/net_bench_paths.h"
#include "bench/net_bench_report.h"
#include "bench/net_bench_support.h"

namespace varmello::bench {
namespace {

using net::Endpoint;

void BM_QuicConnect(benchmark::State& state) {
  run([&]() -> asio::awaitable<void> {
    Endpoint server = co_await bind_loopback();
    Endpoint client = co_await bind_loopback();
    for (auto _ : state) {
      auto dialled = must(co_await client.connect(server.address(), kAlpn));
      auto accepted = must(co_await server.accept());
      state.PauseTiming();
      dialled.close(0, "done");
      co_await accepted.closed();
      state.ResumeTiming();
    }
    co_await client.close();
    co_await server.close();
  });
}
BENCHMARK(BM_QuicConnect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuicStream1GiB(benchmark::State& state) {
  double cpu_at_start = 0;
  run([&]() -> asio::awaitable<void> {
    Endpoint server = co_await bind_loopback();
    Endpoint client = co_await bind_loopback();
    std::vector<uint8_t> chunk(kChunk, 0x5a);
    cpu_at_start = process_cpu_seconds();
    for (auto _ : state) {
      auto dialled = must(co_await client.connect(server.address(), kAlpn));
      auto accepted = must(co_await server.accept());
      auto stream = must(co_await dialled.open_bi());
      auto executor = co_await asio::this_coro::executor;
      auto send = std::make_shared<net::SendStream>(std::move(stream.send));
      asio::co_spawn(
          executor,
          [send, &chunk]() -> asio::awaitable<void> {
            for (std::size_t sent = 0; sent < kTotalBytes; sent += kChunk) {
              must(co_await send->write_all(chunk));
            }
            must(send->finish());
          },
          asio::detached);
      auto incoming = must(co_await accepted.accept_bi());
      std::vector<uint8_t> buffer(kChunk);
      std::size_t received = 0;
      for (;;) {
        std::size_t count = must(co_await incoming.recv.read_some(buffer));
        if (count == 0) break;
        received += count;
      }
      if (received != kTotalBytes) throw std::runtime_error("short QUIC transfer");
      dialled.close(0, "done");
    }
    report_cpu_per_gib(state, cpu_at_start);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
    co_await client.close();
    co_await server.close();
  });
}
BENCHMARK(BM_QuicStream1GiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kStreamRuns);

// A fresh connection and one small request and answer on it over the path that is not
// loopback: ngtcp2 treats it as a network path (no loopback shortcuts, handshake pacing).
void BM_QuicFirstRequestOnANetworkPath(benchmark::State& state) {
  const OffLoopbackPath* path = off_loopback_path();
  if (!path) {
    state.SkipWithError("no IPv4 address besides loopback");
    return;
  }
  asio::io_context io(4);
  std::optional<Endpoint> server;
  std::optional<Endpoint> client;
  bind_on_side(io, *path, Side::server, server);
  bind_on_side(io, *path, Side::client, client);
  std::exception_ptr failure = run_on(io, [&]() -> asio::awaitable<void> {
    std::array<uint8_t, 4> buffer{};
    for (auto _ : state) {
      auto dialled = must(co_await client->connect(server->address(), kAlpn));
      auto accepted = must(co_await server->accept());
      auto stream = must(co_await dialled.open_bi());
      must(co_await stream.send.write_all(std::string_view("ping")));
      auto incoming = must(co_await accepted.accept_bi());
      must(co_await incoming.recv.read_exact(buffer));
      must(co_await incoming.send.write_all(std::string_view("pong")));
      must(co_await stream.recv.read_exact(buffer));
      state.PauseTiming();
      dialled.close(0, "done");
      co_await accepted.closed();
      state.ResumeTiming();
    }
    co_await client->close();
    co_await server->close();
  });
  server.reset();
  client.reset();
  if (failure) std::rethrow_exception(failure);
}
BENCHMARK(BM_QuicFirstRequestOnANetworkPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuicStream1GiBOffLoopback(benchmark::State& state) {
  const OffLoopbackPath* path = off_loopback_path();
  if (!path) {
    state.SkipWithError("no IPv4 address besides loopback");
    return;
  }
  off_loopback_description() = path->description;
  std::vector<uint8_t> chunk(kChunk, 0x5a);
  double cpu_at_start = process_cpu_seconds();
  for (auto _ : state) {
    asio::io_context io(4);
    std::optional<Endpoint> server;
    std::optional<Endpoint> client;
    bind_on_side(io, *path, Side::server, server);
    bind_on_side(io, *path, Side::client, client);
    std::size_t received = 0;
    std::exception_ptr failure = run_on(io, [&]() -> asio::awaitable<void> {
      auto dialled = must(co_await client->connect(server->address(), kAlpn));
      auto accepted = must(co_await server->accept());
      auto stream = must(co_await dialled.open_bi());
      auto send = std::make_shared<net::SendStream>(std::move(stream.send));
      asio::co_spawn(
          io,
          [send, &chunk]() -> asio::awaitable<void> {
            for (std::size_t sent = 0; sent < kTotalBytes; sent += kChunk) {
              must(co_await send->write_all(chunk));
            }
            must(send->finish());
          },
          asio::detached);
      auto incoming = must(co_await accepted.accept_bi());
      std::vector<uint8_t> buffer(kChunk);
      for (;;) {
        std::size_t count = must(co_await incoming.recv.read_some(buffer));
        if (count == 0) break;
        received += count;
      }
      dialled.close(0, "done");
      co_await client->close();
      co_await server->close();
    });
    server.reset();
    client.reset();
    if (failure) std::rethrow_exception(failure);
    if (received != kTotalBytes) throw std::runtime_error("short QUIC transfer");
  }
  report_cpu_per_gib(state, cpu_at_start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_QuicStream1GiBOffLoopback)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kStreamRuns);

}  // namespace
}  // namespace varmello::bench

int main(int argc, char** argv) {
  std::string format = "console";
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view kFormat = "--benchmark_format=";
    if (std::string_view(argv[i]).starts_with(kFormat)) format = argv[i] + kFormat.size();
  }
  // The repeated stream runs of QUIC and TCP interleave in a random order unless the command line
  // says otherwise, so that load arriving during one side's runs falls on the other's too.
  std::vector<char*> args(argv, argv + argc);
  constexpr std::string_view kInterleave = "--benchmark_enable_random_interleaving";
  std::string interleave = std::string(kInterleave) + "=true";
  if (std::none_of(args.begin() + 1, args.end(), [&](const char* arg) {
        return std::string_view(arg).starts_with(kInterleave);
      })) {
    args.insert(args.begin() + 1, interleave.data());
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bool missed = varmello::bench::run_and_report(format);
  benchmark::Shutdown();
  return missed ? 1 : 0;
}
