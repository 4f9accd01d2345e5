// A peer killed in a session and started again is taken back at once: its new session replaces
// the one this side still holds for it, instead of being refused until that one times out.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/file_io.h"
#include "net/discovery.h"
#include "net/net_test_support.h"
#include "sync/engine/session_nodes_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using net::testing::run_coroutine;
using test_support::TestNode;

asio::awaitable<bool> eventually(std::function<bool()> condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) co_return false;
    timer.expires_after(5ms);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return true;
}

class PeerSessionTakeoverTest : public test_support::SessionNodesTest {
 protected:
  // A QUIC endpoint on 127.0.0.1 with `key`, found by the others through one address list: two
  // endpoints of one key stand for one machine before and after its restart.
  asio::awaitable<base::Result<net::Endpoint>> bind(net::SecretKey key) {
    net::EndpointConfig config;
    config.secret_key = std::move(key);
    config.alpns = {std::string(kSyncAlpn)};
    config.bind_addresses = {net::SocketAddress::loopback_v4(0)};
    auto endpoint = co_await net::Endpoint::bind(std::move(config));
    if (endpoint) {
      book_->add(endpoint->address());
      endpoint->add_discovery(book_);
    }
    co_return endpoint;
  }

  std::shared_ptr<net::StaticDiscovery> book_ = std::make_shared<net::StaticDiscovery>();
  const std::string key_ = generate_sync_key();
};

TEST_F(PeerSessionTakeoverTest, ANewSessionOfThePeerReplacesTheOneItLost) {
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        TestNode a;
        auto a_endpoint = co_await bind(net::SecretKey::generate());
        CO_ASSERT_OK(a_endpoint);
        a.endpoint.emplace(std::move(*a_endpoint));
        a.node = make_context("a", key_, a.endpoint->node_id().to_string(), a.status);
        a.folder = a.node->config().sync_dir;
        write(a.folder / "for-b.txt", "from a");
        asio::co_spawn(executor, accept_loop(a, SessionOptions{}), asio::detached);

        // The first b: a answers its session, which then never goes on, as one whose machine
        // was killed (a waits for its manifest until the frame time-out).
        net::SecretKey b_key = net::SecretKey::generate();
        auto old_endpoint = co_await bind(b_key.clone());
        CO_ASSERT_OK(old_endpoint);
        StatusWatch old_status;
        auto old_b = make_context("b-old", key_, old_endpoint->node_id().to_string(), old_status);
        auto held = co_await old_b->session_lock().lock();
        auto old_ended = std::make_shared<std::atomic<bool>>(false);
        asio::co_spawn(
            executor,
            run_outgoing_session(*old_endpoint, *old_b, old_status, a.endpoint->node_id()),
            [old_ended](std::exception_ptr, base::Result<void>) { old_ended->store(true); });
        const std::string b_id = old_endpoint->node_id().to_string();
        CO_ASSERT_TRUE(co_await eventually([&] { return a.node->is_peer_active(b_id); }, 10s));

        // The restarted b, with the same key on a new port: its session goes through at once.
        auto new_endpoint = co_await bind(b_key.clone());
        CO_ASSERT_OK(new_endpoint);
        StatusWatch new_status;
        auto new_b = make_context("b-new", key_, b_id, new_status);
        auto started = std::chrono::steady_clock::now();
        auto session =
            co_await run_outgoing_session(*new_endpoint, *new_b, new_status, a.endpoint->node_id());
        CO_ASSERT_OK(session);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_EQ(base::read_file(new_b->config().sync_dir / "for-b.txt").value_or(""), "from a");

        // The old session learns that it was replaced once it goes on.
        held.release();
        CO_ASSERT_TRUE(co_await eventually([&] { return old_ended->load(); }, 20s));
        co_await old_endpoint->close();
        co_await new_endpoint->close();
        co_await a.endpoint->close();
      },
      std::chrono::seconds(60));
}

// Two machines dialling each other at the same moment do not end each other's sessions: a dial
// the peer has not answered yet is no sign that the peer lost it.
TEST_F(PeerSessionTakeoverTest, AnUnansweredDialIsNotReplaced) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", key_);
    CO_ASSERT_OK(a);
    auto dialling = a->node->try_acquire_peer("peer");
    CO_ASSERT_TRUE(dialling.has_value());
    // Named: g++ 12 mishandles a temporary lambda given to a coroutine.
    std::function<void()> nothing = [] {};
    auto refused = co_await a->node->take_over_peer("peer", nothing, 100ms);
    EXPECT_FALSE(refused.has_value());
    // Once the peer answered the dial, a new session of the peer ends it.
    bool ended = false;
    std::function<void()> end_dial = [&ended] { ended = true; };
    a->node->set_peer_session_end("peer", end_dial);
    auto waited = co_await a->node->take_over_peer("peer", nothing, 50ms);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(waited.has_value());  // the dial did not let go within the wait
    dialling.reset();
    EXPECT_FALSE(a->node->is_peer_active("peer"));

    // A session that took a free place can itself be replaced later.
    bool first_ended = false;
    std::function<void()> end_first = [&first_ended] { first_ended = true; };
    auto first = co_await a->node->take_over_peer("peer", end_first, 50ms);
    CO_ASSERT_TRUE(first.has_value());
    auto second = co_await a->node->take_over_peer("peer", nothing, 50ms);
    EXPECT_TRUE(first_ended);
    EXPECT_FALSE(second.has_value());
    first.reset();
    EXPECT_FALSE(a->node->is_peer_active("peer"));
    co_await a->endpoint->close();
  });
}

}  // namespace
}  // namespace varmello::sync
