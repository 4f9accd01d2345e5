// The QUIC endpoint on loopback: connection set-up time, and the throughput of one stream
// moving 1 GiB beside a plain TCP socket pair moving the same bytes. Prints the ratio at the end
// (target: QUIC at least 0.5 of TCP; set-up under 10 ms) and exits 1 when either is missed.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/endpoint.h"

namespace {

namespace asio = boost::asio;
using varmello::net::Connection;
using varmello::net::Endpoint;
using varmello::net::EndpointConfig;
using varmello::net::SocketAddress;

constexpr std::size_t kTotalBytes = std::size_t{1} << 30;
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::string_view kAlpn = "bench/1";

// Runs `body` to its end on an io_context with `threads` threads.
void run(std::function<asio::awaitable<void>()> body, int threads = 4) {
  asio::io_context io(threads);
  asio::co_spawn(io, body(), [&](std::exception_ptr error) {
    io.stop();
    if (error) std::rethrow_exception(error);
  });
  std::vector<std::thread> runners;
  for (int i = 1; i < threads; ++i) runners.emplace_back([&] { io.run(); });
  io.run();
  for (auto& runner : runners) runner.join();
}

asio::awaitable<Endpoint> bind_loopback() {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {SocketAddress::loopback_v4()};
  auto endpoint = co_await Endpoint::bind(std::move(config));
  if (!endpoint) throw std::runtime_error(endpoint.error().to_string());
  co_return std::move(*endpoint);
}

template <class T>
T must(varmello::base::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
  return std::move(*result);
}

void must(varmello::base::Result<void> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
}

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
  run([&]() -> asio::awaitable<void> {
    Endpoint server = co_await bind_loopback();
    Endpoint client = co_await bind_loopback();
    std::vector<uint8_t> chunk(kChunk, 0x5a);
    for (auto _ : state) {
      auto dialled = must(co_await client.connect(server.address(), kAlpn));
      auto accepted = must(co_await server.accept());
      auto stream = must(co_await dialled.open_bi());
      auto executor = co_await asio::this_coro::executor;
      auto send = std::make_shared<varmello::net::SendStream>(std::move(stream.send));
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
    co_await client.close();
    co_await server.close();
  });
}
BENCHMARK(BM_QuicStream1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TcpStream1GiB(benchmark::State& state) {
  run([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::acceptor acceptor(executor, {asio::ip::make_address("127.0.0.1"), 0});
    std::vector<uint8_t> chunk(kChunk, 0x5a);
    for (auto _ : state) {
      asio::ip::tcp::socket client(executor);
      co_await client.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
      auto server = co_await acceptor.async_accept(asio::use_awaitable);
      auto sender = std::make_shared<asio::ip::tcp::socket>(std::move(client));
      asio::co_spawn(
          executor,
          [sender, &chunk]() -> asio::awaitable<void> {
            for (std::size_t sent = 0; sent < kTotalBytes; sent += kChunk) {
              co_await asio::async_write(*sender, asio::buffer(chunk), asio::use_awaitable);
            }
            sender->shutdown(asio::ip::tcp::socket::shutdown_send);
          },
          asio::detached);
      std::vector<uint8_t> buffer(kChunk);
      std::size_t received = 0;
      for (;;) {
        boost::system::error_code error;
        std::size_t count = co_await server.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
        received += count;
        if (error) break;
      }
      if (received != kTotalBytes) throw std::runtime_error("short TCP transfer");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
  });
}
BENCHMARK(BM_TcpStream1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Console output as usual, plus the QUIC/TCP ratio once both ran.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) rates_[run.benchmark_name()] = rate->second.value;
      if (run.benchmark_name().starts_with("BM_QuicConnect")) {
        connect_ms_ = run.GetAdjustedRealTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::optional<double> quic, tcp;
    for (const auto& [name, rate] : rates_) {
      if (name.starts_with("BM_QuicStream1GiB")) quic = rate;
      if (name.starts_with("BM_TcpStream1GiB")) tcp = rate;
    }
    if (connect_ms_) {
      std::printf("QUIC connection set-up: %.2f ms (target < 10 ms)\n", *connect_ms_);
      if (*connect_ms_ >= 10) missed_ = true;
    }
    if (quic && tcp && *tcp > 0) {
      std::printf("QUIC %.0f MiB/s, TCP %.0f MiB/s: ratio %.2f (target >= 0.50)\n",
                  *quic / (1 << 20), *tcp / (1 << 20), *quic / *tcp);
      if (*quic / *tcp < 0.5) missed_ = true;
    }
  }

  // Whether a measured figure missed its target.
  bool missed() const { return missed_; }

 private:
  std::map<std::string, double> rates_;
  std::optional<double> connect_ms_;
  bool missed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.missed() ? 1 : 0;
}
