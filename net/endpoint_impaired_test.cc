// The QUIC endpoint over paths that are not clean loopback: a relay between the two endpoints
// loses, duplicates and reorders datagrams, moves the client to a new source port, or puts a
// restarted server behind the same address.

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "base/eventually_test_support.h"
#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/impairing_relay.h"
#include "net/net_test_support.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using base::Result;
using testing::echo_round_trip;
using testing::ImpairingRelay;
using testing::RelayImpairments;
using testing::run_coroutine;
using testing::test_pattern;

constexpr std::string_view kAlpn = "test/impaired/1";

asio::awaitable<Result<Endpoint>> bind_loopback(SecretKey key) {
  EndpointConfig config;
  config.secret_key = std::move(key);
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {SocketAddress::loopback_v4()};
  co_return co_await Endpoint::bind(std::move(config));
}

asio::awaitable<Result<Endpoint>> bind_loopback() { return bind_loopback(SecretKey::generate()); }

EndpointAddress through(const Endpoint& server, const ImpairingRelay& relay) {
  return {server.node_id(), std::nullopt, {relay.address()}};
}

// The round trip, or an error once `bound` passed.
asio::awaitable<Result<std::string>> round_trip_within(Connection connection, std::string data,
                                                       std::chrono::milliseconds bound) {
  asio::steady_timer timer(co_await asio::this_coro::executor, bound);
  auto outcome = co_await (echo_round_trip(std::move(connection), std::move(data)) ||
                           timer.async_wait(asio::use_awaitable));
  if (outcome.index() == 1) co_return base::Error::io("no echo within the bound");
  co_return std::get<0>(std::move(outcome));
}

// The close reason, or none when the connection is still open after `bound`.
asio::awaitable<std::optional<CloseReason>> closed_within(Connection connection,
                                                          std::chrono::milliseconds bound) {
  asio::steady_timer timer(co_await asio::this_coro::executor, bound);
  auto outcome = co_await (connection.closed() || timer.async_wait(asio::use_awaitable));
  if (outcome.index() == 1) co_return std::nullopt;
  co_return std::get<0>(std::move(outcome));
}

TEST(ImpairedPathTest, TransfersArriveIntactDespiteLossDuplicationAndReordering) {
  struct Case {
    const char* name;
    RelayImpairments impairments;
  };
  const Case cases[] = {
      {"5% loss", {.loss = 0.05}},
      {"5% duplication", {.duplicate = 0.05}},
      {"5% reordering", {.reorder = 0.05}},
      {"all three", {.loss = 0.05, .duplicate = 0.05, .reorder = 0.05}},
      // Damaged packets must fail authentication and be dropped (as if lost), never delivered
      // and never end the connection; with reordering, packet numbers arrive out of order too.
      {"5% corrupted", {.corrupt = 0.05}},
      {"corrupted and reordered", {.reorder = 0.05, .corrupt = 0.05}},
  };
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        auto server = co_await bind_loopback();
        CO_ASSERT_OK(server);
        testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
        std::uint32_t seed = 1;
        for (const auto& test : cases) {
          // No SCOPED_TRACE: its stack is per thread, and the coroutine moves between threads.
          ImpairingRelay relay(server->bound_sockets().front(), seed++);
          relay.set_impairments(test.impairments);
          auto client = co_await bind_loopback();
          CO_ASSERT_OK(client);
          auto connection = co_await client->connect(through(*server, relay), kAlpn);
          CO_ASSERT_OK(connection);
          std::string data = test_pattern(4u << 20, seed);
          auto echoed = co_await round_trip_within(*connection, data, 30s);
          EXPECT_TRUE(echoed.has_value()) << test.name << ": " << echoed.error();
          if (!echoed) co_return;
          EXPECT_TRUE(*echoed == data) << test.name << ": the echo differs from what was sent";
          co_await client->close();
        }
        co_await server->close();
      },
      120s);
}

