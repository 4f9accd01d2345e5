// What only the QUIC endpoint has to show: where its work runs.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "base/eventually_test_support.h"
#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/impairing_relay.h"
#include "net/net_test_support.h"
#include "net/quic_aes_gcm_internal.h"
#include "net/stateless_reset_internal.h"
#include "net/udp_socket_internal.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using base::Result;
using testing::ImpairingRelay;
using testing::RelayImpairments;
using testing::run_coroutine;

constexpr std::string_view kAlpn = "test/quic/1";

asio::awaitable<Result<Endpoint>> bind_at(SocketAddress address, IncomingLimits limits) {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {address};
  config.incoming = limits;
  co_return co_await Endpoint::bind(std::move(config));
}

asio::awaitable<Result<Endpoint>> bind_loopback(IncomingLimits limits) {
  return bind_at(SocketAddress::loopback_v4(), limits);
}

asio::awaitable<Result<Endpoint>> bind_loopback() { return bind_loopback(IncomingLimits{}); }

asio::awaitable<void> dial(Endpoint client, EndpointAddress server,
                           std::shared_ptr<std::promise<bool>> connected) {
  auto connection = co_await client.connect(server, kAlpn);
  connected->set_value(connection.has_value());
}

// The test coroutine runs on a strand. Endpoints bound from it must not put their sockets and
// connections on that strand: while the coroutine holds its thread, a dial made elsewhere still
// completes.
TEST(QuicEndpointTest, AnEndpointBoundFromAStrandDoesNotRunOnIt) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto server = co_await bind_loopback();
    CO_ASSERT_OK(server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    auto connected = std::make_shared<std::promise<bool>>();
    auto outcome = connected->get_future();
    auto executor = co_await asio::this_coro::executor;
    auto& context = asio::query(executor, asio::execution::context);
    asio::co_spawn(static_cast<asio::io_context&>(context).get_executor(),
                   dial(*client, server->address(), connected), asio::detached);
    // Blocks this strand's thread on purpose.
    bool finished = outcome.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the dial waited for the strand of the coroutine that bound";
    if (finished) {
      EXPECT_TRUE(outcome.get());
    }
    co_await client->close();
    co_await server->close();
  });
}

// A read_exact waiting for more than has arrived takes nothing until its buffer can be filled
// (up to a quarter of the receive window): a timer that cancels it leaves every byte, those
// queued when it began and those that arrived while it waited, in order for the next read.
TEST(QuicEndpointTest, AReadCancelledByATimerLeavesItsBytesForTheNextRead) {
  run_coroutine([]() -> asio::awaitable<void> {
    auto server = co_await bind_loopback();
    CO_ASSERT_OK(server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    auto dialled = co_await client->connect(server->address(), kAlpn);
    CO_ASSERT_OK(dialled);
    auto accepted = co_await server->accept();
    CO_ASSERT_OK(accepted);
    auto stream = co_await dialled->open_bi();
    CO_ASSERT_OK(stream);
    auto executor = co_await asio::this_coro::executor;
    std::string sent;
    for (int i = 0; sent.size() < 3000; ++i) sent += std::to_string(i) + ",";
    // The first 10 bytes and the next 1000 leave in one write: once the 10 are read, the 1000
    // are queued before the cancelled read begins.
    CO_ASSERT_OK(co_await stream->send.write_all(std::string_view(sent).substr(0, 1010)));
    auto incoming = co_await accepted->accept_bi();
    CO_ASSERT_OK(incoming);
    std::string received(10, '\0');
    auto as_span = [](std::string& text, std::size_t from, std::size_t size) {
      return std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()) + from, size);
    };
    CO_ASSERT_OK(co_await incoming->recv.read_exact(as_span(received, 0, 10)));

    // Case 1: what was queued; case 2: what arrives while the read waits.
    struct Case {
      const char* name;
      std::size_t offset;
      std::size_t size;
    };
    for (auto [name, offset, size] : {Case{"queued", 10, 1000}, Case{"arriving", 1010, 700}}) {
      if (offset == 1010) {
        asio::co_spawn(
            executor,
            [send = &stream->send, part = sent.substr(offset, size)]() -> asio::awaitable<void> {
              (void)co_await send->write_all(part);
            },
            asio::detached);
      }
      std::string waiting(2 * size, '\0');
      asio::steady_timer bound(executor, 300ms);
      auto outcome = co_await (incoming->recv.read_exact(as_span(waiting, 0, waiting.size())) ||
                               bound.async_wait(asio::use_awaitable));
      EXPECT_EQ(outcome.index(), 1u) << name << ": the read of twice what was sent ended";
      std::string next(size, '\0');
      asio::steady_timer limit(executor, 10s);
      auto read = co_await (incoming->recv.read_exact(as_span(next, 0, size)) ||
                            limit.async_wait(asio::use_awaitable));
      if (read.index() != 0) {
        ADD_FAILURE() << name << ": the bytes of the cancelled read were lost";
        break;
      }
      CO_ASSERT_OK(std::get<0>(read));
      EXPECT_EQ(next, sent.substr(offset, size)) << name;
    }
    co_await client->close();
    co_await server->close();
  });
}

