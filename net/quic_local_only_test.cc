// The QUIC endpoint in the local-only mode: a sender outside the private networks gets no
// answer of any kind (no handshake, Retry, refusal or stateless reset), a connection with such
// a peer ends without a word when the mode comes into force, and private peers carry on.
//
// Everything runs on loopback: the test's egress gate classifies 127.0.0.2 as a public address
// (the gate is where the program's address classification comes from), so a socket bound there
// plays a host of the internet.

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <string>

#include "base/eventually_test_support.h"
#include "net/egress_gate.h"
#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/net_test_support.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using base::Result;
using base::testing::eventually;
using testing::echo_round_trip;
using testing::RawPeer;
using testing::run_coroutine;
using testing::spawn_echo_connection;

constexpr std::string_view kAlpn = "test/local-only/1";
constexpr std::array<uint8_t, 4> kPrivate{127, 0, 0, 1};
constexpr std::array<uint8_t, 4> kPretendPublic{127, 0, 0, 2};
// Long enough that an endpoint answers it with a stateless reset when nothing stops it.
constexpr std::size_t kPacketSize = 1200;

// A gate whose mode a test switches, and which counts 127.0.0.2 as outside the private networks.
class ModeGate final : public EgressGate {
 public:
  explicit ModeGate(bool local_only) : local_only_(local_only) {}
  void set_local_only(bool value) { local_only_ = value; }

  std::expected<EgressPermit, EgressDenial> admit(std::string_view,
                                                  std::string_view) const override {
    return EgressPermit{.local_only = local_only_.load()};
  }
  bool local_only() const override { return local_only_.load(); }
  bool allows_address(std::string_view address) const override { return address != "127.0.0.2"; }
  EgressDenial refuse(std::string_view service, std::string_view target) const override {
    return {std::string(service), std::string(target), "refused by the test"};
  }

 private:
  std::atomic<bool> local_only_;
};

asio::awaitable<Result<Endpoint>> bind_at(std::array<uint8_t, 4> address) {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {SocketAddress::ipv4(address, 0)};
  co_return co_await Endpoint::bind(std::move(config));
}

TEST(QuicLocalOnlyTest, AStrangerGetsNoAnswerOfAnyKind) {
  auto gate = std::make_shared<ModeGate>(true);
  testing::ScopedGate installed(gate);
  run_coroutine([]() -> asio::awaitable<void> {
    auto server = co_await bind_at(kPrivate);
    CO_ASSERT_OK(server);
    const std::uint16_t port = server->bound_sockets().front().port();

    // A packet for a connection the server does not know: a neighbour gets a reset, a stranger
    // nothing. The stranger's packet goes first, so once the neighbour's answer is here the
    // server has read both.
    RawPeer stranger(kPretendPublic);
    RawPeer neighbour(kPrivate);
    CO_ASSERT_TRUE(stranger.ok() && neighbour.ok());
    stranger.send_short_header(port, kPacketSize);
    neighbour.send_short_header(port, kPacketSize);
    EXPECT_GT(neighbour.receive(10s), 0u);
    EXPECT_EQ(stranger.receive(200ms), 0u);
    auto stats = detail::quic_endpoint_stats(*server);
    EXPECT_EQ(stats.stateless_resets_sent, 1u);
    EXPECT_EQ(stats.datagrams_dropped_by_mode, 1u);

    // A stranger's handshake meets silence: not even a refusal or a Retry comes back.
    auto far = co_await bind_at(kPretendPublic);
    CO_ASSERT_OK(far);
    auto refused =
        co_await far->connect(server->address(), kAlpn, ConnectOptions{.timeout = 1500ms});
    EXPECT_FALSE(refused.has_value());
    stats = detail::quic_endpoint_stats(*server);
    EXPECT_GT(stats.datagrams_dropped_by_mode, 1u);
    EXPECT_EQ(stats.incoming_connections, 0u);
    EXPECT_EQ(stats.retries_sent, 0u);
    EXPECT_EQ(stats.connections_refused, 0u);
    EXPECT_EQ(detail::quic_endpoint_stats(*far).bytes_received, 0u);

    // A peer on a private network connects as ever.
    auto near = co_await bind_at(kPrivate);
    CO_ASSERT_OK(near);
    auto dialled = co_await near->connect(server->address(), kAlpn);
    CO_ASSERT_OK(dialled);
    auto accepted = co_await server->accept();
    CO_ASSERT_OK(accepted);
    spawn_echo_connection(co_await asio::this_coro::executor, *accepted);
    auto echoed = co_await echo_round_trip(*dialled, "hello");
    CO_ASSERT_OK(echoed);
    EXPECT_EQ(*echoed, "hello");

    dialled->close(0, "done");
    co_await near->close();
    co_await far->close();
    co_await server->close();
  });
}

