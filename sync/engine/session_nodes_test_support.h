#pragma once
// Engines' pieces without their main loops, for tests of sessions between them: an endpoint on
// an in-memory network, a node context (with a clock of the test's when it sets one), a status
// channel, and an accept loop that runs the acceptor for each connection.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "sync/config/sync_key.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/session.h"

namespace varmello::sync::test_support {

struct TestNode {
  std::optional<net::Endpoint> endpoint;
  std::shared_ptr<NodeCtx> node;
  StatusWatch status;
  std::filesystem::path folder;
};

class SessionNodesTest : public EngineSandboxTest {
 protected:
  boost::asio::awaitable<base::Result<TestNode>> make_node(
      const std::string& name, const std::string& key, base::Clock& clock = base::default_clock()) {
    TestNode made;
    net::EndpointConfig config;
    config.alpns = {std::string(kSyncAlpn)};
    auto endpoint = co_await network_.bind(std::move(config));
    if (!endpoint) co_return std::unexpected(endpoint.error());
    made.endpoint.emplace(std::move(*endpoint));
    made.endpoint->add_discovery(network_.discovery());
    made.node = make_context(name, key, made.endpoint->node_id().to_string(), made.status, clock);
    made.folder = made.node->config().sync_dir;
    co_return made;
  }

  // The node context of a node named `name` whose endpoint has the id `endpoint_id`.
  std::shared_ptr<NodeCtx> make_context(const std::string& name, const std::string& key,
                                        const std::string& endpoint_id, StatusWatch& status,
                                        base::Clock& clock = base::default_clock()) {
    Config settings;
    settings.sync_dir = root() / name / "folder";
    settings.device_name = name;
    std::filesystem::create_directories(settings.sync_dir);
    std::filesystem::path settings_dir = root() / name / "settings";
    std::filesystem::create_directories(settings_dir);
    auto dashboard =
        DashboardHandle::create(settings, status, std::make_shared<CommandQueue>(), settings_dir);
    return std::make_shared<NodeCtx>(settings, endpoint_id, NodePaths::in(settings_dir),
                                     derive_room_auth_key(*normalize_key(key)), PeerStore{},
                                     dashboard, clock);
  }

  // Accepts connections until the endpoint closes, one acceptor task each.
  static boost::asio::awaitable<void> accept_loop(TestNode& node, SessionOptions options) {
    while (true) {
      auto incoming = co_await node.endpoint->accept();
      if (!incoming) co_return;
      boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                            run_acceptor(node.node, std::move(*incoming), node.status, options),
                            boost::asio::detached);
    }
  }

  static boost::asio::awaitable<void> introduce(TestNode& node, const TestNode& peer) {
    std::vector<std::string> ids = {peer.node->endpoint_id()};
    std::string nobody;
    co_await node.node->merge_peers(ids, nobody);
  }

  net::MemoryNetwork network_;
};

}  // namespace varmello::sync::test_support
