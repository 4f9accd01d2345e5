// The reference beside the QUIC streams of net_bench: a plain blocking TCP socket pair moving the
// same 1 GiB, one thread writing 256 KiB chunks as fast as the kernel takes them and one reading
// them, on loopback and on the path off loopback.

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <optional>
#include <thread>
#include <vector>

#include "bench/net_bench_paths.h"
#include "bench/net_bench_support.h"

namespace varmello::bench {
namespace {

// Sends kTotalBytes from `client` to `server` in kChunk writes on a thread of its own while this
// thread reads; whether every byte arrived.
bool stream_over_tcp(asio::ip::tcp::socket& client, asio::ip::tcp::socket& server,
                     const std::vector<uint8_t>& chunk, std::vector<uint8_t>& buffer) {
  boost::system::error_code send_error;
  std::thread sender([&] {
    for (std::size_t sent = 0; sent < kTotalBytes && !send_error; sent += kChunk) {
      asio::write(client, asio::buffer(chunk), send_error);
    }
    client.shutdown(asio::ip::tcp::socket::shutdown_send, send_error);
  });
  std::size_t received = 0;
  for (;;) {
    boost::system::error_code error;
    received += server.read_some(asio::buffer(buffer), error);
    if (error) break;
  }
  sender.join();
  return received == kTotalBytes && !send_error;
}

// The reference: a plain blocking loopback TCP socket pair, one thread writing 256 KiB chunks as
// fast as the kernel takes them, this one reading them.
void BM_TcpStream1GiB(benchmark::State& state) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::vector<uint8_t> chunk(kChunk, 0x5a);
  std::vector<uint8_t> buffer(kChunk);
  double cpu_at_start = process_cpu_seconds();
  for (auto _ : state) {
    asio::ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket server = acceptor.accept();
    if (!stream_over_tcp(client, server, chunk, buffer)) {
      state.SkipWithError("short TCP transfer");
      break;
    }
  }
  report_cpu_per_gib(state, cpu_at_start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_TcpStream1GiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kStreamRuns);

void BM_TcpStream1GiBOffLoopback(benchmark::State& state) {
  const OffLoopbackPath* path = off_loopback_path();
  if (!path) {
    state.SkipWithError("no IPv4 address besides loopback");
    return;
  }
  asio::io_context io;
  const auto server_ip = asio::ip::make_address(path->server_address.ip_string());
  const auto client_ip = asio::ip::make_address(path->client_address.ip_string());
  std::optional<asio::ip::tcp::acceptor> acceptor;
  path->on_server_side([&] { acceptor.emplace(io, asio::ip::tcp::endpoint(server_ip, 0)); });
  std::vector<uint8_t> chunk(kChunk, 0x5a);
  std::vector<uint8_t> buffer(kChunk);
  double cpu_at_start = process_cpu_seconds();
  for (auto _ : state) {
    asio::ip::tcp::socket client(io);
    path->on_client_side([&] {
      client.open(asio::ip::tcp::v4());
      client.bind(asio::ip::tcp::endpoint(client_ip, 0));
      client.connect(acceptor->local_endpoint());
    });
    asio::ip::tcp::socket server = acceptor->accept();
    if (!stream_over_tcp(client, server, chunk, buffer)) {
      state.SkipWithError("short TCP transfer");
      break;
    }
  }
  report_cpu_per_gib(state, cpu_at_start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_TcpStream1GiBOffLoopback)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kStreamRuns);

}  // namespace
}  // namespace varmello::bench
