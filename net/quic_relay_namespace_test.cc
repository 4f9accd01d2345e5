// Two machines with no route between them, both reaching a relay: three network namespaces, the
// relay's joined to each peer's by a veth pair (and not forwarding), coturn running in the
// relay's. The peers' QUIC connection runs through the relay; then a cable is laid between the
// peers (a third veth pair), and the connection moves to it, shown by where the packets go
// (the interfaces' counters), with the stream in flight intact. Needs root and `ip`; skipped
// otherwise.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/net_test_support.h"
#include "testing/namespace_thread.h"
#include "testing/network_namespace.h"
#include "testing/turn_server.h"
#include "testing/veth_cable.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using varmello::testing::NamespaceThread;
using varmello::testing::NetworkNamespace;

constexpr std::string_view kAlpn = "test/relay-netns/1";
constexpr auto kPatience = 120s;

EndpointConfig relayed_config(const varmello::testing::TurnServer& relay, std::string url) {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {SocketAddress::ipv4({0, 0, 0, 0}, 0)};
  config.relay = RelayConfig::custom(std::move(url));
  config.relay_credentials = {relay.options().username, relay.options().password};
  return config;
}

template <class T>
bool ready(std::future<T>& future) {
  return future.wait_for(kPatience) == std::future_status::ready;
}