TEST(QuicResetTokenTest, TokensDependOnTheNodeKeyAndTheConnectionId) {
  auto key = SecretKey::generate();
  const std::array<uint8_t, 4> cid{1, 2, 3, 4};
  const std::array<uint8_t, 4> other_cid{1, 2, 3, 5};
  auto token = detail::ResetTokens(key).token_for(cid);
  // A restarted node derives the same token from the same key.
  EXPECT_EQ(detail::ResetTokens(key.clone()).token_for(cid), token);
  EXPECT_NE(detail::ResetTokens(key).token_for(other_cid), token);
  EXPECT_NE(detail::ResetTokens(SecretKey::generate()).token_for(cid), token);
}

// Dials `count` times through `relay` in the background, each dial bounded by `timeout`.
void spawn_dials(asio::any_io_executor executor, Endpoint client, EndpointAddress server, int count,
                 std::chrono::milliseconds timeout) {
  for (int i = 0; i < count; ++i) {
    asio::co_spawn(
        executor,
        [](Endpoint client, EndpointAddress server,
           std::chrono::milliseconds timeout) -> asio::awaitable<void> {
          (void)co_await client.connect(server, kAlpn, ConnectOptions{timeout});
        }(client, server, timeout),
        asio::detached);
  }
}

// Clients that send one Initial and vanish: the relay passes only the first datagram of each
// connection to the server and nothing back.
RelayImpairments abandoned_handshakes() {
  return {.drop_to_client = true, .first_datagram_per_connection = true};
}

