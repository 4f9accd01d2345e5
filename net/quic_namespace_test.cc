// The QUIC link between two network namespaces joined by a veth pair, as between two machines
// on one cable (MTU 1500): path-sized datagrams, sent in segmented runs and read back as the
// kernel coalesced them, or one by one where the socket refuses segmentation. Needs root
// (network namespaces) and `ip` from iproute2; skipped with a message otherwise.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/net_test_support.h"
#include "testing/namespace_thread.h"
#include "testing/network_namespace_pair.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::string_view kAlpn = "test/veth/1";
// Generous: the suite runs in parallel on a loaded machine, and the refused case sends every
// datagram on its own.
constexpr auto kPatience = 180s;

asio::awaitable<base::Result<Endpoint>> bind_at(SocketAddress address) {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {address};
  co_return co_await Endpoint::bind(std::move(config));
}

// What one side saw: its endpoint's segmentation figures, or why it failed.
struct SideReport {
  std::string failure;  // empty when the side did its part
  detail::QuicEndpointStats stats;
};

// A 64 MiB stream from a client in one namespace to an echo server in the other and back,
// compared byte for byte; with `refused`, both endpoints' sockets refuse their first segmented
// send and the datagrams go one by one from then on.
void stream_over_veth(bool refused) {
  if (auto reason = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
  auto namespaces = varmello::testing::NetworkNamespacePair::create("10.78.0.1/30", "10.78.0.2/30");
  if (!namespaces) GTEST_SKIP() << "cannot set up network namespaces: " << namespaces.error();
  const std::string payload = testing::test_pattern(64 << 20, 41);

  std::promise<base::Result<EndpointAddress>> server_address;
  std::promise<void> client_done;
  std::promise<SideReport> server_report;
  std::optional<Endpoint> server;
  SideReport client_report;

  varmello::testing::NamespaceThread server_side((*namespaces)->a());
  ASSERT_TRUE(server_side.status.has_value()) << server_side.status.error();
  varmello::testing::NamespaceThread client_side((*namespaces)->b());
  ASSERT_TRUE(client_side.status.has_value()) << client_side.status.error();

  asio::co_spawn(
      server_side.io,
      [&]() -> asio::awaitable<void> {
        auto bound = co_await bind_at(SocketAddress::ipv4({10, 78, 0, 1}, 0));
        if (!bound) {
          server_address.set_value(bound.error());
          co_return;
        }
        server.emplace(std::move(*bound));
        if (refused) detail::refuse_quic_segmentation(*server);
        testing::spawn_echo_server(co_await asio::this_coro::executor, *server);
        server_address.set_value(server->address());
      },
      [](std::exception_ptr) {});
  auto address_future = server_address.get_future();
  ASSERT_EQ(address_future.wait_for(kPatience), std::future_status::ready);
  auto address = address_future.get();
  ASSERT_TRUE(address.has_value()) << address.error();

  asio::co_spawn(
      client_side.io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await bind_at(SocketAddress::ipv4({10, 78, 0, 2}, 0));
        if (!client) {
          client_report.failure = client.error().to_string();
          co_return;
        }
        if (refused) detail::refuse_quic_segmentation(*client);
        auto connection = co_await client->connect(*address, kAlpn);
        if (!connection) {
          client_report.failure = connection.error().to_string();
        } else if (auto echoed = co_await testing::echo_round_trip(*connection, payload); !echoed) {
          client_report.failure = echoed.error().to_string();
        } else if (*echoed != payload) {
          client_report.failure = "the echo differs from what was sent";
        }
        client_report.stats = detail::quic_endpoint_stats(*client);
        co_await client->close();
      },
      [&](std::exception_ptr) { client_done.set_value(); });
  ASSERT_EQ(client_done.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(client_report.failure, "");

  asio::co_spawn(
      server_side.io,
      [&]() -> asio::awaitable<void> {
        SideReport report{"", detail::quic_endpoint_stats(*server)};
        co_await server->close();
        server.reset();
        server_report.set_value(report);
      },
      [](std::exception_ptr) {});
  auto report_future = server_report.get_future();
  ASSERT_EQ(report_future.wait_for(kPatience), std::future_status::ready);
  for (const SideReport& side : {client_report, report_future.get()}) {
    if (refused) {
      EXPECT_FALSE(side.stats.segmentation_enabled);
      EXPECT_EQ(side.stats.segmented_sends, 0u);
    } else {
      EXPECT_TRUE(side.stats.segmentation_enabled);
      EXPECT_GT(side.stats.segmented_sends, 0u);
    }
  }
}

TEST(QuicVethTest, A64MiBStreamInSegmentedSendsArrivesIntact) { stream_over_veth(false); }

TEST(QuicVethTest, WhereTheKernelRefusesSegmentsA64MiBStreamStillArrivesIntact) {
  stream_over_veth(true);
}

}  // namespace
}  // namespace varmello::net
