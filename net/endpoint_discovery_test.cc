// How an endpoint dials a node by its id through the discovery services it was given, run
// against each endpoint implementation: the in-memory network and QUIC over UDP on 127.0.0.1.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/discovery.h"
#include "net/endpoint.h"
#include "net/endpoint_contract_test_support.h"
#include "net/net_test_support.h"
#include "net/unanswered_lookup_test_support.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using base::Result;
using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using testing::kAlpn;
using testing::pause;
using testing::run_coroutine;

class EndpointDiscoveryTest : public testing::EndpointTest {};

TEST_P(EndpointDiscoveryTest, DialsByNodeIdThroughDiscovery) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto server = co_await bind();
    CO_ASSERT_OK(server);
    auto client = co_await bind();
    CO_ASSERT_OK(client);

    auto unknown = co_await client->connect(server->node_id(), kAlpn, {500ms});
    CO_ASSERT_TRUE(!unknown);
    EXPECT_EQ(unknown.error().kind(), base::ErrorKind::not_found) << unknown.error();

    auto lookup = std::make_shared<StaticDiscovery>();
    lookup->add(server->address());
    client->add_discovery(lookup);
    testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
    auto dialled = co_await client->connect(server->node_id(), kAlpn);
    CO_ASSERT_OK(dialled);
    auto echoed = co_await testing::echo_round_trip(*dialled, std::string("by id"));
    CO_ASSERT_OK(echoed);
    EXPECT_EQ(*echoed, "by id");
    co_await client->close();
    co_await server->close();
  });
}

asio::awaitable<bool> becomes(std::function<bool()> condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) co_return false;
    co_await pause(10ms);
  }
  co_return true;
}

// The lookups a dial started end with it, whether another service answered first or the dial
// was cancelled (an engine that stops): none asks on to the dial's deadline, an hour here.
TEST_P(EndpointDiscoveryTest, TheLookupsOfADialEndWithIt) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto server = co_await bind();
    CO_ASSERT_OK(server);
    auto client = co_await bind();
    CO_ASSERT_OK(client);
    auto unanswered = std::make_shared<testing::UnansweredLookup>();
    client->add_discovery(unanswered);
    std::function<bool()> ended = [&] { return unanswered->asking.load() == 0; };

    // Cancelled: only the unanswered lookup knows of the node.
    auto cancelled = co_await (client->connect(server->node_id(), kAlpn, {1h}) || pause(200ms));
    EXPECT_EQ(cancelled.index(), 1u);
    EXPECT_TRUE(co_await becomes(ended, 10s)) << "a lookup still asks after its dial was cancelled";

    // Answered by another service.
    auto book = std::make_shared<StaticDiscovery>();
    book->add(server->address());
    client->add_discovery(book);
    testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
    auto dialled = co_await client->connect(server->node_id(), kAlpn, {1h});
    CO_ASSERT_OK(dialled);
    EXPECT_TRUE(co_await becomes(ended, 10s)) << "a lookup still asks after its dial was answered";
    co_await client->close();
    co_await server->close();
  });
}

// An address book that counts the lookups it answered.
class CountingBook final : public Discovery {
 public:
  std::string_view name() const override { return "counting"; }
  void add(const EndpointAddress& address) { book_.add(address); }
  asio::awaitable<Result<std::vector<SocketAddress>>> resolve(
      NodeId node_id, std::chrono::steady_clock::time_point deadline) override {
    auto found = co_await book_.resolve(node_id, deadline);
    ++lookups;
    co_return found;
  }
  std::atomic<int> lookups{0};

 private:
  StaticDiscovery book_;
};

asio::awaitable<void> dial_into(Endpoint client, NodeId node,
                                std::shared_ptr<std::optional<Result<Connection>>> outcome) {
  outcome->emplace(co_await client.connect(node, kAlpn, {.timeout = 20s}));
}

// A dial by id that began while only a dead address of the peer was known (its relayed one not
// published yet) finds the address published meanwhile and succeeds in the same dial, long
// before the time-out that would otherwise end it.
TEST_P(EndpointDiscoveryTest, ADialFindsAnAddressPublishedWhileItWaits) {
  run_coroutine([this]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto server = co_await bind();
    CO_ASSERT_OK(server);
    auto client = co_await bind();
    CO_ASSERT_OK(client);
    // An address where nothing answers any more: an endpoint that has closed.
    auto gone = co_await bind();
    CO_ASSERT_OK(gone);
    EndpointAddress stale{server->node_id(), std::nullopt, gone->address().direct_addresses};
    co_await gone->close();
    auto book = std::make_shared<CountingBook>();
    book->add(stale);
    client->add_discovery(book);
    testing::spawn_echo_server(executor, *server);

    auto outcome = std::make_shared<std::optional<Result<Connection>>>();
    asio::co_spawn(executor, dial_into(*client, server->node_id(), outcome), asio::detached);
    CO_ASSERT_TRUE(co_await becomes([&] { return book->lookups.load() >= 1; }, 30s));
    const auto published = std::chrono::steady_clock::now();
    book->add(server->address());
    CO_ASSERT_TRUE(co_await becomes([&] { return outcome->has_value(); }, 40s));
    CO_ASSERT_OK(**outcome);
    // Well within the time-out: a few look-up rounds at most, even on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - published, 15s);
    auto echoed = co_await testing::echo_round_trip(***outcome, std::string("found later"));
    CO_ASSERT_OK(echoed);
    EXPECT_EQ(*echoed, "found later");
    EXPECT_GE(book->lookups.load(), 2);
    co_await client->close();
    co_await server->close();
  });
}

INSTANTIATE_TEST_SUITE_P(Transports, EndpointDiscoveryTest, ::testing::Values("memory", "quic"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace varmello::net