// A mode saved while the endpoint runs, without a word to the endpoint (a change of the sync
// settings, say), reaches it within a second or so of the next datagrams.
TEST(QuicLocalOnlyTest, AModeSavedWhileRunningReachesTheEndpointByItself) {
  auto gate = std::make_shared<ModeGate>(false);
  testing::ScopedGate installed(gate);
  run_coroutine([gate]() -> asio::awaitable<void> {
    auto server = co_await bind_at(kPrivate);
    CO_ASSERT_OK(server);
    const std::uint16_t port = server->bound_sockets().front().port();
    RawPeer stranger(kPretendPublic);
    CO_ASSERT_TRUE(stranger.ok());
    stranger.send_short_header(port, kPacketSize);
    EXPECT_GT(stranger.receive(10s), 0u);  // answered while no local-only mode is in force

    gate->set_local_only(true);
    const bool dropped = eventually(
        [&] {
          stranger.send_short_header(port, kPacketSize);
          return detail::quic_endpoint_stats(*server).datagrams_dropped_by_mode > 0;
        },
        10s);
    EXPECT_TRUE(dropped);
    // From now on only the neighbour is answered. Its packet goes last: once its answer is
    // here, the server has read the stranger's too.
    const std::size_t resets = detail::quic_endpoint_stats(*server).stateless_resets_sent;
    RawPeer neighbour(kPrivate);
    CO_ASSERT_TRUE(neighbour.ok());
    stranger.send_short_header(port, kPacketSize);
    neighbour.send_short_header(port, kPacketSize);
    EXPECT_GT(neighbour.receive(10s), 0u);
    EXPECT_EQ(detail::quic_endpoint_stats(*server).stateless_resets_sent, resets + 1);
    co_await server->close();
  });
}

// The switch the service makes (the address services replaced in the new mode) ends a
// connection with a stranger at once and without a close frame, which would itself go out; the
// connections with private peers go on.
TEST(QuicLocalOnlyTest, ASwitchToLocalOnlyEndsConnectionsWithStrangersWithoutAWord) {
  auto gate = std::make_shared<ModeGate>(false);
  testing::ScopedGate installed(gate);
  run_coroutine([gate]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto server = co_await bind_at(kPrivate);
    CO_ASSERT_OK(server);
    auto far = co_await bind_at(kPretendPublic);
    CO_ASSERT_OK(far);
    auto near = co_await bind_at(kPrivate);
    CO_ASSERT_OK(near);

    auto far_connection = co_await far->connect(server->address(), kAlpn);
    CO_ASSERT_OK(far_connection);
    auto far_accepted = co_await server->accept();
    CO_ASSERT_OK(far_accepted);
    auto near_connection = co_await near->connect(server->address(), kAlpn);
    CO_ASSERT_OK(near_connection);
    auto near_accepted = co_await server->accept();
    CO_ASSERT_OK(near_accepted);
    spawn_echo_connection(executor, *far_accepted);
    spawn_echo_connection(executor, *near_accepted);
    CO_ASSERT_OK(co_await echo_round_trip(*far_connection, "before"));

    gate->set_local_only(true);
    server->replace_discovery(server->discovery());
    auto ended = far_accepted->close_reason();
    CO_ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->kind, CloseKind::closed_locally);
    EXPECT_NE(ended->reason.find("local-only"), std::string::npos) << ended->reason;
    EXPECT_FALSE(near_accepted->close_reason().has_value());
    EXPECT_EQ(detail::quic_endpoint_stats(*server).connections_ended_by_mode, 1u);

    // The private peer's connection carries on; the stranger heard nothing (a close would have
    // arrived by the time the round trip is back).
    auto echoed = co_await echo_round_trip(*near_connection, "after");
    CO_ASSERT_OK(echoed);
    EXPECT_EQ(*echoed, "after");
    EXPECT_FALSE(far_connection->close_reason().has_value());

    // And the stranger cannot come back in.
    auto again = co_await far->connect(server->address(), kAlpn, ConnectOptions{.timeout = 1s});
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(detail::quic_endpoint_stats(*server).incoming_connections, 1u);

    near_connection->close(0, "done");
    far_connection->close(0, "done");
    co_await near->close();
    co_await far->close();
    co_await server->close();
  });
}

}  // namespace
}  // namespace varmello::net
