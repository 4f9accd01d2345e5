// The QUIC endpoint over a relayed path: two endpoints on loopback whose direct path is closed
// (an impairing forwarder that drops everything) reach each other through a real coturn; the
// connection is end to end (the peer's key is checked as on a direct path), its traffic goes
// through the relay, and once the direct path opens the connection moves there without the
// stream in flight noticing. A relay that cannot be reached is reported, and direct paths work
// on.

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/discovery.h"
#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/impairing_relay.h"
#include "net/net_test_support.h"
#include "net/relay_url.h"
#include "net/udp_socket_internal.h"
#include "testing/turn_server.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using detail::quic_endpoint_stats;
using testing::echo_round_trip;
using testing::run_coroutine;

constexpr std::string_view kAlpn = "test/relay/1";

// Waits until `condition` holds, or `bound` passed; returns whether it held.
template <class Condition>
asio::awaitable<bool> eventually(Condition condition, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    co_await testing::pause(20ms);
  }
  co_return true;
}

class QuicRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    varmello::testing::TurnServerOptions options;
    // Relayed addresses on 127.0.0.2: apart from the endpoints' own on 127.0.0.1.
    options.relay_address = "127.0.0.2";
    std::string why;
    server_ = varmello::testing::TurnServer::start(options, why);
    if (!server_) GTEST_SKIP() << why;
  }

  EndpointConfig relayed_config(std::string url) const {
    EndpointConfig config;
    config.alpns = {std::string(kAlpn)};
    config.bind_addresses = {SocketAddress::loopback_v4()};
    config.relay = RelayConfig::custom(std::move(url));
    config.relay_credentials = {server_->options().username, server_->options().password};
    return config;
  }

  std::unique_ptr<varmello::testing::TurnServer> server_;
};

bool connected(const Endpoint& endpoint) {
  return endpoint.relay_status().state == RelayState::connected;
}

