// The identity refresher: with a started peer node it seeds the node's identity from the sync
// settings and publishes the marker file into the sync folder, and it ends when the stop flag
// is raised; on the inert node it returns at once.

#include "daemon/remote/identity_refresher.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>

#include "base/eventually_test_support.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/app_state.h"
#include "daemon/core/background_loops.h"
#include "daemon/core/config.h"
#include "daemon/core/peer_node_start.h"
#include "daemon/core/peer_node_test_support.h"
#include "net/net_test_support.h"
#include "sync/config/settings.h"
#include "sync/remote/node_test_support.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using net::testing::run_coroutine;

using IdentityRefresherTest = testing::PeerNodeTest;

// Runs the real loop beside the test body and watches it from outside: the marker must appear, the
// node must hold the seeded identity, and raising the flag must end the loop.
TEST_F(IdentityRefresherTest, RefresherSeedsTheIdentityAndPublishesTheMarker) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto executor = co_await sync::testing::plain_executor();
    // The refresh reads its sync folder from these settings. Without them it would find no folder,
    // and the wait for the marker below would fail.
    auto init = sync::ensure_or_auto_init_in_dir(dir_.path() / "sync", env());
    CO_ASSERT_OK(init);
    DaemonConfig config = DaemonConfig::under(dir_.path() / "service");
    config.api_token = "t";
    auto node = co_await start_peer_node(executor, settings(true), env());
    CO_ASSERT_TRUE(node->enabled());
    auto state = build_app_state(config, nullptr, node);
    CO_ASSERT_OK(state);

    StopFlag stop;
    // Shared and atomic because the detached coroutine writes it while the test body polls it, and
    // because a failed assertion can leave the test body before the loop has ended.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The lambda has no captures and receives everything as parameters, which are copied into the
    // coroutine frame. Captures would live in the lambda object, which a detached coroutine can
    // outlive.
    auto run = [](AppState state, StopFlag stop, sync::Environment env,
                  std::shared_ptr<std::atomic<bool>> finished) -> asio::awaitable<void> {
      co_await refresh_peer_identity_in(std::move(state), std::move(stop), std::move(env));
      *finished = true;
    };
    asio::co_spawn(executor, run(*state, stop, env(), finished), asio::detached);
    // Folder and file name are spelled out here, not taken from the publishing code, so a change
    // to the on-disk layout other machines read makes this test fail.
    const fs::path marker = init->config.sync_dir / ".quendrial-remote-nodes" /
                            (node->node_id().substr(0, 12) + ".json");
    // The first refresh starts 400 ms after the loop does, so the file is polled for and not
    // expected at once. The identity is seeded before publishing, so once the marker exists the
    // checks below can read it.
    CO_ASSERT_TRUE(base::testing::eventually([&] { return fs::exists(marker); }));
    sync::RemoteIdentityState identity = co_await node->identity();
    EXPECT_EQ(identity.device_name, "desk-7");
    EXPECT_FALSE(identity.sync_key_hash.empty());
    // The loop was given a copy of the flag, so this also relies on copies sharing one state.
    stop.raise();
    CO_ASSERT_TRUE(base::testing::eventually([&] { return finished->load(); }));
    // The node is stopped only after the loop has reported its end, so no refresh is still using
    // it, and the endpoint is closed last.
    node->stop();
    net::Endpoint endpoint = *node->endpoint();
    co_await endpoint.close();
  });
}

// Sync settings and folder are valid here just as in the test above, so the disabled node alone
// must account for nothing being published.
TEST_F(IdentityRefresherTest, TheInertNodeRefreshesAndPublishesNothing) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto executor = co_await sync::testing::plain_executor();
    auto init = sync::ensure_or_auto_init_in_dir(dir_.path() / "sync", env());
    CO_ASSERT_OK(init);
    DaemonConfig config = DaemonConfig::under(dir_.path() / "service");
    config.api_token = "t";
    auto node = co_await start_peer_node(executor, settings(false), env());
    CO_ASSERT_TRUE(!node->enabled());
    auto state = build_app_state(config, nullptr, node);
    CO_ASSERT_OK(state);
    auto folder = co_await sync_remote_identity_once(*state, env());
    EXPECT_FALSE(folder.has_value());
    // Passes the folder in directly, going past the enabled check of sync_remote_identity_once, to
    // show that publish_node_marker writes nothing for this node by itself. Not even the markers'
    // folder may be created.
    co_await publish_node_marker(node, init->config.sync_dir);
    EXPECT_FALSE(fs::exists(init->config.sync_dir / ".quendrial-remote-nodes"));
    // The loop returns at once, with the flag never raised.
    co_await refresh_peer_identity_in(*state, StopFlag{}, env());
  });
}

}  // namespace
}  // namespace varmello::daemon
