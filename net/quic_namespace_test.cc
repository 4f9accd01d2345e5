// The QUIC link between two network namespaces joined by a veth pair, as between two machines
// on one cable (MTU 1500): path-sized datagrams, sent in segmented runs and read back as the
// kernel coalesced them, or one by one where the socket refuses segmentation. Needs root
// (network namespaces) and `ip` from iproute2; skipped with a message otherwise. Also the
// connection between two endpoints of one machine by its own (not loopback) address.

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
#include "net/quic_aes_gcm_internal.h"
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

// The largest datagram a QUIC packet on a path of MTU 1500 may take (IPv4 and UDP headers off).
constexpr std::size_t kVethDatagram = 1500 - 28;

// Both sides' reports of one echoed stream.
struct EchoReports {
  SideReport client;
  SideReport server;
};

// A stream of `size` bytes from a client bound at `client_at` in `client_space` to an echo
// server bound at `server_at` in `server_space` and back, compared byte for byte; with
// `refused`, both endpoints' sockets refuse their first segmented send and the datagrams go one
// by one from then on.
EchoReports echo_between(const varmello::testing::NetworkNamespace& server_space,
                         SocketAddress server_at,
                         const varmello::testing::NetworkNamespace& client_space,
                         SocketAddress client_at, std::size_t size, bool refused) {
  const std::string payload = testing::test_pattern(size, 41);
  EchoReports reports;
  std::promise<base::Result<EndpointAddress>> server_address;
  std::promise<void> client_done;
  std::promise<SideReport> server_report;
  std::optional<Endpoint> server;

  varmello::testing::NamespaceThread server_side(server_space);
  varmello::testing::NamespaceThread client_side(client_space);
  for (const auto* side : {&server_side, &client_side}) {
    if (!side->status) {
      reports.client.failure = "cannot enter the namespace: " + side->status.error().to_string();
      return reports;
    }
  }
  // Should a step time out, the server endpoint is dropped on its own thread while its context
  // still runs, not after the namespace thread and its context are gone.
  struct DropServer {
    varmello::testing::NamespaceThread& side;
    std::optional<Endpoint>& server;
    ~DropServer() {
      side.on_thread([this] {
        server.reset();
        return 0;
      });
    }
  } drop_server{server_side, server};

  asio::co_spawn(
      server_side.io,
      [&]() -> asio::awaitable<void> {
        auto bound = co_await bind_at(server_at);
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
  if (address_future.wait_for(kPatience) != std::future_status::ready) {
    reports.server.failure = "the server did not bind in time";
    return reports;
  }
  auto address = address_future.get();
  if (!address) {
    reports.server.failure = address.error().to_string();
    return reports;
  }

  asio::co_spawn(
      client_side.io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await bind_at(client_at);
        if (!client) {
          reports.client.failure = client.error().to_string();
          co_return;
        }
        if (refused) detail::refuse_quic_segmentation(*client);
        auto connection = co_await client->connect(*address, kAlpn);
        if (!connection) {
          reports.client.failure = connection.error().to_string();
        } else if (auto echoed = co_await testing::echo_round_trip(*connection, payload); !echoed) {
          reports.client.failure = echoed.error().to_string();
        } else if (*echoed != payload) {
          reports.client.failure = "the echo differs from what was sent";
        }
        reports.client.stats = detail::quic_endpoint_stats(*client);
        co_await client->close();
      },
      [&](std::exception_ptr) { client_done.set_value(); });
  if (client_done.get_future().wait_for(kPatience) != std::future_status::ready) {
    reports.client.failure = "the echo did not end in time";
    return reports;
  }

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
  if (report_future.wait_for(kPatience) != std::future_status::ready) {
    reports.server.failure = "the server did not close in time";
    return reports;
  }
  reports.server = report_future.get();
  return reports;
}

// A 64 MiB stream from a client in one namespace to an echo server in the other and back.
void stream_over_veth(bool refused) {
  if (auto reason = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
  auto namespaces = varmello::testing::NetworkNamespacePair::create("10.78.0.1/30", "10.78.0.2/30");
  if (!namespaces) GTEST_SKIP() << "cannot set up network namespaces: " << namespaces.error();
  auto reports =
      echo_between((*namespaces)->a(), SocketAddress::ipv4({10, 78, 0, 1}, 0), (*namespaces)->b(),
                   SocketAddress::ipv4({10, 78, 0, 2}, 0), 64 << 20, refused);
  EXPECT_EQ(reports.client.failure, "");
  EXPECT_EQ(reports.server.failure, "");
  for (const SideReport& side : {reports.client, reports.server}) {
    if (refused) {
      EXPECT_FALSE(side.stats.segmentation_enabled);
      EXPECT_EQ(side.stats.segmented_sends, 0u);
    } else {
      EXPECT_TRUE(side.stats.segmentation_enabled);
      EXPECT_GT(side.stats.segmented_sends, 0u);
    }
    // The veth pair is no loopback path: datagrams stay within its MTU.
    EXPECT_GT(side.stats.largest_datagram, 0u);
    EXPECT_LE(side.stats.largest_datagram, kVethDatagram);
  }
  // The client's figures are read while its connection lives: its path-sized 1-RTT packets (64
  // MiB is some 47,000 each way) went through the vector AES path where there is one.
  if (detail::quic::vector_aes_gcm_available()) {
    EXPECT_GT(reports.client.stats.vector_sealed_packets, 40000u);
    EXPECT_GT(reports.client.stats.vector_opened_packets, 40000u);
    EXPECT_EQ(reports.client.stats.gnutls_protected_packets, 0u);
  }
}

TEST(QuicVethTest, A64MiBStreamInSegmentedSendsArrivesIntact) { stream_over_veth(false); }

TEST(QuicVethTest, WhereTheKernelRefusesSegmentsA64MiBStreamStillArrivesIntact) {
  stream_over_veth(true);
}

// Two endpoints of one machine that reach each other by its interface address (not 127.0.0.1):
// the kernel routes that through the loopback interface, so the connection takes loopback-sized
// datagrams, and the bytes still arrive intact.
TEST(QuicVethTest, AConnectionToTheMachinesOwnAddressTakesLoopbackSizedDatagrams) {
  if (auto reason = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
  auto namespaces = varmello::testing::NetworkNamespacePair::create("10.79.0.1/30", "10.79.0.2/30");
  if (!namespaces) GTEST_SKIP() << "cannot set up network namespaces: " << namespaces.error();
  auto reports =
      echo_between((*namespaces)->a(), SocketAddress::ipv4({10, 79, 0, 1}, 0), (*namespaces)->a(),
                   SocketAddress::ipv4({10, 79, 0, 1}, 0), 16 << 20, false);
  EXPECT_EQ(reports.client.failure, "");
  EXPECT_EQ(reports.server.failure, "");
  for (const SideReport& side : {reports.client, reports.server}) {
    EXPECT_GT(side.stats.largest_datagram, kVethDatagram);
  }
}

}  // namespace
}  // namespace varmello::net
