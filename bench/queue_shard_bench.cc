// Queue shards sent to a peer: two peer RPC nodes on QUIC over 127.0.0.1 in one process, the
// holder running the real shard executor behind its queue handler. Round trips (p50 and p99)
// for an empty shard and for a shard whose input is a 4 MiB file inside the holder's scope.
// Goals: p50 under 20 ms and p99 under 60 ms for the empty shard; the 4 MiB input (read up to
// the executor's 128 KiB cap, redacted and hashed) p50 under 80 ms. A missed goal fails.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/bench_runtime.h"
#include "daemon/core/blocking_task.h"
#include "queue/shard_executor.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/remote/remote_p2p_node.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace varmello;
using namespace varmello::sync;

// Each benchmark goes through round_trips, which starts a caller and a holder, installs a handler
// that runs shards as blocking tasks, and times whole requests from the caller one after another.
// The sorted times give the percentiles, which are held against the goals passed in. A missed goal
// sets this flag, and main turns it into exit code 1 once all benchmarks have run, so one miss
// does not stop the others.
bool goals_missed = false;

using bench::Runtime;

asio::awaitable<std::shared_ptr<RemoteP2pNode>> start_node(asio::any_io_executor executor,
                                                           std::string name) {
  net::EndpointConfig config;
  config.alpns = {std::string(kRemoteAlpn)};
  // Port 0 lets the system pick a free port, so two nodes can bind on loopback in one process.
  config.bind_addresses = {net::SocketAddress::loopback_v4(0)};
  auto endpoint = co_await net::Endpoint::bind(std::move(config));
  if (!endpoint) throw std::runtime_error(endpoint.error().to_string());
  auto node = RemoteP2pNode::from_endpoint(executor, *endpoint, std::move(name),
                                           LanDiscoverySwitch::off, nullptr, RemoteNodeOptions{});
  IdentityUpdate update{.sync_key = std::string("bench-sync-key")};
  co_await node->update_identity(update);
  co_return node;
}

asio::awaitable<base::Result<QueueShardExecResp>> run_shard(
    std::shared_ptr<queue::ShardExecutionContext> context, QueueShardExecReq request) {
  // The work owns a copy of the request and a share of the context, so it does not depend on this
  // coroutine's frame while it runs.
  auto work = [context, request] { return queue::execute_queue_shard_locally(*context, request); };
  auto outcome = co_await daemon::blocking_task(std::move(work));
  // There are two layers of failure: one from running the task, which becomes an internal error
  // here, and the executor's own Result, which is passed on unchanged.
  if (!outcome) co_return base::Error::internal(outcome.error());
  co_return std::move(*outcome);
}

asio::awaitable<void> install(std::shared_ptr<RemoteP2pNode> node,
                              std::shared_ptr<queue::ShardExecutionContext> context) {
  // This lambda is not a coroutine itself: it gives run_shard a share of the context, which that
  // coroutine's frame then holds. The string and the flag are ignored.
  QueueHandler handler = [context](QueueShardExecReq request, std::string, bool) {
    return run_shard(context, std::move(request));
  };
  co_await node->set_queue_handler(std::move(handler));
}

asio::awaitable<void> send(std::shared_ptr<RemoteP2pNode> node, std::string target,
                           QueueShardExecReq request) {
  auto result = co_await node->execute_remote_queue_shard(std::move(target), std::move(request));
  if (!result) throw std::runtime_error(result.error().to_string());
}

void round_trips(benchmark::State& state, const std::string& input_ref, double p50_goal,
                 double p99_goal) {
  Runtime runtime;
  auto caller = runtime.run(start_node(runtime.executor(), "caller"));
  auto holder = runtime.run(start_node(runtime.executor(), "holder"));
  caller->address_book().upsert(*holder->endpoint_addr(), AddressTrust::configured);
  // The name is fixed because BM_FourMiBShardRoundTrip writes its input here beforehand, and the
  // read scope below is this same folder.
  const fs::path folder = fs::temp_directory_path() / "queue_shard_bench";
  auto vault = vault::VaultManager::open(folder / "vault");
  if (!vault) throw std::runtime_error(vault.error().to_string());
  auto context = std::make_shared<queue::ShardExecutionContext>(
      queue::ShardExecutionContext{.vault = vault->clone(),
                                   .worker_node_id = holder->node_id(),
                                   .scope = queue::ShardReadScope::for_peer(folder, {})});
  runtime.run(install(holder, context));
  const QueueShardExecReq request{.job_id = "qjob_bench",
                                  .shard_id = "qsh_bench",
                                  .job_type = "photo_ai_batch",
                                  .input_ref = input_ref};
  runtime.run(send(caller, holder->node_id(), request));  // the connection is made once
  // Every time is kept, because percentiles need the single values and not a mean.
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    runtime.run(send(caller, holder->node_id(), request));
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  // At least one sample is needed, which the fixed iteration counts provide. With 300 samples the
  // indexes are 150 and 297, so two slower trips lie above p99; with 100 they are 50 and 99, so
  // p99 is the slowest trip.
  const double p50 = times[times.size() / 2];
  const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = p99;
  if (p50 > p50_goal || p99 > p99_goal) {
    goals_missed = true;
    state.SkipWithError("missed the round-trip goal");
  }
}

void BM_EmptyShardRoundTrip(benchmark::State& state) { round_trips(state, "", 20, 60); }
BENCHMARK(BM_EmptyShardRoundTrip)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FourMiBShardRoundTrip(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / "queue_shard_bench";
  fs::create_directories(folder);
  const fs::path input = folder / "input.txt";
  {
    // The inner block ends the stream's life, which flushes and closes the file before the holder
    // reads it.
    std::ofstream out(input, std::ios::binary);
    std::string line = "Kovács Anna, anna.kovacs@example.com, +36 30 123 4567\n";
    // Only whole lines are written, so the file ends at or just past 4 MiB.
    for (std::size_t written = 0; written < (4u << 20); written += line.size()) out << line;
  }
  // With 100 trips p99 is the slowest one, so a single trip over 200 ms misses the goal.
  round_trips(state, input.string(), 80, 200);
}
BENCHMARK(BM_FourMiBShardRoundTrip)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return goals_missed ? 1 : 0;
}