TEST(QuicRelayNamespaceTest, PeersWithoutARouteMeetThroughTheRelayAndMoveToACableLaidLater) {
  if (auto why = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *why;
  // The relay's relayed addresses live on its loopback, apart from both links.
  auto relay_space = NetworkNamespace::create({"10.81.0.1/32"});
  auto space_a = NetworkNamespace::create({});
  auto space_b = NetworkNamespace::create({});
  ASSERT_TRUE(relay_space && space_a && space_b);
  auto link_a = varmello::testing::lay_veth_cable(**relay_space, "veth_ra", "10.81.1.1/24",
                                                  **space_a, "veth_ar", "10.81.1.2/24");
  ASSERT_TRUE(link_a) << link_a.error();
  auto link_b = varmello::testing::lay_veth_cable(**relay_space, "veth_rb", "10.81.2.1/24",
                                                  **space_b, "veth_br", "10.81.2.2/24");
  ASSERT_TRUE(link_b) << link_b.error();
  // Each peer reaches the relay's addresses through its own link; the relay does not forward.
  ASSERT_TRUE((*space_a)->ip({"route", "add", "10.81.0.0/24", "via", "10.81.1.1"}));
  ASSERT_TRUE((*space_b)->ip({"route", "add", "10.81.0.0/24", "via", "10.81.2.1"}));

  varmello::testing::TurnServerOptions options;
  options.address = "10.81.0.1";
  options.network_namespace = relay_space->get();
  std::string why;
  auto relay = varmello::testing::TurnServer::start(options, why);
  if (!relay) GTEST_SKIP() << why;
  const std::string url = relay->url();

  NamespaceThread side_a(**space_a);
  NamespaceThread side_b(**space_b);
  ASSERT_TRUE(side_a.status && side_b.status);

  // B: an echo server, once its relay allocation is there.
  std::optional<Endpoint> server;
  std::promise<base::Result<std::pair<SocketAddress, std::uint16_t>>> server_ready;
  asio::co_spawn(
      side_b.io,
      [&]() -> asio::awaitable<void> {
        auto bound = co_await Endpoint::bind(relayed_config(*relay, url));
        if (!bound) {
          server_ready.set_value(bound.error());
          co_return;
        }
        server.emplace(std::move(*bound));
        testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
        for (int i = 0; i < 1500 && server->relay_status().state != RelayState::connected; ++i) {
          co_await testing::pause(20ms);
        }
        auto relayed = server->relay_status().relayed_address;
        if (!relayed) {
          server_ready.set_value(base::Error::io("no allocation: " + server->relay_status().error));
          co_return;
        }
        server_ready.set_value(std::pair{*relayed, server->bound_sockets().front().port()});
      },
      [](std::exception_ptr) {});
  struct DropServer {
    NamespaceThread& side;
    std::optional<Endpoint>& server;
    ~DropServer() {
      side.on_thread([this] {
        server.reset();
        return 0;
      });
    }
  } drop_server{side_b, server};
  auto server_future = server_ready.get_future();
  ASSERT_TRUE(ready(server_future));
  auto server_at = server_future.get();
  ASSERT_TRUE(server_at) << server_at.error();
  const SocketAddress relayed_b = server_at->first;
  // The cable's end at B, not laid yet: no route leads there.
  const SocketAddress direct_b = SocketAddress::ipv4({10, 81, 3, 2}, server_at->second);
  const NodeId server_id = server->node_id();

  // A: dials B at both addresses; the relayed one answers.
  const std::string first = testing::test_pattern(200'000, 7);
  const std::string second = testing::test_pattern(200'000, 8);
  std::promise<std::string> relayed_phase;  // empty once the first half is echoed
  std::atomic<bool> cable_laid_flag{false};
  std::promise<std::string> done;  // empty when all went well
  asio::co_spawn(
      side_a.io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await Endpoint::bind(relayed_config(*relay, url));
        if (!client) {
          relayed_phase.set_value(client.error().to_string());
          co_return;
        }
        for (int i = 0; i < 1500 && client->relay_status().state != RelayState::connected; ++i) {
          co_await testing::pause(20ms);
        }
        EndpointAddress dial{server_id, std::nullopt, {direct_b, relayed_b}};
        auto connection = co_await client->connect(dial, kAlpn, {.timeout = 30s});
        if (!connection) {
          relayed_phase.set_value("dial: " + connection.error().to_string());
          co_return;
        }
        if (connection->paths().at(0).kind != PathKind::relay) {
          relayed_phase.set_value("the first path is not the relay's");
          co_return;
        }
        auto stream = co_await connection->open_bi();
        if (!stream) {
          relayed_phase.set_value(stream.error().to_string());
          co_return;
        }
        auto wrote = co_await stream->send.write_all(first);
        std::string echoed_first(first.size(), '\0');
        auto heard = co_await stream->recv.read_exact(
            {reinterpret_cast<uint8_t*>(echoed_first.data()), echoed_first.size()});
        if (!wrote || !heard || echoed_first != first) {
          relayed_phase.set_value("the first half did not come back through the relay");
          co_return;
        }
        relayed_phase.set_value("");
        // Nothing more until the cable is there; then the connection moves to it.
        while (cable_laid_flag.load() == false) co_await testing::pause(20ms);
        bool moved = false;
        for (int i = 0; i < 1500 && !moved; ++i) {
          moved = connection->paths().at(0).kind == PathKind::ip;
          if (!moved) co_await testing::pause(20ms);
        }
        if (!moved) {
          done.set_value("the connection did not move to the cable");
          co_return;
        }
        auto rest = co_await stream->send.write_all(second);
        if (rest) rest = stream->send.finish();
        auto back = co_await stream->recv.read_to_end(1 << 20);
        std::string outcome;
        if (!rest) outcome = rest.error().to_string();
        if (!back) outcome = back.error().to_string();
        if (back && *back != second) outcome = "the echo differs";
        if (connection->close_reason())
          outcome = "closed: " + connection->close_reason()->to_string();
        co_await client->close();
        done.set_value(outcome);
      },
      [](std::exception_ptr) {});
  auto relayed_future = relayed_phase.get_future();
  ASSERT_TRUE(ready(relayed_future));
  ASSERT_EQ(relayed_future.get(), "");

  // The relayed half went through A's link to the relay; the cable does not exist yet.
  EXPECT_GT(varmello::testing::transmitted_bytes(**space_a, "veth_ar"), first.size());
  ASSERT_TRUE(varmello::testing::lay_veth_cable(**space_a, "veth_ab", "10.81.3.1/24", **space_b,
                                                "veth_ba", "10.81.3.2/24"));
  auto relay_link_before = varmello::testing::transmitted_bytes(**space_a, "veth_ar");
  cable_laid_flag = true;
  auto done_future = done.get_future();
  ASSERT_TRUE(ready(done_future));
  EXPECT_EQ(done_future.get(), "");
  // The second half went over the cable; the relay's link carried little more (the
  // allocation's upkeep, acknowledgements before the move).
  EXPECT_GT(varmello::testing::transmitted_bytes(**space_a, "veth_ab"), second.size());
  EXPECT_LT(varmello::testing::transmitted_bytes(**space_a, "veth_ar") - relay_link_before,
            second.size() / 4);
}

}  // namespace
}  // namespace varmello::net
