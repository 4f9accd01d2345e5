// The TURN client against a real coturn on loopback: the long-term credential, allocations,
// permissions, channels and both ways relayed data travels, refreshes and releases, the errors
// of a wrong password and of a server that does not answer; a kept allocation made again with its
// permissions and channels after the server restarted. And the STUN codec's checks.

#include "net/turn_client_internal.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "net/net_test_support.h"
#include "net/udp_socket_internal.h"
#include "net/wait_internal.h"
#include "testing/turn_server.h"

namespace varmello::net::detail {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;

std::span<const uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A TURN client on a UDP socket of its own, whose receive loop feeds it what the server sends
// and keeps the relayed datagrams that arrive.
// How often a kept allocation, its permissions and its channels are renewed.
struct KeepPace {
  std::chrono::seconds check_interval{30};
};

class RelayedSocket {
 public:
  static asio::awaitable<std::shared_ptr<RelayedSocket>> open(SocketAddress server,
                                                              TurnCredentials credentials) {
    KeepPace pace;
    co_return co_await open(std::move(server), std::move(credentials), pace);
  }
  static asio::awaitable<std::shared_ptr<RelayedSocket>> open(SocketAddress server,
                                                              TurnCredentials credentials,
                                                              KeepPace pace) {
    auto executor = co_await asio::this_coro::executor;
    auto made = std::make_shared<RelayedSocket>();
    auto socket = UdpSocket::bind(executor, SocketAddress::loopback_v4());
    EXPECT_TRUE(socket) << socket.error();
    if (!socket) co_return nullptr;
    made->socket_ = *socket;
    made->server_raw_ = to_raw(server, made->socket_->family());
    TurnClientOptions options;
    options.server = server;
    options.credentials = std::move(credentials);
    options.transaction_timeout = 3s;
    options.check_interval = pace.check_interval;
    std::weak_ptr<UdpSocket> weak = made->socket_;
    RawAddress to = made->server_raw_;
    made->client_ = std::make_shared<TurnClient>(executor, std::move(options),
                                                 [weak, to](std::span<const uint8_t> bytes) {
                                                   if (auto socket = weak.lock())
                                                     (void)socket->send(to, bytes);
                                                 });
    asio::co_spawn(made->socket_->strand(), receive_loop(made), asio::detached);
    co_return made;
  }

  void close() {
    client_->stop();
    socket_->close();
  }

  TurnClient& client() { return *client_; }
  // Sends `payload` to `peer` through the relay: on its channel when one is bound.
  void send(const SocketAddress& peer, const std::string& payload) {
    if (auto channel = client_->channel_for(peer)) {
      std::vector<uint8_t> framed(stun::kChannelHeaderSize + payload.size());
      stun::write_channel_header(framed.data(), *channel, payload.size());
      std::copy(payload.begin(), payload.end(), framed.begin() + stun::kChannelHeaderSize);
      (void)socket_->send(server_raw_, framed);
    } else {
      (void)socket_->send(server_raw_, client_->send_indication(peer, bytes_of(payload)));
    }
  }
  // The next relayed datagram (its peer and payload), waited for until `bound`.
  asio::awaitable<std::optional<std::pair<SocketAddress, std::string>>> next(
      std::chrono::milliseconds bound) {
    co_return co_await on_strand(next_here(bound));
  }

 private:
  asio::awaitable<std::optional<std::pair<SocketAddress, std::string>>> next_here(
      std::chrono::milliseconds bound) {
    asio::steady_timer timer(co_await asio::this_coro::executor, bound);
    co_await (waiters_.wait(mutex_, [this] { return !arrived_.empty(); }) ||
              timer.async_wait(asio::use_awaitable));
    std::lock_guard lock(mutex_);
    if (arrived_.empty()) co_return std::nullopt;
    auto first = arrived_.front();
    arrived_.erase(arrived_.begin());
    co_return first;
  }