TEST(QuicAdmissionTest, AbandonedHandshakesAreCappedAndTimedOut) {
  run_coroutine([]() -> asio::awaitable<void> {
    IncomingLimits limits;
    limits.max_handshakes = 4;
    limits.retry_above_handshakes = 4;
    limits.handshake_timeout = 1s;
    auto server = co_await bind_loopback(limits);
    CO_ASSERT_OK(server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    ImpairingRelay relay(server->bound_sockets().front());
    relay.set_impairments(abandoned_handshakes());
    EndpointAddress through{server->node_id(), std::nullopt, {relay.address()}};
    spawn_dials(co_await asio::this_coro::executor, *client, through, 12, 2s);

    Endpoint observed = *server;
    std::size_t most = 0;
    EXPECT_TRUE(base::testing::eventually([&] {
      auto stats = detail::quic_endpoint_stats(observed);
      most = std::max(most, stats.incoming_handshakes);
      return stats.handshakes_dropped >= 8;
    }));
    EXPECT_LE(most, limits.max_handshakes);
    // The abandoned ones time out and make room again.
    EXPECT_TRUE(base::testing::eventually(
        [&] { return detail::quic_endpoint_stats(observed).incoming_handshakes == 0; }));
    auto direct = co_await client->connect(server->address(), kAlpn);
    EXPECT_TRUE(direct.has_value()) << direct.error();
    co_await client->close();
    co_await server->close();
  });
}

TEST(QuicAdmissionTest, BeyondTheRetryThresholdClientsProveTheirAddressFirst) {
  run_coroutine([]() -> asio::awaitable<void> {
    IncomingLimits limits;
    limits.max_handshakes = 16;
    limits.retry_above_handshakes = 2;
    auto server = co_await bind_loopback(limits);
    CO_ASSERT_OK(server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    ImpairingRelay relay(server->bound_sockets().front());
    relay.set_impairments(abandoned_handshakes());
    EndpointAddress through{server->node_id(), std::nullopt, {relay.address()}};
    spawn_dials(co_await asio::this_coro::executor, *client, through, 6, 3s);

    // Two are held; the others get a Retry they never answer, and hold nothing.
    Endpoint observed = *server;
    EXPECT_TRUE(base::testing::eventually(
        [&] { return detail::quic_endpoint_stats(observed).retries_sent >= 4; }));
    EXPECT_EQ(detail::quic_endpoint_stats(observed).incoming_handshakes, 2u);
    // A client that answers the Retry gets in.
    auto direct = co_await client->connect(server->address(), kAlpn);
    EXPECT_TRUE(direct.has_value()) << direct.error();
    EXPECT_GE(detail::quic_endpoint_stats(observed).retries_sent, 5u);
    co_await client->close();
    co_await server->close();
  });
}

TEST(QuicAdmissionTest, ConnectionsBeyondTheCapAreRefusedAtOnce) {
  run_coroutine([]() -> asio::awaitable<void> {
    IncomingLimits limits;
    limits.max_connections = 2;
    auto server = co_await bind_loopback(limits);
    CO_ASSERT_OK(server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    auto first = co_await client->connect(server->address(), kAlpn);
    CO_ASSERT_OK(first);
    auto second = co_await client->connect(server->address(), kAlpn);
    CO_ASSERT_OK(second);
    auto third = co_await client->connect(server->address(), kAlpn);
    CO_ASSERT_TRUE(!third.has_value());
    EXPECT_NE(third.error().to_string().find("refused the connection"), std::string::npos)
        << third.error();
    // Once one closes, there is room again.
    first->close(0, "done");
    Endpoint observed = *server;
    EXPECT_TRUE(base::testing::eventually(
        [&] { return detail::quic_endpoint_stats(observed).incoming_connections < 2; }));
    auto fourth = co_await client->connect(server->address(), kAlpn);
    EXPECT_TRUE(fourth.has_value()) << fourth.error();
    co_await client->close();
    co_await server->close();
  });
}

// Connects through `client` to `server` and echoes once; true when the client's probe timer
// fired meanwhile.
asio::awaitable<Result<bool>> handshake_needed_a_probe(Endpoint& client, Endpoint& server) {
  const auto probes_before = detail::quic_endpoint_stats(client).probe_timeouts;
  CO_TRY_ASSIGN(auto connection, co_await client.connect(server.address(), kAlpn));
  CO_TRY_ASSIGN(auto echoed, co_await testing::echo_round_trip(connection, "ping"));
  if (echoed != "ping") co_return base::Error::io("the echo came back as " + echoed);
  co_return detail::quic_endpoint_stats(client).probe_timeouts != probes_before;
}

// On a path that is not loopback (here the machine's own interface address) the handshake does
// not wait for a probe time-out: pacing that started from ngtcp2's initial RTT guess held the
// client's Finished back some 20 ms, past the probe timer of nearly every connection (35 to 39
// of 40 here), however quiet the machine. A busy machine may stall any one handshake past its
// probe timer too (a few milliseconds on this path): up to 6 of 40 in thirty copies of this test
// beside a CPU load of the core count, and a count of 5 in 10 was met there. So the test counts
// the handshakes that needed a probe over enough connections to tell the two apart, and allows
// up to three in four.
TEST(QuicEndpointTest, AHandshakeOnANonLoopbackPathNeedsNoProbeTimeout) {
  std::optional<SocketAddress> interface;
  for (const auto& address : detail::interface_addresses()) {
    if (address.is_ipv4() && !address.is_loopback()) interface = address;
  }
  if (!interface) GTEST_SKIP() << "no IPv4 interface besides loopback";
  run_coroutine([&]() -> asio::awaitable<void> {
    auto server = co_await bind_at(*interface, IncomingLimits{});
    CO_ASSERT_OK(server);
    testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
    auto client = co_await bind_at(*interface, IncomingLimits{});
    CO_ASSERT_OK(client);
    constexpr int kConnections = 40;
    int probed = 0;
    for (int round = 0; round < kConnections; ++round) {
      auto needed = co_await handshake_needed_a_probe(*client, *server);
      CO_ASSERT_OK(needed);
      probed += *needed ? 1 : 0;
    }
    EXPECT_LE(probed, kConnections * 3 / 4)
        << probed << " of " << kConnections << " handshakes needed a probe";
    co_await client->close();
    co_await server->close();
  });
}

// Starts key updates on `connection` as often as it allows, until `done`.
asio::awaitable<void> keep_updating_keys(Connection connection,
                                         std::shared_ptr<std::atomic<bool>> done,
                                         std::shared_ptr<std::atomic<int>> updates) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!done->load()) {
    if (detail::initiate_quic_key_update(connection)) ++*updates;
    timer.expires_after(2ms);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

// Packets are protected by the task that sends their pass, after the strand wrote them. Key
// updates in the middle of a stream replace both sides' send keys and delete the old ones, while
// passes may still wait for the sender: the stream still arrives byte for byte.
TEST(QuicEndpointTest, AStreamArrivesIntactThroughKeyUpdates) {
  const std::string payload = testing::test_pattern(48 << 20, 43);
  run_coroutine([&]() -> asio::awaitable<void> {
    auto server = co_await bind_loopback();
    CO_ASSERT_OK(server);
    testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    auto connection = co_await client->connect(server->address(), kAlpn);
    CO_ASSERT_OK(connection);
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto updates = std::make_shared<std::atomic<int>>(0);
    asio::co_spawn(co_await asio::this_coro::executor,
                   keep_updating_keys(*connection, done, updates), asio::detached);
    auto echoed = co_await testing::echo_round_trip(*connection, payload);
    done->store(true);
    CO_ASSERT_OK(echoed);
    EXPECT_TRUE(*echoed == payload) << "the echo differs from what was sent";
    EXPECT_GE(updates->load(), 1);
    co_await client->close();
    co_await server->close();
  });
}

// Where the vector AES path exists, every 1-RTT packet of a stream goes through it on both
// ends, before key updates and after them (the new keys come with their contexts), and none
// through GnuTLS; where it does not, every one goes through GnuTLS. Either way the bytes arrive.
TEST(QuicEndpointTest, StreamPacketsAreSealedAndOpenedThroughTheVectorAesPath) {
  const std::string first = testing::test_pattern(4 << 20, 51);
  const std::string second = testing::test_pattern(24 << 20, 52);
  const bool vector = detail::quic::vector_aes_gcm_available();
  run_coroutine([&]() -> asio::awaitable<void> {
    auto server = co_await bind_loopback();
    CO_ASSERT_OK(server);
    testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
    auto client = co_await bind_loopback();
    CO_ASSERT_OK(client);
    auto connection = co_await client->connect(server->address(), kAlpn);
    CO_ASSERT_OK(connection);
    auto echoed = co_await testing::echo_round_trip(*connection, first);
    CO_ASSERT_OK(echoed);
    EXPECT_TRUE(*echoed == first) << "the echo differs from what was sent";
    std::array<detail::QuicEndpointStats, 2> before{detail::quic_endpoint_stats(*client),
                                                    detail::quic_endpoint_stats(*server)};
    for (const auto& stats : before) {
      if (vector) {
        EXPECT_GT(stats.vector_sealed_packets, 0u);
        EXPECT_GT(stats.vector_opened_packets, 0u);
        EXPECT_EQ(stats.gnutls_protected_packets, 0u);
      } else {
        EXPECT_EQ(stats.vector_sealed_packets + stats.vector_opened_packets, 0u);
        EXPECT_GT(stats.gnutls_protected_packets, 0u);
      }
    }

    auto done = std::make_shared<std::atomic<bool>>(false);
    auto updates = std::make_shared<std::atomic<int>>(0);
    asio::co_spawn(co_await asio::this_coro::executor,
                   keep_updating_keys(*connection, done, updates), asio::detached);
    echoed = co_await testing::echo_round_trip(*connection, second);
    done->store(true);
    CO_ASSERT_OK(echoed);
    EXPECT_TRUE(*echoed == second) << "the echo differs from what was sent";
    EXPECT_GE(updates->load(), 1);
    std::array<detail::QuicEndpointStats, 2> after{detail::quic_endpoint_stats(*client),
                                                   detail::quic_endpoint_stats(*server)};
    for (std::size_t side = 0; side < after.size(); ++side) {
      if (!vector) continue;
      // 24 MiB in 65,000-byte datagrams is more than 380 packets each way.
      EXPECT_GT(after[side].vector_sealed_packets, before[side].vector_sealed_packets + 380);
      EXPECT_GT(after[side].vector_opened_packets, before[side].vector_opened_packets + 380);
      EXPECT_EQ(after[side].gnutls_protected_packets, 0u);
    }
    co_await client->close();
    co_await server->close();
  });
}

std::optional<SocketAddress> non_loopback_ipv4() {
  for (const auto& address : detail::interface_addresses()) {
    if (address.is_ipv4() && !address.is_loopback()) return address;
  }
  return std::nullopt;
}

// A stream to the machine's own interface address (not 127.0.0.1) arrives byte for byte, in
// both directions: the kernel routes it through the loopback interface, so it goes in
// loopback-sized datagrams, not path-sized ones. With `refused`, every socket refuses its first
// segmented send, which such datagrams never need. (Path-sized datagrams in segmented runs, and
// the fallback where they are refused, are tested on a veth pair: quic_namespace_test.cc.)
void stream_over_interface(bool refused) {
  auto interface = non_loopback_ipv4();
  if (!interface) GTEST_SKIP() << "no IPv4 interface besides loopback";
  const std::string payload = testing::test_pattern(24 << 20, 37);
  run_coroutine([&]() -> asio::awaitable<void> {
    auto server = co_await bind_at(*interface, IncomingLimits{});
    CO_ASSERT_OK(server);
    testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
    auto client = co_await bind_at(*interface, IncomingLimits{});
    CO_ASSERT_OK(client);
    if (refused) {
      detail::refuse_quic_segmentation(*server);
      detail::refuse_quic_segmentation(*client);
    }
    auto connection = co_await client->connect(server->address(), kAlpn);
    CO_ASSERT_OK(connection);
    auto echoed = co_await testing::echo_round_trip(*connection, payload);
    CO_ASSERT_OK(echoed);
    EXPECT_TRUE(*echoed == payload) << "the echo differs from what was sent";
    for (const Endpoint* endpoint : {&*client, &*server}) {
      // Larger than any datagram of a 1500-byte path.
      EXPECT_GT(detail::quic_endpoint_stats(*endpoint).largest_datagram, 1500u);
    }
    co_await client->close();
    co_await server->close();
  });
}

TEST(QuicSegmentationTest, ALargeStreamToTheOwnAddressArrivesIntactInLoopbackSizedDatagrams) {
  stream_over_interface(false);
}

TEST(QuicSegmentationTest, WhereTheSocketRefusesSegmentsAStreamToTheOwnAddressStillArrivesIntact) {
  stream_over_interface(true);
}

}  // namespace
}  // namespace varmello::net
