#include "sync/engine/session.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/file_io.h"
#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/test_support.h"
#include "sync/config/sync_key.h"
#include "sync/engine/test_support_for_test.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;

// One engine's pieces without its main loop: an endpoint on the in-memory network, a node
// context, a status channel and an accept loop.
struct TestNode {
  std::optional<net::Endpoint> endpoint;
  std::shared_ptr<NodeCtx> node;
  StatusWatch status;
  fs::path folder;
};

class SessionTest : public test_support::EngineSandboxTest {
 protected:
  asio::awaitable<base::Result<TestNode>> make_node(const std::string& name,
                                                    const std::string& key) {
    TestNode made;
    net::EndpointConfig config;
    config.alpns = {std::string(kSyncAlpn)};
    auto endpoint = co_await network_.bind(std::move(config));
    if (!endpoint) co_return std::unexpected(endpoint.error());
    made.endpoint.emplace(std::move(*endpoint));
    made.endpoint->add_discovery(network_.discovery());
    Config settings;
    settings.sync_dir = root() / name / "folder";
    settings.device_name = name;
    fs::create_directories(settings.sync_dir);
    fs::path settings_dir = root() / name / "settings";
    fs::create_directories(settings_dir);
    made.folder = settings.sync_dir;
    auto dashboard = DashboardHandle::create(settings, made.status,
                                             std::make_shared<CommandQueue>(), settings_dir);
    made.node = std::make_shared<NodeCtx>(
        settings, made.endpoint->node_id().to_string(), NodePaths::in(settings_dir),
        derive_room_auth_key(*normalize_key(key)), PeerStore{}, dashboard);
    co_return made;
  }

  // Accepts connections until the endpoint closes, one acceptor task each.
  static asio::awaitable<void> accept_loop(TestNode& node, SessionOptions options) {
    while (true) {
      auto incoming = co_await node.endpoint->accept();
      if (!incoming) co_return;
      asio::co_spawn(co_await asio::this_coro::executor,
                     run_acceptor(node.node, std::move(*incoming), node.status, options),
                     asio::detached);
    }
  }

  static asio::awaitable<void> introduce(TestNode& node, const TestNode& peer) {
    std::vector<std::string> ids = {peer.node->endpoint_id()};
    std::string nobody;
    co_await node.node->merge_peers(ids, nobody);
  }

  net::MemoryNetwork network_;
};

const std::string kKey = generate_sync_key();
const std::string kOtherKey = generate_sync_key();

TEST_F(SessionTest, ARoundKeepsTwoFoldersInStep) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", kKey);
    auto b = co_await make_node("b", kKey);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "from-a.txt", "alpha");
    write(b->folder / "docs" / "from-b.txt", "beta");
    SessionOptions options;
    asio::co_spawn(co_await asio::this_coro::executor, accept_loop(*b, options), asio::detached);
    co_await introduce(*a, *b);

    co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
    EXPECT_EQ(*base::read_file(b->folder / "from-a.txt"), "alpha");
    EXPECT_EQ(*base::read_file(a->folder / "docs" / "from-b.txt"), "beta");
    EngineStatus status = a->status.current();
    EXPECT_EQ(status.connected_peers, 1u);
    EXPECT_EQ(status.state_label, "Online (2 aktív gép)");
    EXPECT_TRUE(status.last_sync.has_value());
    // The acceptor learned the dialling peer from the connection itself.
    auto known = co_await b->node->known_peers();
    EXPECT_EQ(known, std::vector<std::string>{a->node->endpoint_id()});
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

TEST_F(SessionTest, ManifestsInPartsCarryEveryFile) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", kKey);
    auto b = co_await make_node("b", kKey);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    for (int i = 0; i < 60; ++i)
      write(b->folder / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)), "x");
    SessionOptions options;
    options.manifest_part_bytes = 512;  // a few records a part
    asio::co_spawn(co_await asio::this_coro::executor, accept_loop(*b, options), asio::detached);
    co_await introduce(*a, *b);
    co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
    int arrived = 0;
    for (int i = 0; i < 60; ++i)
      arrived += fs::exists(a->folder / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)));
    EXPECT_EQ(arrived, 60);
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

