// Starting the peer node with the service: inert with the sync switch off or a damaged key
// file; otherwise a started node with a lasting key that a machine with the same sync key
// reaches over loopback QUIC.

#include "daemon/core/peer_node_start.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/app_state.h"
#include "daemon/core/background_loops.h"
#include "daemon/core/config.h"
#include "daemon/core/peer_node_test_support.h"
#include "net/net_test_support.h"
#include "sync/config/settings.h"
#include "sync/remote/node_test_support.h"
#include "sync/remote/remote_p2p_node.h"
#include "vault/privacy/cloud_keys.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using net::testing::run_coroutine;

class PeerNodeStartTest : public testing::PeerNodeTest {
 protected:
  fs::path key_file() const { return dir_.path() / "vault" / kRemoteKeyFileName; }
};

TEST_F(PeerNodeStartTest, InertWithSyncOffOrADamagedKey) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto executor = co_await sync::testing::plain_executor();
    auto off = co_await start_peer_node(executor, settings(false), env());
    EXPECT_FALSE(off->enabled());
    EXPECT_FALSE(fs::exists(key_file()));

    fs::create_directories(key_file().parent_path());
    CO_ASSERT_OK(base::write_file(key_file(), "not a key"));
    auto damaged = co_await start_peer_node(executor, settings(true), env());
    EXPECT_FALSE(damaged->enabled());
    auto kept = base::read_file(key_file());
    CO_ASSERT_OK(kept);
    EXPECT_EQ(*kept, "not a key");
  });
}

TEST_F(PeerNodeStartTest, StartedNodeKeepsItsIdAndAnswersItsSyncGroup) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto executor = co_await sync::testing::plain_executor();
    auto init = sync::ensure_or_auto_init_in_dir(dir_.path() / "sync", env());
    CO_ASSERT_OK(init);
    auto vault = vault::VaultManager::open(dir_.path() / "vault");
    CO_ASSERT_OK(vault);

    auto node = co_await start_peer_node(executor, settings(true), env());
    CO_ASSERT_TRUE(node->enabled());
    EXPECT_TRUE(fs::exists(key_file()));
    co_await seed_peer_identity(node, *vault, env());
    sync::RemoteIdentityState identity = co_await node->identity();
    EXPECT_EQ(identity.device_name, "desk-7");
    EXPECT_FALSE(identity.sync_key_hash.empty());
    EXPECT_TRUE(identity.account_hash.empty());

    // Another machine with the same sync key pings it.
    auto peer = co_await sync::testing::start_peer("other");
    CO_ASSERT_OK(peer);
    sync::IdentityUpdate same{.sync_key = init->config.key};
    co_await peer->node->update_identity(same);
    // The node listens on every interface (a dual-stack socket); its port on the IPv4
    // loopback address reaches it.
    net::EndpointAddress address{
        .node_id = node->endpoint()->node_id(), .relay_url = {}, .direct_addresses = {}};
    for (const net::SocketAddress& bound : node->endpoint()->bound_sockets()) {
      address.direct_addresses.push_back(net::SocketAddress::loopback_v4(bound.port()));
    }
    CO_ASSERT_TRUE(!address.direct_addresses.empty());
    peer->node->address_book().upsert(address, sync::AddressTrust::configured);
    sync::RemoteRpcOp ping = sync::rpc_op::Ping{};
    auto called = co_await peer->node->call_peer(node->node_id(), std::move(ping));
    CO_ASSERT_OK(called);
    EXPECT_EQ(called->response.device_name, "desk-7");
    EXPECT_TRUE(called->response.allow_control);

    const std::string id = node->node_id();
    node->stop();
    net::Endpoint endpoint = *node->endpoint();
    co_await endpoint.close();
    co_await sync::testing::stop_peer(*peer);
    // The next start has the same node id.
    auto again = co_await start_peer_node(executor, settings(true), env());
    CO_ASSERT_TRUE(again->enabled());
    EXPECT_EQ(again->node_id(), id);
    again->stop();
    net::Endpoint second = *again->endpoint();
    co_await second.close();
  });
}

TEST_F(PeerNodeStartTest, TheAccountProofLastsOnlyWhileTheAccountIsSignedIn) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto vault = vault::VaultManager::open(dir_.path() / "vault");
    CO_ASSERT_OK(vault);
    CO_ASSERT_OK(vault::set_cloud_sync_passphrase(*vault, "anna@example.org", "long passphrase"));
    vault::QuendrialAuthConfig login = vault::get_quendrial_auth(*vault);
    login.connected = true;
    login.account_email = "anna@example.org";
    login.subject_id = "sub-1";
    CO_ASSERT_OK(vault::set_quendrial_auth(*vault, login));
    auto node = sync::RemoteP2pNode::disabled();
    co_await seed_peer_identity(node, *vault, env());
    sync::RemoteIdentityState signed_in = co_await node->identity();
    EXPECT_FALSE(signed_in.account_hash.empty());

    // Signing out keeps the e-mail in the settings but ends the account: a machine of that
    // account no longer proves itself to this one.
    login.connected = false;
    login.subject_id.clear();
    CO_ASSERT_OK(vault::set_quendrial_auth(*vault, login));
    co_await seed_peer_identity(node, *vault, env());
    sync::RemoteIdentityState signed_out = co_await node->identity();
    EXPECT_TRUE(signed_out.account_hash.empty());
    EXPECT_EQ(signed_out.device_name, "desk-7");
  });
}

}  // namespace
}  // namespace varmello::daemon