TEST(ImpairedPathTest, AConnectionFollowsThePeerToANewSourcePort) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto server = co_await bind_loopback();
    CO_ASSERT_OK(server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    ImpairingRelay relay(server->bound_sockets().front());
    auto connection = co_await client->connect(through(*server, relay), kAlpn);
    CO_ASSERT_OK(connection);
    auto accepted = co_await server->accept();
    CO_ASSERT_OK(accepted);
    testing::spawn_echo_connection(co_await asio::this_coro::executor, *accepted);
    EXPECT_EQ(accepted->remote_address()->port(), relay.source_port());
    auto before = co_await round_trip_within(*connection, test_pattern(100'000, 1), 10s);
    CO_ASSERT_OK(before);

    relay.change_source_port();
    std::string data = test_pattern(1u << 20, 2);
    auto after = co_await round_trip_within(*connection, data, 10s);
    CO_ASSERT_OK(after);
    EXPECT_TRUE(*after == data);
    EXPECT_EQ(accepted->remote_address()->port(), relay.source_port());
    EXPECT_FALSE(connection->close_reason().has_value());
    co_await client->close();
    co_await server->close();
  });
}

TEST(ImpairedPathTest, ARestartedPeerIsNoticedThroughAStatelessReset) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto key = SecretKey::generate();
    auto server = co_await bind_loopback(key.clone());
    CO_ASSERT_OK(server);
    testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    ImpairingRelay relay(server->bound_sockets().front());
    auto connection = co_await client->connect(through(*server, relay), kAlpn);
    CO_ASSERT_OK(connection);
    CO_ASSERT_OK(co_await round_trip_within(*connection, "hello", 10s));

    // The server's process ends without a word; the same node starts again behind the same
    // address, knowing nothing of the connection.
    detail::make_quic_endpoint_vanish(*server);
    auto restarted = co_await bind_loopback(key.clone());
    CO_ASSERT_OK(restarted);
    relay.set_server(restarted->bound_sockets().front());

    // Under load the client's own acknowledgement or probe can reach the restarted node first,
    // and its reset ends the connection before the stream opens or the write goes out: either
    // way the connection must end through the reset, which the checks below look at.
    auto stream = co_await connection->open_bi();
    if (stream) (void)co_await stream->send.write_all(std::string_view("anyone there?"));
    // The idle time-out is 30 s; the reset ends the connection within a round trip. The wait
    // stays well under the idle time-out, yet leaves a loaded machine room (1 s failed under a
    // full parallel test run).
    auto reason = co_await closed_within(*connection, 10s);
    CO_ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(reason->kind, CloseKind::transport_error);
    EXPECT_NE(reason->reason.find("stateless reset"), std::string::npos) << reason->reason;
    EXPECT_GE(detail::quic_endpoint_stats(*restarted).stateless_resets_sent, 1u);
    co_await restarted->close();
    co_await client->close();
    co_await server->close();
  });
}

TEST(ImpairedPathTest, AResetFromAnotherNodeIsNotBelieved) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto server = co_await bind_loopback();
    CO_ASSERT_OK(server);
    testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    ImpairingRelay relay(server->bound_sockets().front());
    auto connection = co_await client->connect(through(*server, relay), kAlpn);
    CO_ASSERT_OK(connection);
    CO_ASSERT_OK(co_await round_trip_within(*connection, "hello", 10s));

    // Another node answers at the address: its resets carry tokens the client never got.
    detail::make_quic_endpoint_vanish(*server);
    auto stranger = co_await bind_loopback();
    CO_ASSERT_OK(stranger);
    relay.set_server(stranger->bound_sockets().front());
    auto stream = co_await connection->open_bi();
    CO_ASSERT_OK(stream);
    CO_ASSERT_OK(co_await stream->send.write_all(std::string_view("anyone there?")));
    Endpoint observed = *stranger;
    EXPECT_TRUE(base::testing::eventually(
        [&] { return detail::quic_endpoint_stats(observed).stateless_resets_sent >= 1; }));
    auto reason = co_await closed_within(*connection, 300ms);
    EXPECT_FALSE(reason.has_value()) << reason->to_string();
    co_await stranger->close();
    co_await client->close();
    co_await server->close();
  });
}

}  // namespace
}  // namespace varmello::net
