// A relay credential given as a token: the shared secret of a relay that hands out time-limited
// credentials (a real coturn with "use-auth-secret"). Stored in the sync settings folder, it
// gives the endpoint an allocation there; a wrong token, or a credential already expired, is
// refused by the relay and reported.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/sandbox_test_support.h"
#include "net/endpoint.h"
#include "net/net_test_support.h"
#include "sync/config/relay_credentials.h"
#include "testing/turn_server.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using net::testing::run_coroutine;

constexpr std::string_view kAlpn = "test/relay-token/1";
constexpr const char* kSecret = "shared-relay-secret-5d1e";

template <class Condition>
asio::awaitable<bool> relay_settles(Condition condition, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    co_await net::testing::pause(20ms);
  }
  co_return true;
}

net::EndpointConfig relayed_through(const std::string& url, net::RelayCredentials credentials) {
  net::EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {net::SocketAddress::loopback_v4()};
  config.relay = net::RelayConfig::custom(url);
  config.relay_credentials = std::move(credentials);
  return config;
}

TEST(RelayTokenTest, AStoredTokenGetsAnAllocationAndAWrongOrExpiredOneIsRefused) {
  varmello::testing::TurnServerOptions options;
  options.relay_address = "127.0.0.2";
  options.static_auth_secret = kSecret;
  std::string why;
  auto relay = varmello::testing::TurnServer::start(options, why);
  if (!relay) GTEST_SKIP() << why;

  base::testing::TempDir dir;
  ASSERT_TRUE(save_relay_token_in(dir.path(), kSecret));
  EXPECT_EQ(stored_relay_credential_kind_in(dir.path()), RelayCredentialKind::token);
  auto stored = load_relay_credentials_in(dir.path());
  ASSERT_TRUE(stored.has_value());
  // The secret itself never goes to the relay: only the derived username and password.
  EXPECT_EQ(stored->username.find(kSecret), std::string::npos);
  EXPECT_NE(stored->password, kSecret);

  base::testing::TempDir wrong_dir;
  ASSERT_TRUE(save_relay_token_in(wrong_dir.path(), "not-the-secret"));
  const auto expired =
      relay_token_credentials(kSecret, std::chrono::system_clock::now() - std::chrono::hours(1));

  run_coroutine([&]() -> asio::awaitable<void> {
    auto allowed = co_await net::Endpoint::bind(relayed_through(relay->url(), *stored));
    CO_ASSERT_OK(allowed);
    auto wrong = co_await net::Endpoint::bind(
        relayed_through(relay->url(), *load_relay_credentials_in(wrong_dir.path())));
    CO_ASSERT_OK(wrong);
    auto late = co_await net::Endpoint::bind(relayed_through(relay->url(), expired));
    CO_ASSERT_OK(late);

    bool granted = co_await relay_settles(
        [&] { return allowed->relay_status().state == net::RelayState::connected; }, 20s);
    EXPECT_TRUE(granted) << allowed->relay_status().error;
    CO_ASSERT_TRUE(granted);
    CO_ASSERT_TRUE(allowed->relay_status().relayed_address.has_value());
    EXPECT_EQ(allowed->relay_status().relayed_address->ip_string(), "127.0.0.2");
    for (auto* refused : {&*wrong, &*late}) {
      CO_ASSERT_TRUE(co_await relay_settles(
          [&] { return refused->relay_status().state == net::RelayState::unreachable; }, 20s));
      EXPECT_EQ(refused->relay_status().error.find("the TURN server refused Allocate: 401"), 0u)
          << refused->relay_status().error;
    }
    co_await allowed->close();
    co_await wrong->close();
    co_await late->close();
  });

  // Removing the credential removes the token with it.
  ASSERT_TRUE(save_relay_token_in(dir.path(), ""));
  EXPECT_EQ(stored_relay_credential_kind_in(dir.path()), RelayCredentialKind::none);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / kRelayCredentialsFileName));
}

}  // namespace
}  // namespace varmello::sync
