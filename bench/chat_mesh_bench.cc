// Two chat meshes on peer nodes over QUIC on 127.0.0.1, each with its own vault: the latency of a
// message from the broadcast on A until it is stored and announced on B, p50 and p99 over 1,000
// messages, beside a bare request and answer (ping) over the same nodes (goal: the message p50
// within 2x of the ping p50); and a backlog of 10,000 messages pulled by B in one round after an
// outage.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "base/sandbox_test_support.h"
#include "bench/bench_runtime.h"
#include "chat/talk_mesh.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/lan/identity_tags.h"
#include "sync/remote/rpc_auth.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/chat/replicated_upserts.h"

namespace {

namespace asio = boost::asio;
using namespace varmello;
using Clock = std::chrono::steady_clock;

using bench::Runtime;

// The vault stays empty until start_machine fills it. last_stored_ns is shared with the mesh's
// event hook, which therefore holds no pointer back to the Machine.
struct Machine {
  std::string name;
  std::shared_ptr<sync::RemoteP2pNode> node;
  std::optional<vault::VaultManager> vault;
  std::shared_ptr<chat::TalkMesh> mesh;
  std::shared_ptr<std::atomic<std::int64_t>> last_stored_ns =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

// Builds the node first, then the vault, then the mesh that needs both, and installs the handler
// last. The Machine must outlive the coroutine, which writes through the raw pointer after each
// suspension.
asio::awaitable<void> start_machine(asio::any_io_executor executor, Machine* machine,
                                    std::filesystem::path dir) {
  net::EndpointConfig config;
  config.alpns = {std::string(sync::kRemoteAlpn)};
  // Port 0 lets the system pick a free port, so both machines can bind on one host.
  config.bind_addresses = {net::SocketAddress::loopback_v4(0)};
  auto endpoint = co_await net::Endpoint::bind(std::move(config));
  if (!endpoint) throw std::runtime_error(endpoint.error().to_string());
  machine->node = sync::RemoteP2pNode::from_endpoint(executor, *endpoint, machine->name,
                                                     sync::LanDiscoverySwitch::off, nullptr, {});
  // Both machines get the same key: list_candidate tags the other side's record with the hash of
  // its own.
  sync::IdentityUpdate update{.sync_key = std::string("bench-sync-key")};
  co_await machine->node->update_identity(update);
  auto vault = vault::VaultManager::open(dir, {});
  if (!vault) throw std::runtime_error(vault.error().to_string());
  machine->vault.emplace(std::move(*vault));
  chat::TalkMeshHooks hooks;
  hooks.executor = executor;
  // The mesh works on a clone, leaving machine->vault for measure to write messages directly.
  hooks.vault.emplace(machine->vault->clone());
  hooks.node = machine->node;
  auto node = machine->node;
  std::string name = machine->name;
  hooks.identity = [node, name]() -> asio::awaitable<chat::MeshIdentity> {
    chat::MeshIdentity identity;
    identity.display_name = name;
    identity.device_name = name;
    identity.device_id = node->node_id();
    identity.device_os = "linux x86_64";
    co_return identity;
  };
  auto stored = machine->last_stored_ns;
  hooks.publish_event = [stored](std::string, std::string type, std::string, bool incoming,
                                 std::string) {
    // Only messages arriving from the other side count; other events leave the stamp alone.
    if (type == "talk_message" && incoming) {
      // Raw steady_clock ticks. measure turns them back with Clock::duration, and both machines
      // share one process, so the difference from its own start time is meaningful.
      stored->store(Clock::now().time_since_epoch().count());
    }
  };
  machine->mesh = chat::TalkMesh::create(std::move(hooks));
  co_await machine->mesh->install_handler();
}

// Stands in for LAN discovery, which start_machine switches off. It fills only the tables of
// `from`, so measure calls it once in each direction, after both nodes exist.
asio::awaitable<void> list_candidate(Machine* from, Machine* to) {
  from->node->address_book().upsert(*to->node->endpoint_addr(), sync::AddressTrust::configured);
  const sync::RemoteIdentityState own = co_await from->node->identity();
  const std::uint64_t now = sync::now_unix_ms_remote();
  sync::DiscoveredRemotePeer record;
  record.node_id = to->node->node_id();
  record.short_id = record.node_id.substr(0, 12);
  record.device_name = to->name;
  // The tag combines the key hash of `from` with the node id of `to`, for the minute of the same
  // `now` that last_seen_ms gets.
  record.sync_key_tag =
      sync::lan_discovery_sync_tag(own.sync_key_hash, record.node_id, sync::minute_bucket(now));
  record.transport = "lan";
  record.last_seen_ms = now;
  from->node->lan_peer_table().upsert(record.node_id, record);
}

asio::awaitable<void> ping(std::shared_ptr<sync::RemoteP2pNode> node, std::string target) {
  sync::RemoteRpcOp op = sync::rpc_op::Ping{};
  auto called = co_await node->call_peer(std::move(target), std::move(op));
  if (!called) throw std::runtime_error(called.error().to_string());
}

asio::awaitable<std::string> broadcast(std::shared_ptr<chat::TalkMesh> mesh,
                                       vault::TalkMessageDto message) {
  vault::TalkMessageDto sent = co_await mesh->broadcast_talk_message(std::move(message));
  co_return sent.delivery_status;
}

asio::awaitable<std::uint64_t> pull(std::shared_ptr<chat::TalkMesh> mesh) {
  chat::TalkSyncResultDto result = co_await mesh->sync_once();
  co_return result.pulled_messages;
}

// Takes a copy to sort and rounds the index down: for 1,000 values, p 0.5 gives index 499 (499.5)
// and p 0.99 gives 989 (989.01). The list must not be empty, since size() - 1 would wrap around.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Ping and message figures are in microseconds, the backlog in seconds.
struct Figures {
  double ping_p50 = 0, ping_p99 = 0, message_p50 = 0, message_p99 = 0, backlog_s = 0;
  std::uint64_t backlog_pulled = 0;
};

// Locals are destroyed in reverse order: the machines go before the runtime their nodes run on,
// and the folder holding their vaults goes last.
Figures measure() {
  base::testing::TempDir dir;
  Runtime runtime;
  Machine a{.name = "alpha"}, b{.name = "beta"};
  runtime.run(start_machine(runtime.executor(), &a, dir.path() / "a"));
  runtime.run(start_machine(runtime.executor(), &b, dir.path() / "b"));
  runtime.run(list_candidate(&a, &b));
  runtime.run(list_candidate(&b, &a));
  Figures figures;

  std::vector<double> pings;
  // One ping at a time, each finished before the next starts, so this is latency without queueing.
  // The message loop runs the same way, which keeps the two comparable.
  for (int i = 0; i < 1000; ++i) {
    const auto start = Clock::now();
    runtime.run(ping(a.node, b.node->node_id()));
    pings.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  figures.ping_p50 = percentile(pings, 0.5);
  figures.ping_p99 = percentile(pings, 0.99);

  auto room = vault::list_talk_channels(*a.vault).value().front().id;
  std::vector<double> latencies;
  for (int i = 0; i < 1000; ++i) {
    vault::CreateTalkMessageReq request;
    request.sender = "alpha";
    request.kind = "text";
    request.body = "message " + std::to_string(i);
    // Stored on A before the clock starts, so A's own write is not part of the latency.
    auto message = vault::add_talk_message(*a.vault, room, request).value();
    const auto start = Clock::now();
    const std::string status = runtime.run(broadcast(a.mesh, message));
    if (status != "p2p_delivered") throw std::runtime_error("not delivered: " + status);
    // Read without waiting, so the figure relies on B's announcement coming before the broadcast
    // returns. An older stamp would lie before `start` and give a negative latency.
    const Clock::time_point stored{Clock::duration(b.last_stored_ns->load())};
    latencies.push_back(std::chrono::duration<double, std::micro>(stored - start).count());
  }
  figures.message_p50 = percentile(latencies, 0.5);
  figures.message_p99 = percentile(latencies, 0.99);

  // The outage: 10,000 messages stored on A only, then one pull round on B.
  const std::uint64_t first = chat::now_unix_ms() - 600'000;
  for (int i = 0; i < 10'000; ++i) {
    vault::TalkMessageDto message;
    message.id = "msg_backlog_" + std::to_string(i);
    message.channel_id = room;
    message.sender = "alpha";
    message.kind = "text";
    message.body = "backlog " + std::to_string(i);
    // Times start ten minutes back and rise by 1 ms, so the last message, at 9,999 ms after the
    // first, is still well in the past.
    message.created_at_ms = first + static_cast<std::uint64_t>(i);
    // Goes straight into A's vault without a broadcast, so B gets these messages only by pulling.
    if (!vault::upsert_talk_message_synced(*a.vault, message)) std::abort();
  }
  const auto start = Clock::now();
  figures.backlog_pulled = runtime.run(pull(b.mesh));
  figures.backlog_s = std::chrono::duration<double>(Clock::now() - start).count();
  a.node->stop();
  b.node->stop();
  return figures;
}

// The time reported here covers the whole of measure, setup and backlog included; the figures
// themselves are discarded.
void chat_latency_bench(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(measure());
}
BENCHMARK(chat_latency_bench)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A separate run from the registered benchmark's, whose figures main cannot see.
  const Figures figures = measure();
  std::printf(
      "ping: p50 %.0f us, p99 %.0f us; message A to stored on B: p50 %.0f us, p99 %.0f us "
      "(goal: p50 within 2x of the ping's); backlog of 10,000: %llu pulled in %.2f s\n",
      figures.ping_p50, figures.ping_p99, figures.message_p50, figures.message_p99,
      static_cast<unsigned long long>(figures.backlog_pulled), figures.backlog_s);
  // Exact equality: a count above 10,000 fails as well as one below.
  if (figures.backlog_pulled != 10'000) {
    std::printf("MISSED: the backlog was not pulled whole\n");
    return 1;
  }
  // Only the medians decide: with a ping p50 of 300 us, 600 passes and 601 misses. The p99 values
  // and the backlog time are just printed.
  if (figures.message_p50 > 2 * figures.ping_p50) {
    std::printf("MISSED: a message takes more than twice a bare request and answer\n");
    return 1;
  }
  return 0;
}