TEST_F(SessionTest, APeerWithAnotherKeyIsRefused) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", kOtherKey);
    auto b = co_await make_node("b", kKey);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(b->folder / "secret.txt", "s");
    co_await introduce(*a, *b);
    auto incoming_task = [&]() -> asio::awaitable<base::Result<bool>> {
      auto incoming = co_await b->endpoint->accept();
      if (!incoming) co_return std::unexpected(incoming.error());
      co_return co_await handle_incoming_connection(*b->node, std::move(*incoming), b->status);
    };
    auto peer = b->endpoint->node_id();
    auto dialler_task = [&]() -> asio::awaitable<base::Result<void>> {
      co_return co_await run_outgoing_session(*a->endpoint, *a->node, a->status, peer);
    };
    auto [accepted, dialled] = co_await (incoming_task() && dialler_task());
    CO_ASSERT_TRUE(!dialled);
    EXPECT_EQ(dialled.error().message(),
              "Peer rejected connection: Authentication failed: VARMELLO_KEY mismatch");
    CO_ASSERT_TRUE(!accepted);
    EXPECT_EQ(accepted.error().message(), "Rejected unauthorized peer " + a->node->endpoint_id());
    EXPECT_FALSE(fs::exists(a->folder / "secret.txt"));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

TEST_F(SessionTest, ABusyMachineRefusesSoonInsteadOfHoldingTheCaller) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", kKey);
    auto b = co_await make_node("b", kKey);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    co_await introduce(*a, *b);
    SessionOptions options;
    options.session_lock_wait = 200ms;
    // b is busy with another session for longer than a would wait.
    auto held = co_await b->node->session_lock().lock();
    auto incoming_task = [&]() -> asio::awaitable<base::Result<bool>> {
      auto incoming = co_await b->endpoint->accept();
      if (!incoming) co_return std::unexpected(incoming.error());
      co_return co_await handle_incoming_connection(*b->node, std::move(*incoming), b->status,
                                                    options);
    };
    auto peer = b->endpoint->node_id();
    auto dialler_task = [&]() -> asio::awaitable<base::Result<void>> {
      co_return co_await run_outgoing_session(*a->endpoint, *a->node, a->status, peer, options);
    };
    auto started = std::chrono::steady_clock::now();
    auto [accepted, dialled] = co_await (incoming_task() && dialler_task());
    auto took = std::chrono::steady_clock::now() - started;
    CO_ASSERT_TRUE(!accepted);
    CO_ASSERT_TRUE(!dialled);
    EXPECT_EQ(
        dialled.error().message(),
        "Expected Manifest, got Error { message: \"Sync session lock busy; try again later\" }");
    // Far below the 45 s frame time-out a waiting acceptor would have cost.
    EXPECT_LT(took, std::chrono::seconds(10));
    held.release();
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

TEST_F(SessionTest, ThreeMachinesDiallingInACircleAllConverge) {
  // A deadlock on the session locks would hold every session for the 45 s frame time-out.
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        std::vector<TestNode> nodes;
        for (const char* name : {"a", "b", "c"}) {
          auto made = co_await make_node(name, kKey);
          CO_ASSERT_OK(made);
          nodes.push_back(std::move(*made));
        }
        SessionOptions options;
        options.session_lock_wait = 1s;
        for (auto& node : nodes) {
          asio::co_spawn(co_await asio::this_coro::executor, accept_loop(node, options),
                         asio::detached);
        }
        for (std::size_t i = 0; i < 3; ++i) {
          write(nodes[i].folder / ("file-" + std::to_string(i) + ".txt"),
                "content " + std::to_string(i));
          co_await introduce(nodes[i], nodes[(i + 1) % 3]);
        }
        auto converged = [&] {
          for (auto& node : nodes) {
            for (int i = 0; i < 3; ++i) {
              if (!fs::exists(node.folder / ("file-" + std::to_string(i) + ".txt"))) return false;
            }
          }
          return true;
        };
        // Every machine runs its rounds at the same moments, as engines woken together would.
        for (int round = 0; round < 6 && !converged(); ++round) {
          auto r0 = asio::co_spawn(
              co_await asio::this_coro::executor,
              run_sync_round(*nodes[0].endpoint, *nodes[0].node, nodes[0].status, options),
              asio::use_awaitable);
          auto r1 = asio::co_spawn(
              co_await asio::this_coro::executor,
              run_sync_round(*nodes[1].endpoint, *nodes[1].node, nodes[1].status, options),
              asio::use_awaitable);
          auto r2 = asio::co_spawn(
              co_await asio::this_coro::executor,
              run_sync_round(*nodes[2].endpoint, *nodes[2].node, nodes[2].status, options),
              asio::use_awaitable);
          co_await std::move(r0);
          co_await std::move(r1);
          co_await std::move(r2);
        }
        EXPECT_TRUE(converged());
        for (auto& node : nodes) co_await node.endpoint->close();
      },
      std::chrono::seconds(40));
}

}  // namespace
}  // namespace varmello::sync