  static asio::awaitable<void> receive_loop(std::shared_ptr<RelayedSocket> self) {
    std::vector<uint8_t> buffer(70'000);
    while (co_await self->socket_->wait_readable()) {
      for (;;) {
        auto datagram = self->socket_->try_receive(buffer);
        if (!datagram || !*datagram) break;
        auto relayed = self->client_->receive({buffer.data(), (*datagram)->size});
        if (!relayed) continue;
        std::lock_guard lock(self->mutex_);
        self->arrived_.emplace_back(relayed->peer,
                                    std::string(relayed->payload.begin(), relayed->payload.end()));
        self->waiters_.notify_all();
      }
    }
  }

  std::shared_ptr<UdpSocket> socket_;
  RawAddress server_raw_;
  std::shared_ptr<TurnClient> client_;
  std::mutex mutex_;
  WaitList waiters_;
  std::vector<std::pair<SocketAddress, std::string>> arrived_;
};

// A peer outside the relay: a plain UDP socket on loopback that keeps what it receives.
class PlainPeer {
 public:
  static asio::awaitable<std::shared_ptr<PlainPeer>> open() {
    auto executor = co_await asio::this_coro::executor;
    auto made = std::make_shared<PlainPeer>();
    auto socket = UdpSocket::bind(executor, SocketAddress::loopback_v4());
    EXPECT_TRUE(socket) << socket.error();
    if (!socket) co_return nullptr;
    made->socket_ = *socket;
    asio::co_spawn(made->socket_->strand(), receive_loop(made), asio::detached);
    co_return made;
  }
  SocketAddress address() const { return socket_->local_address(); }
  void send(const SocketAddress& to, const std::string& payload) {
    (void)socket_->send(to_raw(to, socket_->family()), bytes_of(payload));
  }
  void close() { socket_->close(); }
  // The next datagram (its sender and payload), waited for until `bound`.
  asio::awaitable<std::optional<std::pair<SocketAddress, std::string>>> next(
      std::chrono::milliseconds bound) {
    asio::steady_timer timer(co_await asio::this_coro::executor, bound);
    co_await (waiters_.wait(mutex_, [this] { return !arrived_.empty(); }) ||
              timer.async_wait(asio::use_awaitable));
    std::lock_guard lock(mutex_);
    if (arrived_.empty()) co_return std::nullopt;
    auto first = arrived_.front();
    arrived_.erase(arrived_.begin());
    co_return first;
  }

 private:
  static asio::awaitable<void> receive_loop(std::shared_ptr<PlainPeer> self) {
    std::vector<uint8_t> buffer(70'000);
    while (co_await self->socket_->wait_readable()) {
      for (;;) {
        auto datagram = self->socket_->try_receive(buffer);
        if (!datagram || !*datagram) break;
        auto from = from_raw((*datagram)->from.get(), (*datagram)->from.length);
        if (!from) continue;
        std::lock_guard lock(self->mutex_);
        self->arrived_.emplace_back(
            *from, std::string(buffer.begin(), buffer.begin() + (*datagram)->size));
        self->waiters_.notify_all();
      }
    }
  }

  std::shared_ptr<UdpSocket> socket_;
  std::mutex mutex_;
  WaitList waiters_;
  std::vector<std::pair<SocketAddress, std::string>> arrived_;
};

// Whether `condition` holds before `bound` passes (looked at every 50 ms).
asio::awaitable<bool> comes_true(std::function<bool()> condition, std::chrono::seconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    co_await net::testing::pause(50ms);
  }
  co_return true;
}

// Relayed data crosses both ways between `client` (on `channel`) and `peer`: the peer hears
// `out` from `relayed`, the client hears `back` from the peer. Empty when it did.
asio::awaitable<std::string> crosses_both_ways(RelayedSocket& client, PlainPeer& peer,
                                               SocketAddress relayed, std::string out,
                                               std::string back) {
  client.send(peer.address(), out);
  auto at_peer = co_await peer.next(10s);
  if (!at_peer) co_return "the peer heard nothing of '" + out + "'";
  if (at_peer->first != relayed || at_peer->second != out) {
    co_return "the peer heard '" + at_peer->second + "' from " + at_peer->first.to_string();
  }
  peer.send(relayed, back);
  auto at_client = co_await client.next(10s);
  if (!at_client) co_return "the client heard nothing of '" + back + "'";
  if (at_client->first != peer.address() || at_client->second != back) {
    co_return "the client heard '" + at_client->second + "' from " + at_client->first.to_string();
  }
  co_return "";
}

class TurnClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = varmello::testing::TurnServer::start({}, why);
    if (!server_) GTEST_SKIP() << why;
  }
  SocketAddress server_address() const { return SocketAddress::loopback_v4(server_->port()); }
  TurnCredentials credentials() const {
    return {server_->options().username, server_->options().password};
  }
  std::unique_ptr<varmello::testing::TurnServer> server_;
};

