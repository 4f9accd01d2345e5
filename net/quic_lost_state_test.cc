// One side of a QUIC connection loses its state (a crash, or a connection dropped without a
// close): the other side's open stream fails within a few seconds through the stateless reset
// its next packets meet, well before the idle time-out, and the two endpoints do not keep
// answering each other's resets.

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/net_test_support.h"
#include "testing/namespace_thread.h"
#include "testing/network_namespace_pair.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using base::Result;
using testing::run_coroutine;
using testing::test_pattern;

constexpr std::string_view kAlpn = "test/lost-state/1";
// Far under the 30 s idle time-out, yet room enough for a loaded machine.
constexpr auto kBound = 15s;
// The forgetting side answers the peer's packets that meet the forgotten connection (a burst of
// data among them) until the peer's connection ends, no more than 8 a second: two seconds'
// worth leaves a loaded machine room. The other side never answers a reset. (Before resets
// stopped answering resets, the two sides sent each other over a hundred in 15 s.)
constexpr std::uint64_t kFewResets = 16;

asio::awaitable<Result<Endpoint>> bind_loopback() {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {SocketAddress::loopback_v4()};
  co_return co_await Endpoint::bind(std::move(config));
}

enum class Forgetter { server, client };

// The client opens a stream, the server reads its first bytes; then `forgetter` drops its side
// of the connection and the other side keeps writing on the stream, which must fail.
void forgotten_connection(Forgetter forgetter) {
  run_coroutine(
      [forgetter]() -> asio::awaitable<void> {
        auto server = co_await bind_loopback();
        CO_ASSERT_OK(server);
        auto client = co_await bind_loopback();
        CO_ASSERT_OK(client);
        auto dialled = co_await client->connect(server->address(), kAlpn);
        CO_ASSERT_OK(dialled);
        auto accepted = co_await server->accept();
        CO_ASSERT_OK(accepted);
        auto outgoing = co_await dialled->open_bi();
        CO_ASSERT_OK(outgoing);
        CO_ASSERT_OK(co_await outgoing->send.write_all(std::string_view("hello")));
        auto incoming = co_await accepted->accept_bi();
        CO_ASSERT_OK(incoming);
        std::string hello(5, '\0');
        CO_ASSERT_OK(co_await incoming->recv.read_exact(
            std::span(reinterpret_cast<uint8_t*>(hello.data()), hello.size())));
        EXPECT_EQ(hello, "hello");

        bool server_forgets = forgetter == Forgetter::server;
        detail::forget_quic_connection(server_forgets ? *accepted : *dialled);
        Connection survivor = server_forgets ? *dialled : *accepted;
        auto& stream = server_forgets ? *outgoing : *incoming;

        // More than the flow-control window: the write waits for acknowledgements that never
        // come, and must end with the connection.
        auto started = std::chrono::steady_clock::now();
        std::string data = test_pattern(32u << 20, 7);
        asio::steady_timer timer(co_await asio::this_coro::executor, kBound);
        auto written =
            co_await (stream.send.write_all(data) || timer.async_wait(asio::use_awaitable));
        if (written.index() != 0) {
          ADD_FAILURE() << "the stream still hangs after " << kBound.count()
                        << " s; resets sent: server "
                        << detail::quic_endpoint_stats(*server).stateless_resets_sent << ", client "
                        << detail::quic_endpoint_stats(*client).stateless_resets_sent;
          co_return;
        }
        EXPECT_FALSE(std::get<0>(written).has_value());
        auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_LT(elapsed, kBound);

        auto reason = survivor.close_reason();
        CO_ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind, CloseKind::transport_error);
        EXPECT_NE(reason->reason.find("stateless reset"), std::string::npos) << reason->reason;
        // The stream's other direction fails at once too.
        uint8_t byte = 0;
        auto read = co_await stream.recv.read_exact(std::span(&byte, 1));
        EXPECT_FALSE(read.has_value());

        auto forgetting = detail::quic_endpoint_stats(server_forgets ? *server : *client);
        auto surviving = detail::quic_endpoint_stats(server_forgets ? *client : *server);
        EXPECT_GE(forgetting.stateless_resets_sent, 1u);
        EXPECT_LE(forgetting.stateless_resets_sent, kFewResets);
        EXPECT_EQ(surviving.stateless_resets_sent, 0u);
        co_await client->close();
        co_await server->close();
      },
      60s);
}

TEST(QuicLostStateTest, WhenTheServerForgetsTheClientsStreamFailsWithinSeconds) {
  forgotten_connection(Forgetter::server);
}

