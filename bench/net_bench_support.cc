#include "bench/net_bench_support.h"

#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>

#include <string>
#include <thread>
#include <vector>

namespace varmello::bench {

using net::Endpoint;
using net::EndpointConfig;
using net::SocketAddress;

std::exception_ptr run_on(asio::io_context& io, std::function<asio::awaitable<void>()> body,
                          int threads) {
  std::exception_ptr failure;
  asio::co_spawn(io, body(), [&](std::exception_ptr error) {
    failure = error;
    io.stop();
  });
  std::vector<std::thread> runners;
  for (int i = 1; i < threads; ++i) runners.emplace_back([&] { io.run(); });
  io.run();
  for (auto& runner : runners) runner.join();
  return failure;
}

void run(std::function<asio::awaitable<void>()> body, int threads) {
  asio::io_context io(threads);
  if (auto failure = run_on(io, std::move(body), threads)) std::rethrow_exception(failure);
}

asio::awaitable<Endpoint> bind_loopback() {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {SocketAddress::loopback_v4()};
  auto endpoint = co_await Endpoint::bind(std::move(config));
  if (!endpoint) throw std::runtime_error(endpoint.error().to_string());
  co_return std::move(*endpoint);
}

asio::awaitable<base::Result<Endpoint>> bind_at(SocketAddress address) {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {address};
  co_return co_await Endpoint::bind(std::move(config));
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void report_cpu_per_gib(benchmark::State& state, double cpu_at_start) {
  double gib = static_cast<double>(state.iterations() * kTotalBytes) / (1 << 30);
  if (gib > 0) state.counters["cpu_s_per_GiB"] = (process_cpu_seconds() - cpu_at_start) / gib;
}

}  // namespace varmello::bench