TEST_F(TurnClientTest, TwoAllocationsRelayBothWaysThroughChannelsAndIndications) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await RelayedSocket::open(server_address(), credentials());
    auto b = co_await RelayedSocket::open(server_address(), credentials());
    CO_ASSERT_TRUE(a && b);
    auto relayed_a = co_await a->client().allocate();
    CO_ASSERT_OK(relayed_a);
    auto relayed_b = co_await b->client().allocate();
    CO_ASSERT_OK(relayed_b);
    EXPECT_EQ(relayed_a->ip_string(), "127.0.0.1");
    EXPECT_NE(*relayed_a, *relayed_b);
    EXPECT_EQ(a->client().state(), TurnState::allocated);
    // The server saw our socket's own address (no NAT on loopback).
    EXPECT_TRUE(a->client().mapped_address().has_value());

    // a binds a channel to b's relayed address; b permits the relay's addresses.
    auto channel = co_await a->client().bind_channel(*relayed_b);
    CO_ASSERT_OK(channel);
    EXPECT_GE(*channel, stun::kFirstChannel);
    auto again = co_await a->client().bind_channel(*relayed_b);
    CO_ASSERT_OK(again);
    EXPECT_EQ(*again, *channel);
    CO_ASSERT_OK(co_await b->client().create_permission(*relayed_a));

    a->send(*relayed_b, "over the channel");
    auto at_b = co_await b->next(5s);
    CO_ASSERT_TRUE(at_b.has_value());
    EXPECT_EQ(at_b->first, *relayed_a);
    EXPECT_EQ(at_b->second, "over the channel");

    // b has no channel: its answer leaves as a Send indication and reaches a on a's channel.
    b->send(*relayed_a, "back by indication");
    auto at_a = co_await a->next(5s);
    CO_ASSERT_TRUE(at_a.has_value());
    EXPECT_EQ(at_a->first, *relayed_b);
    EXPECT_EQ(at_a->second, "back by indication");

    // A datagram larger than a path's MTU still crosses (the server relays what UDP carries).
    std::string large(1400, 'z');
    a->send(*relayed_b, large);
    auto large_at_b = co_await b->next(5s);
    CO_ASSERT_TRUE(large_at_b.has_value());
    EXPECT_EQ(large_at_b->second, large);

    a->close();
    b->close();
  });
}

TEST_F(TurnClientTest, RefreshKeepsAndZeroLifetimeReleasesTheAllocation) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await RelayedSocket::open(server_address(), credentials());
    CO_ASSERT_TRUE(a);
    auto relayed = co_await a->client().allocate();
    CO_ASSERT_OK(relayed);
    // One allocation per client address: a second one is refused (437 Allocation Mismatch).
    auto second = co_await a->client().allocate();
    CO_ASSERT_TRUE(!second);
    EXPECT_NE(second.error().to_string().find("437"), std::string::npos) << second.error();
    CO_ASSERT_OK(co_await a->client().refresh(300s));
    EXPECT_EQ(a->client().refreshes(), 1u);
    CO_ASSERT_OK(co_await a->client().refresh(0s));
    EXPECT_EQ(a->client().state(), TurnState::released);
    a->close();
  });
}

TEST_F(TurnClientTest, WrongPasswordAndSilentServerAreClearErrors) {
  run_coroutine([&]() -> asio::awaitable<void> {
    // Named first: g++ 12 mishandles a braced temporary passed to a coroutine's parameter.
    TurnCredentials wrong_password{server_->options().username, "not-the-password"};
    auto wrong = co_await RelayedSocket::open(server_address(), std::move(wrong_password));
    CO_ASSERT_TRUE(wrong);
    auto refused = co_await wrong->client().allocate();
    CO_ASSERT_TRUE(!refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission);
    EXPECT_EQ(refused.error().to_string().find("the TURN server refused Allocate: 401"), 0u)
        << refused.error();
    EXPECT_EQ(wrong->client().state(), TurnState::failed);
    // The password is in no error text.
    EXPECT_EQ(refused.error().to_string().find("not-the-password"), std::string::npos);
    wrong->close();

    // A port where nobody answers: the transaction ends at its bound with the server named.
    auto executor = co_await asio::this_coro::executor;
    auto silent_socket = UdpSocket::bind(executor, SocketAddress::loopback_v4());
    CO_ASSERT_OK(silent_socket);
    auto silent_address = (*silent_socket)->local_address();
    auto silent = co_await RelayedSocket::open(silent_address, credentials());
    CO_ASSERT_TRUE(silent);
    auto unanswered = co_await silent->client().allocate();
    CO_ASSERT_TRUE(!unanswered);
    EXPECT_EQ(unanswered.error().to_string(),
              "the TURN server " + silent_address.to_string() + " did not answer");
    EXPECT_GT(silent->client().requests_sent(), 1u);  // retransmitted before giving up
    silent->close();
    (*silent_socket)->close();
  });
}