// The client's first connection id has no reset token: the server cannot check the client's
// resets, and ends the connection when its probes meet nothing else.
TEST(QuicLostStateTest, WhenTheClientForgetsTheServersStreamFailsWithinSeconds) {
  forgotten_connection(Forgetter::client);
}

// What the server in its namespace saw once the client forgot the connection.
struct VethOutcome {
  std::string failure;  // empty when the server's stream failed as it should, in time
  std::optional<CloseReason> reason;
  std::uint64_t server_resets = 0;
  std::uint64_t client_resets = 0;
};

// Polls `flag` on the calling coroutine's executor (which must keep running its endpoint).
asio::awaitable<bool> wait_for(const std::atomic<bool>& flag, std::chrono::seconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > until) co_return false;
    co_await testing::pause(5ms);
  }
  co_return true;
}

// A client in namespace b dials a server in namespace a over the veth pair and opens a
// stream; the client then forgets the connection, and the server writes on the stream.
VethOutcome client_forgets_over_veth(const varmello::testing::NetworkNamespacePair& pair) {
  VethOutcome outcome;
  varmello::testing::NamespaceThread server_side(pair.a());
  varmello::testing::NamespaceThread client_side(pair.b());
  if (!server_side.status || !client_side.status) {
    outcome.failure = "cannot enter the namespaces";
    return outcome;
  }
  std::promise<Result<EndpointAddress>> server_address;
  std::promise<void> server_done;
  std::promise<void> client_done;
  std::atomic<bool> hello_read = false;
  std::atomic<bool> forgotten = false;
  std::atomic<bool> finished = false;
  std::atomic<std::uint64_t> client_resets = 0;
  auto bind_at = [](SocketAddress address) -> asio::awaitable<Result<Endpoint>> {
    EndpointConfig config;
    config.alpns = {std::string(kAlpn)};
    config.bind_addresses = {address};
    co_return co_await Endpoint::bind(std::move(config));
  };

  asio::co_spawn(
      server_side.io,
      [&]() -> asio::awaitable<void> {
        auto server = co_await bind_at(SocketAddress::ipv4({10, 81, 0, 1}, 0));
        if (!server) {
          server_address.set_value(server.error());
          co_return;
        }
        server_address.set_value(server->address());
        // (No co_await inside a conditional expression: g++ 12 miscompiles those.)
        auto accepted = co_await server->accept();
        Result<BiStream> incoming = base::Error::io("no connection");
        if (accepted) incoming = co_await accepted->accept_bi();
        std::string hello(5, '\0');
        Result<void> read = base::Error::io("no stream");
        if (incoming) {
          read = co_await incoming->recv.read_exact(
              std::span(reinterpret_cast<uint8_t*>(hello.data()), hello.size()));
        }
        if (!read) {
          outcome.failure = "the stream did not open: " + read.error().to_string();
        } else {
          hello_read = true;
          if (!co_await wait_for(forgotten, 60s)) {
            outcome.failure = "the client did not forget in time";
          } else {
            asio::steady_timer timer(co_await asio::this_coro::executor, kBound);
            std::string data = test_pattern(32u << 20, 9);
            auto written =
                co_await (incoming->send.write_all(data) || timer.async_wait(asio::use_awaitable));
            if (written.index() != 0) {
              outcome.failure = "the server's stream still hangs after the bound";
            } else if (std::get<0>(written)) {
              outcome.failure = "the write succeeded to a peer that forgot the connection";
            }
            outcome.reason = accepted->close_reason();
          }
        }
        outcome.server_resets = detail::quic_endpoint_stats(*server).stateless_resets_sent;
        finished = true;
        co_await server->close();
      },
      [&](std::exception_ptr) { server_done.set_value(); });
  auto address_future = server_address.get_future();
  if (address_future.wait_for(60s) != std::future_status::ready) {
    outcome.failure = "the server did not bind in time";
    return outcome;
  }
  auto address = address_future.get();
  if (!address) {
    outcome.failure = address.error().to_string();
    return outcome;
  }

  asio::co_spawn(
      client_side.io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await bind_at(SocketAddress::ipv4({10, 81, 0, 2}, 0));
        if (!client) co_return;
        auto dialled = co_await client->connect(*address, kAlpn);
        if (dialled) {
          auto outgoing = co_await dialled->open_bi();
          Result<void> sent = base::Error::io("no stream");
          if (outgoing) sent = co_await outgoing->send.write_all(std::string_view("hello"));
          bool read = false;
          if (sent) read = co_await wait_for(hello_read, 60s);
          if (read) {
            detail::forget_quic_connection(*dialled);
            forgotten = true;
          }
        }
        // The endpoint stays up, answering the server's packets, until the server is done.
        (void)co_await wait_for(finished, 90s);
        client_resets = detail::quic_endpoint_stats(*client).stateless_resets_sent;
        co_await client->close();
      },
      [&](std::exception_ptr) { client_done.set_value(); });
  if (server_done.get_future().wait_for(120s) != std::future_status::ready) {
    outcome.failure = "the server did not finish in time";
  }
  if (client_done.get_future().wait_for(120s) != std::future_status::ready) {
    outcome.failure = "the client did not finish in time";
  }
  outcome.client_resets = client_resets.load();
  return outcome;
}

