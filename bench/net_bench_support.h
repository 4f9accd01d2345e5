#pragma once
// What the programs of net_bench share: the sizes of the streams they move, running a coroutine
// on an io_context of its own, binding endpoints, the process's CPU time per GiB moved, and
// turning a failed Result into an exception that ends the run.

#include <benchmark/benchmark.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "base/result.h"
#include "net/endpoint.h"

namespace varmello::bench {

namespace asio = boost::asio;

constexpr std::size_t kTotalBytes = std::size_t{1} << 30;
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::string_view kAlpn = "bench/1";
// Each 1 GiB stream, QUIC and TCP, loopback and off it, runs this many times, one GiB a run, the
// runs of all four interleaved in a random order (net_bench's main turns the interleaving on), so
// that a moment of load on this shared machine falls on both sides alike; the summary compares
// their medians.
constexpr int kStreamRuns = 7;

// Runs `body` to its end on `io` with `threads` threads; answers its exception, if any, once
// every thread has left (thrown from the completion handler it would leave a runner thread).
std::exception_ptr run_on(asio::io_context& io, std::function<asio::awaitable<void>()> body,
                          int threads = 4);
// Runs `body` to its end on an io_context of its own with `threads` threads.
void run(std::function<asio::awaitable<void>()> body, int threads = 4);

asio::awaitable<net::Endpoint> bind_loopback();
asio::awaitable<base::Result<net::Endpoint>> bind_at(net::SocketAddress address);

// CPU seconds this process has used so far, every thread, user and system.
double process_cpu_seconds();
// The process's CPU time per GiB moved since `cpu_at_start`: on a machine whose cores are all
// busy, throughput follows this cost rather than the transport's design.
void report_cpu_per_gib(benchmark::State& state, double cpu_at_start);

template <class T>
T must(base::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
  return std::move(*result);
}

inline void must(base::Result<void> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
}

}  // namespace varmello::bench