// coturn restarts under a kept allocation and forgets it: within a check the client allocates
// again, permits its peer again and binds the channel again under its old number, so datagrams
// framed for that channel reach the peer, and the peer's replies come back through the relay.
TEST_F(TurnClientTest, AfterTheServerRestartsPermissionsAndChannelsAreMadeAgain) {
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        KeepPace pace;
        pace.check_interval = 1s;
        auto client = co_await RelayedSocket::open(server_address(), credentials(), pace);
        auto peer = co_await PlainPeer::open();
        CO_ASSERT_TRUE(client && peer);
        auto relayed = co_await client->client().allocate();
        CO_ASSERT_OK(relayed);
        auto channel = co_await client->client().bind_channel(peer->address());
        CO_ASSERT_OK(channel);
        EXPECT_TRUE(client->client().start_keeping());
        EXPECT_EQ(co_await crosses_both_ways(*client, *peer, *relayed, "before", "reply"), "");

        std::string why;
        CO_ASSERT_TRUE(server_->restart(why));
        CO_ASSERT_TRUE(
            co_await comes_true([&] { return client->client().reallocations() >= 1; }, 60s));
        EXPECT_EQ(client->client().state(), TurnState::allocated);
        auto again = client->client().relayed_address();
        CO_ASSERT_TRUE(again.has_value());
        EXPECT_EQ(client->client().channel_for(peer->address()), *channel);
        EXPECT_EQ(co_await crosses_both_ways(*client, *peer, *again, "after", "reply again"), "")
            << server_->log();
        client->close();
        peer->close();
      },
      180s);
}

TEST(StunMessageTest, WrittenMessagesReadBackAndDamageIsRefused) {
  auto id = stun::new_transaction_id();
  auto key = stun::long_term_key("user", "realm", "pass");
  auto peer4 = SocketAddress::ipv4({192, 0, 2, 9}, 40000);
  auto peer6 =
      SocketAddress::ipv6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 5000);
  auto bytes = stun::MessageWriter(stun::Method::channel_bind, stun::Class::request, id)
                   .add_xor_address(stun::Attribute::xor_peer_address, peer4)
                   .add_xor_address(stun::Attribute::xor_relayed_address, peer6)
                   .add_text(stun::Attribute::username, "user")
                   .finish(std::span<const uint8_t>(key));
  auto message = stun::parse(bytes);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->method, stun::Method::channel_bind);
  EXPECT_EQ(message->message_class, stun::Class::request);
  EXPECT_EQ(message->transaction, id);
  EXPECT_EQ(message->xor_address(stun::Attribute::xor_peer_address), peer4);
  EXPECT_EQ(message->xor_address(stun::Attribute::xor_relayed_address), peer6);
  EXPECT_EQ(message->text(stun::Attribute::username), "user");
  EXPECT_TRUE(message->integrity_matches(key));
  auto other_key = stun::long_term_key("user", "realm", "other");
  EXPECT_FALSE(message->integrity_matches(other_key));

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const std::vector<Case> cases = {
      {"a flipped bit (fingerprint)", [](auto& b) { b[30] ^= 1; }},
      {"cut short", [](auto& b) { b.resize(b.size() - 6); }},
      {"length beyond the datagram", [](auto& b) { b[3] = static_cast<uint8_t>(b[3] + 8); }},
      {"no magic cookie", [](auto& b) { b[4] = 0; }},
  };
  for (const auto& [what, damage] : cases) {
    SCOPED_TRACE(what);
    auto damaged = bytes;
    damage(damaged);
    EXPECT_FALSE(stun::parse(damaged));
  }

  std::vector<uint8_t> framed(4 + 3);
  stun::write_channel_header(framed.data(), 0x4001, 3);
  auto channel = stun::parse_channel_data(framed);
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->channel, 0x4001);
  EXPECT_EQ(channel->payload.size(), 3u);
  framed[0] = 0x50;  // beyond the channel numbers
  EXPECT_FALSE(stun::parse_channel_data(framed));
}

}  // namespace
}  // namespace varmello::net::detail