// Between two machines on one cable (a veth pair between two network namespaces), as where the
// stream hung: the server's stream fails within seconds and no reset answers a reset.
TEST(QuicLostStateTest, OverAVethPairTheServersStreamFailsWhenTheClientForgets) {
  if (auto reason = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
  auto pair = varmello::testing::NetworkNamespacePair::create("10.81.0.1/30", "10.81.0.2/30");
  if (!pair) GTEST_SKIP() << "cannot set up network namespaces: " << pair.error();
  auto outcome = client_forgets_over_veth(**pair);
  EXPECT_EQ(outcome.failure, "");
  ASSERT_TRUE(outcome.reason.has_value());
  EXPECT_NE(outcome.reason->reason.find("stateless reset"), std::string::npos)
      << outcome.reason->reason;
  EXPECT_EQ(outcome.server_resets, 0u);
  EXPECT_GE(outcome.client_resets, 1u);
  EXPECT_LE(outcome.client_resets, kFewResets);
}

// The smallest short-header packet a connection of ours carries: a 1-byte header, our 18-byte
// connection id, a packet number of up to 4 bytes and the 16 bytes header protection samples.
constexpr std::size_t kSmallestPacket = 1 + 18 + 4 + 16;

TEST(QuicStatelessResetTest, APacketThatMayBeAResetIsNeverAnsweredWithOne) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto endpoint = co_await bind_loopback();
    CO_ASSERT_OK(endpoint);
    testing::RawPeer peer;
    CO_ASSERT_TRUE(peer.ok());
    auto port = endpoint->bound_sockets().front().port();
    // Every size a stateless reset may have (ours and any peer's up to our largest): none is
    // answered. Then a packet a connection could have sent, which is, with a shorter reset.
    for (std::size_t size = 21; size < kSmallestPacket; ++size) peer.send_short_header(port, size);
    peer.send_short_header(port, 1200);
    std::size_t answer = peer.receive(10s);
    EXPECT_GT(answer, 0u);
    EXPECT_LT(answer, kSmallestPacket);  // itself never answered by a peer of ours
    EXPECT_EQ(detail::quic_endpoint_stats(*endpoint).stateless_resets_sent, 1u);
    // The smallest packet of a connection is answered too.
    peer.send_short_header(port, kSmallestPacket);
    EXPECT_EQ(peer.receive(10s), kSmallestPacket - 1);
    EXPECT_EQ(detail::quic_endpoint_stats(*endpoint).stateless_resets_sent, 2u);
    co_await endpoint->close();
  });
}

TEST(QuicStatelessResetTest, OnePeerAddressGetsOnlyAFewResetsASecond) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto endpoint = co_await bind_loopback();
    CO_ASSERT_OK(endpoint);
    testing::RawPeer peer;
    CO_ASSERT_TRUE(peer.ok());
    auto port = endpoint->bound_sockets().front().port();
    constexpr int kSent = 200;
    for (int i = 0; i < kSent; ++i) peer.send_short_header(port, 1200);
    // The endpoint has read them all once the packet of another peer is answered: another
    // host, since every port of this one shares its few resets.
    testing::RawPeer other(std::array<uint8_t, 4>{127, 0, 0, 2});
    CO_ASSERT_TRUE(other.ok());
    other.send_short_header(port, 1200);
    EXPECT_GT(other.receive(10s), 0u);
    std::size_t answers = 0;
    while (peer.receive(50ms) > 0) ++answers;
    EXPECT_GE(answers, 1u);
    // Two one-second windows at most while the test ran.
    EXPECT_LE(answers, 16u);
    EXPECT_EQ(detail::quic_endpoint_stats(*endpoint).stateless_resets_sent, answers + 1);
    co_await endpoint->close();
  });
}

}  // namespace
}  // namespace varmello::net
