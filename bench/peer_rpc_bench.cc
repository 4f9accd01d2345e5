// Two peer RPC nodes on QUIC over 127.0.0.1 in one process: a 64 MiB chat attachment fetched in
// pieces of 512 KiB (throughput, and the peak resident memory beyond the assembled attachment,
// sampled every millisecond), and ping round trips on one cached connection.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "bench/bench_runtime.h"
#include "crypto/sha256.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/remote/remote_p2p_node.h"

namespace {

namespace asio = boost::asio;
using namespace varmello;
using namespace varmello::sync;

// Both benchmarks start a caller and a holder with start_pair and run each coroutine through
// Runtime::run. For the attachment, the holder gets a handler that cuts pieces out of one shared
// buffer, and the caller fetches the whole by node id while a sampler thread watches the process's
// memory. Each Runtime is declared before its nodes, so the local node pointers are released
// first. A failed call throws, so it cannot pass for a quick one.
constexpr std::size_t kMiB = 1u << 20;

std::string crypto_digest(const std::vector<std::uint8_t>& bytes) {
  return crypto::to_hex(crypto::sha256(crypto::ByteView(bytes.data(), bytes.size())));
}

// The second field of statm is the resident set in pages, so 25,600 pages of 4,096 bytes give 100
// MiB. It covers the whole process, the served buffer included. An unreadable file leaves the
// zero.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

using bench::Runtime;

asio::awaitable<std::shared_ptr<RemoteP2pNode>> start_node(asio::any_io_executor executor,
                                                           std::string name) {
  net::EndpointConfig config;
  config.alpns = {std::string(kRemoteAlpn)};
  config.bind_addresses = {net::SocketAddress::loopback_v4(0)};
  auto endpoint = co_await net::Endpoint::bind(std::move(config));
  if (!endpoint) throw std::runtime_error(endpoint.error().to_string());
  auto node = RemoteP2pNode::from_endpoint(executor, *endpoint, std::move(name),
                                           LanDiscoverySwitch::off, nullptr, RemoteNodeOptions{});
  IdentityUpdate update{.sync_key = std::string("bench-sync-key")};
  co_await node->update_identity(update);
  co_return node;
}

struct Nodes {
  std::shared_ptr<RemoteP2pNode> caller;
  std::shared_ptr<RemoteP2pNode> holder;
};

Nodes start_pair(Runtime& runtime) {
  Nodes nodes;
  nodes.caller = runtime.run(start_node(runtime.executor(), "caller"));
  nodes.holder = runtime.run(start_node(runtime.executor(), "holder"));
  // With LAN discovery off, the caller is told the holder's address here. The holder must be
  // started first, since the address is read from its endpoint. The entry goes one way because the
  // benchmarks only call from the caller.
  nodes.caller->address_book().upsert(*nodes.holder->endpoint_addr(), AddressTrust::configured);
  return nodes;
}

TalkAttachmentHandler serve_from(std::shared_ptr<const std::vector<std::uint8_t>> content,
                                 std::string digest) {
  return [content, digest](std::string id, std::uint64_t offset, std::uint32_t max_bytes,
                           std::string) -> asio::awaitable<base::Result<TalkAttachmentChunk>> {
    // Both ends are clamped to the content, so an offset at or past the end gives an empty piece
    // with eof set, and start + max_bytes cannot wrap because start is at most the size. With 64
    // MiB in pieces of 512 KiB, the last piece starts at 66,584,576 and ends at 67,108,864, which
    // sets eof.
    const std::uint64_t start = std::min<std::uint64_t>(offset, content->size());
    const std::uint64_t end = std::min<std::uint64_t>(start + max_bytes, content->size());
    TalkAttachmentChunk chunk;
    chunk.bytes.assign(content->begin() + start, content->begin() + end);
    chunk.meta = TalkAttachmentChunkMeta{.attachment_id = id,
                                         .name = "bench.bin",
                                         .mime = "application/octet-stream",
                                         .sha256 = digest,
                                         .total_bytes = content->size(),
                                         .offset = start,
                                         .eof = end >= content->size()};
    co_return chunk;
  };
}

asio::awaitable<void> install(std::shared_ptr<RemoteP2pNode> node, TalkAttachmentHandler handler) {
  co_await node->set_talk_attachment_handler(std::move(handler));
}

asio::awaitable<std::size_t> fetch(std::shared_ptr<RemoteP2pNode> node, std::string holder,
                                   std::uint64_t limit) {
  auto fetched = co_await node->fetch_talk_attachment_full(std::move(holder), "att", limit);
  if (!fetched) throw std::runtime_error(fetched.error().to_string());
  co_return fetched->second.size();
}

asio::awaitable<void> ping(std::shared_ptr<RemoteP2pNode> node, std::string target) {
  RemoteRpcOp op = rpc_op::Ping{};
  auto called = co_await node->call_peer(std::move(target), std::move(op));
  if (!called) throw std::runtime_error(called.error().to_string());
}

void BM_AttachmentFetch64MiB(benchmark::State& state) {
  Runtime runtime;
  Nodes nodes = start_pair(runtime);
  const std::size_t size = 64 * kMiB;
  auto content = std::make_shared<std::vector<std::uint8_t>>(size);
  // Bits 24 to 31 of the product become the byte, a repeatable pattern without a random source: i
  // = 1 gives 158 and i = 2 gives 60.
  for (std::size_t i = 0; i < size; ++i)
    (*content)[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  const auto digest = crypto_digest(*content);
  runtime.run(install(nodes.holder, serve_from(content, digest)));
  // Keeps the largest excess over the fetches: a rise from 200 to 280 MiB counts as 16, the 64 MiB
  // of the attachment being taken off.
  double overhead_mib = 0;
  for (auto _ : state) {
    const std::size_t before = resident_bytes();
    std::atomic<bool> done = false;
    std::atomic<std::size_t> peak = before;
    std::thread sampler([&] {
      while (!done) {
        // Only this thread writes peak while the fetch runs, so the separate load and store lose
        // no update.
        peak = std::max(peak.load(), resident_bytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const std::size_t got = runtime.run(fetch(nodes.caller, nodes.holder->node_id(), 256 * kMiB));
    // Must come before join, or the sampler would never leave its loop. The peak is read once that
    // thread has ended.
    done = true;
    sampler.join();
    if (got != size) state.SkipWithError("short download");
    // What the fetch held beyond the attachment it assembled (freed when `got` was returned).
    overhead_mib = std::max(
        overhead_mib, (static_cast<double>(peak.load()) - static_cast<double>(before)) / kMiB -
                          static_cast<double>(size) / kMiB);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["peak_beyond_attachment_mib"] = overhead_mib;
}
BENCHMARK(BM_AttachmentFetch64MiB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PingOnOneConnection(benchmark::State& state) {
  Runtime runtime;
  Nodes nodes = start_pair(runtime);
  // An untimed first ping sets up the connection, so the loop measures round trips without the
  // handshake.
  runtime.run(ping(nodes.caller, nodes.holder->node_id()));
  for (auto _ : state) runtime.run(ping(nodes.caller, nodes.holder->node_id()));
}
BENCHMARK(BM_PingOnOneConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
