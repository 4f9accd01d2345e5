// The relay a network mode names, as the real QUIC endpoint uses it: the custom mode reaches it
// (and presents the stored credential), the local-only mode sends it not one packet whatever the
// profile's relay address is. The "relay" is a UDP socket that counts what reaches it.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <filesystem>

#include "base/sandbox_test_support.h"
#include "net/net_test_support.h"
#include "sync/config/relay_credentials.h"
#include "sync/config/sovereign_endpoint.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using net::testing::run_coroutine;

constexpr std::string_view kAlpn = "test/sovereign-relay/1";

// Every datagram that reaches its port, counted.
class RelayCensus {
 public:
  explicit RelayCensus(asio::any_io_executor executor)
      : socket_(executor, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
  std::string url() const {
    return "turn:127.0.0.1:" + std::to_string(socket_.local_endpoint().port());
  }
  std::uint64_t count() const { return count_.load(); }
  asio::awaitable<void> listen() {
    std::array<char, 2048> buffer;
    for (;;) {
      asio::ip::udp::endpoint from;
      boost::system::error_code error;
      co_await socket_.async_receive_from(asio::buffer(buffer), from,
                                          asio::redirect_error(asio::use_awaitable, error));
      if (error) co_return;
      ++count_;
    }
  }
  void close() { socket_.close(); }

 private:
  asio::ip::udp::socket socket_;
  std::atomic<std::uint64_t> count_{0};
};

NetworkSovereigntyProfile profile_with_relay(NetworkSovereigntyMode mode, std::string relay) {
  NetworkSovereigntyProfile profile;
  profile.mode = mode;
  profile.relay_url = std::move(relay);
  profile.pkarr_url = "off";
  profile.dns_origin = "off";
  return profile;
}

// Made outside the coroutines: g++ 12 cannot keep an initializer list's array in a coroutine.
std::vector<std::string> alpns() { return {std::string(kAlpn)}; }

SovereignBindServices loopback_services() {
  auto services = SovereignBindServices::platform();
  auto bind = services.bind;
  services.bind = [bind](net::EndpointConfig config) {
    config.bind_addresses = {net::SocketAddress::loopback_v4()};
    return bind(std::move(config));
  };
  services.mdns = nullptr;
  services.relay_credentials = [] {
    return std::optional<net::RelayCredentials>(net::RelayCredentials{"alice", "s3cret"});
  };
  return services;
}

TEST(SovereignRelayTest, LocalOnlyNeverSendsToTheRelayTheCustomModeReaches) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto census = std::make_shared<RelayCensus>(executor);
    asio::co_spawn(executor, census->listen(), asio::detached);

    // The custom mode asks the relay for an allocation: the census sees it.
    auto custom = co_await bind_sovereign_endpoint_with_profile(
        profile_with_relay(NetworkSovereigntyMode::CustomSelfHosted, census->url()),
        net::SecretKey::generate(), alpns(), loopback_services(), MdnsFailure::silent);
    CO_ASSERT_OK(custom);
    EXPECT_EQ(custom->relay(), net::RelayConfig::custom(census->url()));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (census->count() == 0 && std::chrono::steady_clock::now() < deadline) {
      co_await net::testing::pause(20ms);
    }
    CO_ASSERT_TRUE(census->count() > 0);
    co_await custom->close();
    auto before = census->count();

    // The local-only mode with the same relay address: it binds, talks to a peer, and the relay
    // hears nothing.
    auto local = co_await bind_sovereign_endpoint_with_profile(
        profile_with_relay(NetworkSovereigntyMode::LocalOnly, census->url()),
        net::SecretKey::generate(), alpns(), loopback_services(), MdnsFailure::silent);
    CO_ASSERT_OK(local);
    EXPECT_EQ(local->relay(), net::RelayConfig::none());
    EXPECT_EQ(local->relay_status().state, net::RelayState::none);
    net::EndpointConfig peer_config;
    peer_config.alpns = alpns();
    peer_config.bind_addresses = {net::SocketAddress::loopback_v4()};
    auto peer = co_await net::Endpoint::bind(std::move(peer_config));
    CO_ASSERT_OK(peer);
    auto connection = co_await local->connect(peer->address(), kAlpn);
    CO_ASSERT_OK(connection);
    auto accepted = co_await peer->accept();
    CO_ASSERT_OK(accepted);
    auto stream = co_await connection->open_bi();
    CO_ASSERT_OK(stream);
    const std::string said = "local";
    CO_ASSERT_OK(co_await stream->send.write_all(said));
    CO_ASSERT_OK(stream->send.finish());
    auto incoming = co_await accepted->accept_bi();
    CO_ASSERT_OK(incoming);
    auto heard = co_await incoming->recv.read_to_end(64);
    CO_ASSERT_OK(heard);
    EXPECT_EQ(*heard, said);
    EXPECT_EQ(census->count(), before);
    for (const auto& address : local->address().direct_addresses) {
      EXPECT_EQ(address.ip_string(), "127.0.0.1");  // no relayed address published
    }
    co_await local->close();
    co_await peer->close();
    census->close();
  });
}

TEST(RelayCredentialsTest, StoredPrivatelyAndReadBack) {
  base::testing::TempDir dir;
  EXPECT_EQ(load_relay_credentials_in(dir.path()), std::nullopt);
  ASSERT_TRUE(save_relay_credentials_in(dir.path(), {"alice", "s3cret"}));
  auto read = load_relay_credentials_in(dir.path());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->username, "alice");
  EXPECT_EQ(read->password, "s3cret");
  auto mode = std::filesystem::status(dir.path() / kRelayCredentialsFileName).permissions();
  EXPECT_EQ(mode & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(save_relay_credentials_in(dir.path(), {"", ""}));
  EXPECT_EQ(load_relay_credentials_in(dir.path()), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kRelayCredentialsFileName));
}

}  // namespace
}  // namespace varmello::sync
