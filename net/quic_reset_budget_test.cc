// The stateless-reset budget is one host's, not one port's: a host that sends packets for
// forgotten connections from many ports gets the few resets a second one host gets, and the
// resets other peers need (a restarted peer's, to end its connections at once) are still sent.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/net_test_support.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using base::Result;
using testing::RawPeer;
using testing::run_coroutine;

constexpr std::string_view kAlpn = "test/reset-budget/1";
// Long enough to be answered with a reset, short enough that the whole flood fits the socket.
constexpr std::size_t kPacketSize = 100;
// More ports than the endpoint's whole budget of a second (1,000) needs at 8 resets per port.
constexpr std::size_t kFloodPorts = 150;
constexpr std::size_t kPacketsPerPort = 8;
constexpr std::size_t kResetsPerHostPerSecond = 8;

TEST(QuicResetBudgetTest, OneHostOnManyPortsCannotSpendTheResetsOthersNeed) {
  run_coroutine([]() -> asio::awaitable<void> {
    EndpointConfig config;
    config.alpns = {std::string(kAlpn)};
    config.bind_addresses = {SocketAddress::loopback_v4()};
    auto server = co_await Endpoint::bind(std::move(config));
    CO_ASSERT_OK(server);
    const std::uint16_t port = server->bound_sockets().front().port();

    std::vector<std::unique_ptr<RawPeer>> flood;
    for (std::size_t i = 0; i < kFloodPorts; ++i) {
      flood.push_back(std::make_unique<RawPeer>(std::array<uint8_t, 4>{127, 0, 0, 1}));
      CO_ASSERT_TRUE(flood.back()->ok());
    }
    RawPeer other(std::array<uint8_t, 4>{127, 0, 0, 2});
    CO_ASSERT_TRUE(other.ok());

    const auto started = std::chrono::steady_clock::now();
    for (std::size_t round = 0; round < kPacketsPerPort; ++round) {
      for (const auto& peer : flood) peer->send_short_header(port, kPacketSize);
    }
    // The other host's packet comes last: once its reset is here, the endpoint has read (and
    // answered) the whole flood.
    other.send_short_header(port, kPacketSize);
    EXPECT_GT(other.receive(10s), 0u) << "the other host got no reset";
    const auto elapsed = std::chrono::steady_clock::now() - started;

    std::size_t flood_resets = 0;
    for (const auto& peer : flood) {
      while (peer->receive(0ms) > 0) ++flood_resets;
    }
    // A budget window is a second: however slowly a loaded machine read the flood, the flooding
    // host had at most its few resets in each window the flood spanned.
    const auto windows = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() + 2;
    EXPECT_GE(flood_resets, 1u);
    EXPECT_LE(flood_resets, kResetsPerHostPerSecond * static_cast<std::size_t>(windows))
        << "over " << kFloodPorts << " ports in " << windows << " windows";
    EXPECT_EQ(detail::quic_endpoint_stats(*server).stateless_resets_sent, flood_resets + 1);
    co_await server->close();
  });
}

}  // namespace
}  // namespace varmello::net