TEST_F(QuicRelayTest, PeersWithoutADirectPathTalkThroughTheRelayAndMoveWhenOneOpens) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto server = co_await Endpoint::bind(relayed_config(server_->url()));
    CO_ASSERT_OK(server);
    auto client = co_await Endpoint::bind(relayed_config(server_->url()));
    CO_ASSERT_OK(client);
    CO_ASSERT_TRUE(
        co_await eventually([&] { return connected(*server) && connected(*client); }, 15s));
    auto relayed = server->relay_status().relayed_address;
    CO_ASSERT_TRUE(relayed.has_value());
    EXPECT_EQ(relayed->ip_string(), "127.0.0.2");
    // The relayed address is published with the others, last.
    EXPECT_EQ(server->address().direct_addresses.back(), *relayed);
    EXPECT_EQ(server->address().relay_url, server_->url());
    testing::spawn_echo_server(co_await asio::this_coro::executor, *server);

    // The direct path: closed for now.
    testing::ImpairingRelay direct(server->bound_sockets().front());
    testing::RelayImpairments closed;
    closed.loss = 1.0;
    direct.set_impairments(closed);
    EndpointAddress dial{server->node_id(), std::nullopt, {direct.address(), *relayed}};
    auto connection = co_await client->connect(dial, kAlpn, {.timeout = 15s});
    CO_ASSERT_OK(connection);
    EXPECT_EQ(connection->remote_node_id(), server->node_id());
    auto paths = connection->paths();
    CO_ASSERT_TRUE(paths.size() == 1);
    EXPECT_EQ(paths[0].kind, PathKind::relay);
    EXPECT_EQ(paths[0].relay_url, server_->url());

    auto echoed = co_await echo_round_trip(*connection, testing::test_pattern(300'000, 1));
    CO_ASSERT_OK(echoed);
    EXPECT_EQ(*echoed, testing::test_pattern(300'000, 1));
    auto through_relay = quic_endpoint_stats(*client).relayed_datagrams_sent;
    EXPECT_GT(through_relay, 200u);  // 300 KB in path-sized datagrams, through the relay
    EXPECT_GT(quic_endpoint_stats(*server).relayed_datagrams_received, 200u);

    // A stream in flight across the move: half its bytes before, half after.
    auto stream = co_await connection->open_bi();
    CO_ASSERT_OK(stream);
    std::string first = testing::test_pattern(100'000, 2);
    std::string second = testing::test_pattern(100'000, 3);
    CO_ASSERT_OK(co_await stream->send.write_all(first));

    direct.set_impairments({});  // the direct path opens
    CO_ASSERT_TRUE(co_await eventually(
        [&] {
          auto now = connection->paths();
          return !now.empty() && now[0].kind == PathKind::ip;
        },
        20s));
    EXPECT_EQ(connection->paths()[0].ip_address, direct.address());

    CO_ASSERT_OK(co_await stream->send.write_all(second));
    CO_ASSERT_OK(stream->send.finish());
    auto back = co_await stream->recv.read_to_end(1 << 20);
    CO_ASSERT_OK(back);
    EXPECT_EQ(*back, first + second);
    // What followed the move went the direct way: the relay carried little more.
    auto before = quic_endpoint_stats(*client).relayed_datagrams_sent;
    auto after_move = co_await echo_round_trip(*connection, testing::test_pattern(300'000, 4));
    CO_ASSERT_OK(after_move);
    EXPECT_LT(quic_endpoint_stats(*client).relayed_datagrams_sent - before, 20u);
    EXPECT_EQ(connection->close_reason(), std::nullopt);

    co_await client->close();
    co_await server->close();
  });
}

TEST_F(QuicRelayTest, AnUnreachableRelayIsReportedAndDirectPathsWork) {
  run_coroutine([&]() -> asio::awaitable<void> {
    // A port where no relay answers, and one with the wrong password.
    auto executor = co_await asio::this_coro::executor;
    auto silent = detail::UdpSocket::bind(executor, SocketAddress::loopback_v4());
    CO_ASSERT_OK(silent);
    auto silent_url = "turn:127.0.0.1:" + std::to_string((*silent)->local_address().port());
    auto unanswered = co_await Endpoint::bind(relayed_config(silent_url));
    CO_ASSERT_OK(unanswered);
    auto wrong_config = relayed_config(server_->url());
    wrong_config.relay_credentials.password = "wrong";
    auto refused = co_await Endpoint::bind(std::move(wrong_config));
    CO_ASSERT_OK(refused);

    CO_ASSERT_TRUE(co_await eventually(
        [&] { return unanswered->relay_status().state == RelayState::unreachable; }, 20s));
    EXPECT_EQ(unanswered->relay_status().error,
              "the TURN server " + (*silent)->local_address().to_string() + " did not answer");
    CO_ASSERT_TRUE(co_await eventually(
        [&] { return refused->relay_status().state == RelayState::unreachable; }, 20s));
    EXPECT_EQ(refused->relay_status().error.find("the TURN server refused Allocate: 401"), 0u)
        << refused->relay_status().error;
    EXPECT_EQ(refused->relay_status().error.find("wrong"), std::string::npos);

    // Neither publishes a relayed address, and they reach each other directly.
    for (const auto& address : refused->address().direct_addresses) {
      EXPECT_EQ(address.ip_string(), "127.0.0.1");
    }
    testing::spawn_echo_server(executor, *refused);
    auto connection = co_await unanswered->connect(refused->address(), kAlpn);
    CO_ASSERT_OK(connection);
    EXPECT_EQ(connection->paths()[0].kind, PathKind::ip);
    auto echoed = co_await echo_round_trip(*connection, "direct");
    CO_ASSERT_OK(echoed);
    EXPECT_EQ(*echoed, "direct");
    co_await unanswered->close();
    co_await refused->close();
    (*silent)->close();
  });
}

// An address service that keeps the address it was last asked to publish.
class PublishedAddress final : public Discovery {
 public:
  std::string_view name() const override { return "published"; }
  void publish(const EndpointAddress& address) override {
    std::lock_guard lock(mutex_);
    last_ = address;
  }
  asio::awaitable<base::Result<std::vector<SocketAddress>>> resolve(
      NodeId, std::chrono::steady_clock::time_point) override {
    co_return std::vector<SocketAddress>{};
  }
  // The relayed address published (on the relay's relayed IP), if any.
  std::optional<SocketAddress> relayed() const {
    std::lock_guard lock(mutex_);
    if (!last_) return std::nullopt;
    for (const auto& address : last_->direct_addresses) {
      if (address.ip_string() == "127.0.0.2") return address;
    }
    return std::nullopt;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<EndpointAddress> last_;
};

// The peer dials `node` at its relayed address alone (the node's direct path closed); the node's
// side of the connection echoes.
asio::awaitable<base::Result<std::pair<Connection, Connection>>> link_through_relay(
    Endpoint peer, Endpoint node, SocketAddress relayed) {
  EndpointAddress dial{node.node_id(), std::nullopt, {relayed}};
  auto dialled = co_await peer.connect(dial, kAlpn, {.timeout = 20s});
  if (!dialled) co_return dialled.error();
  auto accepted = co_await node.accept();
  if (!accepted) co_return accepted.error();
  testing::spawn_echo_connection(co_await asio::this_coro::executor, *accepted);
  auto echoed = co_await echo_round_trip(*dialled, std::string("relayed"));
  if (!echoed) co_return echoed.error();
  co_return std::pair<Connection, Connection>{*dialled, *accepted};
}

// A running endpoint takes a relay, replaces its allocation (a new credential, another form of
// the same server's address) and releases it, each time publishing what it has; the connections
// through an allocation it gives up end, and a new allocation on the same server from the same
// socket is granted at once (the old one was released first).
TEST_F(QuicRelayTest, ARunningEndpointTakesReplacesAndReleasesItsRelay) {
  run_coroutine([&]() -> asio::awaitable<void> {
    EndpointConfig plain = relayed_config(server_->url());
    plain.relay = RelayConfig::none();
    plain.relay_credentials = {};
    auto node = co_await Endpoint::bind(std::move(plain));
    CO_ASSERT_OK(node);
    auto peer = co_await Endpoint::bind(relayed_config(server_->url()));
    CO_ASSERT_OK(peer);
    auto published = std::make_shared<PublishedAddress>();
    node->add_discovery(published);
    EXPECT_EQ(node->relay_status().state, RelayState::none);
    CO_ASSERT_TRUE(co_await eventually([&] { return connected(*peer); }, 15s));
    const RelayCredentials right{server_->options().username, server_->options().password};

    // Taken with a credential the relay refuses: told so, nothing relayed published.
    node->set_relay(RelayConfig::custom(server_->url()), {right.username, "wrong"});
    EXPECT_EQ(node->relay(), RelayConfig::custom(server_->url()));
    CO_ASSERT_TRUE(co_await eventually(
        [&] { return node->relay_status().state == RelayState::unreachable; }, 20s));
    EXPECT_EQ(node->relay_status().error.find("the TURN server refused Allocate: 401"), 0u)
        << node->relay_status().error;
    EXPECT_EQ(published->relayed(), std::nullopt);

    // The right credential replaces it: allocated, published, and the peer reaches the node.
    node->set_relay(RelayConfig::custom(server_->url()), right);
    CO_ASSERT_TRUE(co_await eventually(
        [&] { return connected(*node) && published->relayed().has_value(); }, 20s));
    const SocketAddress first = *node->relay_status().relayed_address;
    EXPECT_EQ(published->relayed(), first);
    auto link = co_await link_through_relay(*peer, *node, first);
    CO_ASSERT_OK(link);

    // The same server named another way: the allocation is replaced, the connection through
    // the old one ends, and the new one is granted without the relay ever refusing it.
    const std::string other_form = server_->url() + "?transport=udp";
    node->set_relay(RelayConfig::custom(other_form), right);
    bool refused = false;
    CO_ASSERT_TRUE(co_await eventually(
        [&] {
          refused = refused || node->relay_status().state == RelayState::unreachable;
          return connected(*node) && published->relayed().has_value();
        },
        20s));
    EXPECT_FALSE(refused) << node->relay_status().error;
    CO_ASSERT_TRUE(
        co_await eventually([&] { return link->second.close_reason().has_value(); }, 20s));
    const SocketAddress second = *node->relay_status().relayed_address;
    EXPECT_EQ(published->relayed(), second);
    EXPECT_EQ(node->relay_status().url, other_form);
    auto again = co_await link_through_relay(*peer, *node, second);
    CO_ASSERT_OK(again);

    // Released: nothing relayed is published, the connection through it ends at once, and the
    // relay carries nothing more for the node.
    node->set_relay(RelayConfig::none(), {});
    EXPECT_EQ(node->relay_status().state, RelayState::none);
    EXPECT_EQ(published->relayed(), std::nullopt);
    EXPECT_TRUE(again->second.close_reason().has_value());
    for (const auto& address : node->address().direct_addresses) {
      EXPECT_EQ(address.ip_string(), "127.0.0.1");
    }
    const auto carried = quic_endpoint_stats(*node).relayed_datagrams_sent;
    EndpointAddress released{node->node_id(), std::nullopt, {second}};
    auto after = co_await peer->connect(released, kAlpn, {.timeout = 2s});
    EXPECT_FALSE(after);
    EXPECT_EQ(quic_endpoint_stats(*node).relayed_datagrams_sent, carried);
    // The relay deleted every allocation the node was granted (the peer's stays).
    const auto count = [](const std::string& log, const std::string& marker) {
      std::size_t found = 0;
      for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        ++found;
      }
      return found;
    };
    EXPECT_TRUE(co_await eventually(
        [&] {
          const std::string log = server_->log();
          return count(log, ": delete: ") + 1 == count(log, ": new, ");
        },
        20s))
        << server_->log();

    co_await peer->close();
    co_await node->close();
  });
}

TEST(RelayUrlTest, FormsAndRefusals) {
  struct Case {
    std::string url;
    std::optional<RelayServer> expected;
  };
  const std::vector<Case> cases = {
      {"turn:relay.example.org", RelayServer{"relay.example.org", 3478}},
      {"turn:192.0.2.7:3479", RelayServer{"192.0.2.7", 3479}},
      {"turn:[2001:db8::7]:3478?transport=udp", RelayServer{"2001:db8::7", 3478}},
      {"https://relay.example.org", RelayServer{"relay.example.org", 3478}},
      {"https://relay.example.org:5349/", RelayServer{"relay.example.org", 5349}},
      {"http://192.168.1.10:3340", RelayServer{"192.168.1.10", 3340}},
      {"turn:relay.example.org?transport=tcp", std::nullopt},
      {"turn:user:secret@relay.example.org", std::nullopt},
      {"https://user:secret@relay.example.org", std::nullopt},
      {"turn:relay.example.org:0", std::nullopt},
      {"turn:relay.example.org:99999", std::nullopt},
      {"ftp://relay.example.org", std::nullopt},
      {"turn:", std::nullopt},
      {"relay.example.org", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    auto parsed = parse_relay_url(url);
    if (expected) {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, *expected);
    } else {
      EXPECT_FALSE(parsed);
      if (!parsed) {
        EXPECT_EQ(parsed.error().to_string().find("secret"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace varmello::net
