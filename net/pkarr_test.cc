#include "net/pkarr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/eventually_test_support.h"
#include "net/dns_message_internal.h"
#include "net/endpoint.h"
#include "net/net_test_support.h"
#include "net/pkarr_packet_internal.h"
#include "testing/loopback_server.h"
#include "testing/proxy_environment.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_coroutine;

// A pkarr relay on 127.0.0.1: stores PUT bodies by path and serves them to GETs (404 for paths
// it does not hold), one request per connection.
class LoopbackRelay {
 public:
  LoopbackRelay() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackRelay() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::optional<std::vector<uint8_t>> stored(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = records_.find(path);
    if (found == records_.end()) return std::nullopt;
    return found->second;
  }
  void store(const std::string& path, std::vector<uint8_t> body) {
    std::lock_guard lock(mutex_);
    records_[path] = std::move(body);
  }
  // Answers every PUT with this status instead of storing (0: store).
  void refuse_puts_with(int status) { put_status_ = status; }
  // PUT requests answered so far, refused ones included.
  int puts() const { return puts_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      answer(client);
      ::close(client);
    }
  }

  void answer(int client) {
    std::string request;
    char buffer[4096];
    std::size_t header_end = std::string::npos;
    std::size_t body_length = 0;
    for (;;) {
      if (header_end != std::string::npos && request.size() >= header_end + 4 + body_length) {
        break;
      }
      ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
      if (count <= 0) return;
      request.append(buffer, static_cast<std::size_t>(count));
      if (header_end == std::string::npos) {
        header_end = request.find("\r\n\r\n");
        if (header_end == std::string::npos) continue;
        std::string headers = request.substr(0, header_end);
        for (auto& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto field = headers.find("content-length:");
        if (field != std::string::npos) body_length = std::stoul(headers.substr(field + 15));
      }
    }
    std::string method = request.substr(0, request.find(' '));
    std::size_t path_start = method.size() + 1;
    std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
    std::string status = "200 OK";
    std::string body;
    if (method == "PUT") {
      ++puts_;
      if (put_status_ != 0) {
        status = std::to_string(put_status_.load()) + " Refused";
      } else {
        auto data = request.substr(header_end + 4, body_length);
        store(path, std::vector<uint8_t>(data.begin(), data.end()));
        status = "204 No Content";
      }
    } else if (auto record = stored(path)) {
      body.assign(record->begin(), record->end());
    } else {
      status = "404 Not Found";
    }
    std::string reply = "HTTP/1.1 " + status +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> put_status_ = 0;
  std::atomic<int> puts_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::vector<uint8_t>> records_;
};

std::string record_path(const NodeId& node_id) { return "/" + detail::z_base32(node_id.bytes()); }

EndpointAddress sample_address(const NodeId& node_id) {
  return {node_id,
          "https://relay.example",
          {SocketAddress::parse("203.0.113.5:4433").value(),
           SocketAddress::parse("[2001:db8::5]:4433").value()}};
}

std::shared_ptr<PkarrDiscovery> make_pkarr(
    const LoopbackRelay& relay, std::optional<SecretKey> key = std::nullopt,
    std::chrono::milliseconds republish_interval = std::chrono::hours(1)) {
  PkarrOptions options;
  options.urls = {relay.url() + "/"};
  options.own_key = std::move(key);
  options.timeout = 3s;
  options.republish_interval = republish_interval;
  auto created = PkarrDiscovery::create(std::move(options));
  EXPECT_TRUE(created.has_value());
  return *created;
}

TEST(PkarrPacket, ZBase32OfKnownBytes) {
  // The z-base-32 reference examples.
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {{}, ""},
      {{0xf0, 0xbf, 0xc7}, "6n9hq"},
      {{0xd4, 0x7a, 0x04}, "4t7ye"},
      {{0x00}, "yy"},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(detail::z_base32(bytes), expected);
  }
  EXPECT_EQ(detail::z_base32(SecretKey::generate().public_key().bytes()).size(), 52u);
}

TEST(PkarrPacket, SignsTheBencodedSequenceAndValue) {
  auto key = SecretKey::generate();
  std::vector<uint8_t> dns = {1, 2, 3};
  auto body = detail::encode_pkarr_packet(key, 1'700'000'000'000'000, dns);
  ASSERT_TRUE(body.has_value());
  ASSERT_EQ(body->size(), 64u + 8u + 3u);
  std::string signable = "3:seqi1700000000000000e1:v3:\x01\x02\x03";
  auto expected = key.sign(crypto::byte_view(signable));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), body->begin()));
  const std::vector<uint8_t> timestamp = {0x00, 0x06, 0x0a, 0x24, 0x18, 0x1e, 0x40, 0x00};
  EXPECT_TRUE(std::equal(timestamp.begin(), timestamp.end(), body->begin() + 64));

  EXPECT_FALSE(detail::encode_pkarr_packet(key, 1, std::vector<uint8_t>(1001, 0)).has_value());
}

// The record is public: a relay behind a password is published without it.
TEST(PkarrPacket, PublishesTheRelayWithoutItsUserInformation) {
  auto key = SecretKey::generate();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://bob:relaypass@relay.example:8443/r", "relay=https://relay.example:8443/r"},
      {"https://token@relay.example", "relay=https://relay.example"},
      {"https://relay.example/a@b", "relay=https://relay.example/a@b"},
      {"https://relay.example", "relay=https://relay.example"},
  };
  for (const auto& [relay, published] : cases) {
    SCOPED_TRACE(relay);
    EndpointAddress address{key.public_key(), std::string(relay), {}};
    auto message = detail::decode_dns(detail::pkarr_dns_packet(address, 300));
    ASSERT_TRUE(message.has_value()) << message.error();
    ASSERT_EQ(message->answers.size(), 1u);
    EXPECT_EQ(message->answers[0].txt, std::vector<std::string>{std::string(published)});
  }
}

TEST(PkarrPacket, RefusesForgedStaleAndGarbledRecords) {
  auto key = SecretKey::generate();
  NodeId node = key.public_key();
  auto dns = detail::pkarr_dns_packet(sample_address(node), 300);
  const std::uint64_t now = 1'700'000'000'000'000;
  const detail::PkarrFreshness freshness{now, 24h, 1h};
  auto good = detail::encode_pkarr_packet(key, now - 1'000'000, dns).value();
  ASSERT_TRUE(detail::decode_pkarr_packet(node, good, freshness).has_value());

  auto flipped_signature = good;
  flipped_signature[10] ^= 1;
  auto flipped_timestamp = good;
  flipped_timestamp[70] ^= 1;
  auto flipped_record = good;
  flipped_record.back() ^= 1;
  auto stale = detail::encode_pkarr_packet(key, now - 25ull * 3600 * 1'000'000, dns).value();
  auto future = detail::encode_pkarr_packet(key, now + 2ull * 3600 * 1'000'000, dns).value();
  // Dated so late that adding the permitted age wraps around 2^64.
  auto far_future = detail::encode_pkarr_packet(key, ~std::uint64_t{0} - 1000, dns).value();
  // Dated at the epoch: older than any permitted age.
  auto epoch = detail::encode_pkarr_packet(key, 0, dns).value();
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 70);
  NodeId other = SecretKey::generate().public_key();

  const std::tuple<std::string, NodeId, std::vector<uint8_t>, std::string> cases[] = {
      {"forged signature", node, flipped_signature, "no valid signature"},
      {"changed timestamp", node, flipped_timestamp, "no valid signature"},
      {"changed records", node, flipped_record, "no valid signature"},
      {"another node's record", other, good, "no valid signature"},
      {"stale", node, stale, "stale"},
      {"from the future", node, future, "future"},
      {"from the far future", node, far_future, "dated in the future"},
      {"from the epoch", node, epoch, "stale (1700000000 s old)"},
      {"truncated", node, truncated, "too short"},
      {"oversized", node, std::vector<uint8_t>(64 + 8 + 1001, 0), "over the size limit"},
  };
  for (const auto& [label, asked, body, message] : cases) {
    SCOPED_TRACE(label);
    auto decoded = detail::decode_pkarr_packet(asked, body, freshness);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind(), base::ErrorKind::invalid_input);
    EXPECT_NE(decoded.error().message().find(message), std::string::npos)
        << decoded.error().message();
  }
}

TEST(PkarrDiscovery, RefusesBadRelayUrls) {
  for (std::string url : {"", "relay.example", "ftp://relay.example", "http://", "http:///x",
                          "http://relay.example/a b", "http://relay.example/?q"}) {
    SCOPED_TRACE(url);
    auto created = PkarrDiscovery::create({{url}});
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind(), base::ErrorKind::invalid_input);
  }
  EXPECT_FALSE(PkarrDiscovery::create({}).has_value());
}

TEST(PkarrDiscovery, PublishedRecordResolvesFromAnotherNode) {
  LoopbackRelay relay;
  auto key = SecretKey::generate();
  NodeId node = key.public_key();
  auto publisher = make_pkarr(relay, key.clone());
  auto resolver = make_pkarr(relay);
  run_coroutine([&]() -> asio::awaitable<void> {
    CO_ASSERT_OK(co_await publisher->publish_now(sample_address(node)));
    auto found = co_await resolver->resolve(node, std::chrono::steady_clock::now() + 5s);
    CO_ASSERT_OK(found);
    std::vector<std::string> texts;
    for (const auto& address : *found) texts.push_back(address.to_string());
    EXPECT_EQ(texts, (std::vector<std::string>{"203.0.113.5:4433", "[2001:db8::5]:4433"}));

    // A later record replaces the first.
    auto moved = sample_address(node);
    moved.direct_addresses = {SocketAddress::parse("198.51.100.7:7").value()};
    CO_ASSERT_OK(co_await publisher->publish_now(moved));
    found = co_await resolver->resolve(node, std::chrono::steady_clock::now() + 5s);
    CO_ASSERT_OK(found);
    CO_ASSERT_TRUE(found->size() == 1);
    EXPECT_EQ((*found)[0].to_string(), "198.51.100.7:7");
  });
}

TEST(PkarrDiscovery, EndpointPublishesAndDialsByNodeId) {
  LoopbackRelay relay;
  run_coroutine([&]() -> asio::awaitable<void> {
    auto server_key = SecretKey::generate();
    EndpointConfig server_config;
    server_config.secret_key = server_key.clone();
    server_config.alpns = {"pkarr-test/1"};
    server_config.bind_addresses = {SocketAddress::loopback_v4()};
    auto server = co_await Endpoint::bind(std::move(server_config));
    CO_ASSERT_OK(server);
    EndpointConfig client_config;
    client_config.bind_addresses = {SocketAddress::loopback_v4()};
    auto client = co_await Endpoint::bind(std::move(client_config));
    CO_ASSERT_OK(client);
    NodeId server_id = server->node_id();
    // The endpoint's own key signs its record.
    server->add_discovery(make_pkarr(relay, std::move(server_key)));
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!relay.stored(record_path(server_id)) && std::chrono::steady_clock::now() < deadline) {
      co_await testing::pause(10ms);
    }
    CO_ASSERT_TRUE(relay.stored(record_path(server_id)).has_value());
    client->add_discovery(make_pkarr(relay));
    auto connected = co_await client->connect(server_id, "pkarr-test/1");
    CO_ASSERT_OK(connected);
    EXPECT_EQ(connected->remote_node_id(), server_id);
    auto accepted = co_await server->accept();
    CO_ASSERT_OK(accepted);
    connected->close(0, "done");
    co_await client->close();
    co_await server->close();
  });
}

TEST(PkarrDiscovery, RefusesTamperedRecordsAndReportsMissingOnes) {
  LoopbackRelay relay;
  auto key = SecretKey::generate();
  NodeId node = key.public_key();
  auto publisher = make_pkarr(relay, key.clone());
  auto resolver = make_pkarr(relay);
  run_coroutine([&]() -> asio::awaitable<void> {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Nothing stored: lookup says not found, resolve finds no address.
    auto missing = co_await resolver->lookup(node, deadline);
    CO_ASSERT_TRUE(!missing.has_value());
    EXPECT_EQ(missing.error().kind(), base::ErrorKind::not_found);
    auto none = co_await resolver->resolve(node, deadline);
    CO_ASSERT_OK(none);
    EXPECT_TRUE(none->empty());

    CO_ASSERT_OK(co_await publisher->publish_now(sample_address(node)));
    auto body = relay.stored(record_path(node));
    CO_ASSERT_TRUE(body.has_value());
    (*body)[5] ^= 0x40;
    relay.store(record_path(node), *body);
    auto tampered = co_await resolver->resolve(node, deadline);
    CO_ASSERT_TRUE(!tampered.has_value());
    EXPECT_EQ(tampered.error().kind(), base::ErrorKind::invalid_input);
    EXPECT_NE(tampered.error().message().find("no valid signature"), std::string::npos)
        << tampered.error();

    // Another node's valid record served under our key's name.
    auto other_key = SecretKey::generate();
    auto other = make_pkarr(relay, other_key.clone());
    CO_ASSERT_OK(co_await other->publish_now(sample_address(other_key.public_key())));
    relay.store(record_path(node), *relay.stored(record_path(other_key.public_key())));
    auto foreign = co_await resolver->resolve(node, deadline);
    CO_ASSERT_TRUE(!foreign.has_value());
    EXPECT_EQ(foreign.error().kind(), base::ErrorKind::invalid_input);
  });
}

// The record's sequence number: the signed timestamp after the 64-byte signature.
std::uint64_t record_sequence(const std::vector<uint8_t>& body) {
  std::uint64_t sequence = 0;
  for (std::size_t i = 64; i < 72 && i < body.size(); ++i) sequence = sequence << 8 | body[i];
  return sequence;
}

TEST(PkarrDiscovery, RepublishesOnItsIntervalAndStopsWhenItGoes) {
  LoopbackRelay relay;
  auto key = SecretKey::generate();
  NodeId node = key.public_key();
  relay.refuse_puts_with(503);  // the first rounds fail and are retried
  auto publisher = make_pkarr(relay, key.clone(), 50ms);
  publisher->publish(sample_address(node));
  ASSERT_TRUE(base::testing::eventually([&] { return relay.puts() >= 2; }, 5s));
  EXPECT_FALSE(relay.stored(record_path(node)).has_value());
  relay.refuse_puts_with(0);
  ASSERT_TRUE(
      base::testing::eventually([&] { return relay.stored(record_path(node)).has_value(); }, 5s));
  std::uint64_t first = record_sequence(*relay.stored(record_path(node)));
  int seen = relay.puts();
  ASSERT_TRUE(base::testing::eventually([&] { return relay.puts() >= seen + 2; }, 5s));
  EXPECT_GT(record_sequence(*relay.stored(record_path(node))), first);

  // A new address goes out at once, not at the next interval.
  auto moved = sample_address(node);
  moved.direct_addresses = {SocketAddress::parse("198.51.100.7:7").value()};
  publisher.reset();  // stops its rounds
  auto long_interval = make_pkarr(relay, key.clone(), std::chrono::hours(1));
  int before_first = relay.puts();
  long_interval->publish(sample_address(node));
  ASSERT_TRUE(base::testing::eventually([&] { return relay.puts() > before_first; }, 5s));
  long_interval->publish(moved);
  auto resolver = make_pkarr(relay);
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        std::vector<SocketAddress> found;
        run_coroutine([&]() -> asio::awaitable<void> {
          auto result = co_await resolver->resolve(node, std::chrono::steady_clock::now() + 2s);
          if (result) found = *result;
        });
        return found.size() == 1 && found[0].to_string() == "198.51.100.7:7";
      },
      5s));

  long_interval.reset();
  int after_stop = relay.puts();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(relay.puts(), after_stop);
}

TEST(PkarrDiscovery, PublishingErrors) {
  LoopbackRelay relay;
  auto key = SecretKey::generate();
  run_coroutine([&]() -> asio::awaitable<void> {
    relay.refuse_puts_with(500);
    auto refused =
        co_await make_pkarr(relay, key.clone())->publish_now(sample_address(key.public_key()));
    CO_ASSERT_TRUE(!refused.has_value());
    EXPECT_NE(refused.error().message().find("HTTP 500"), std::string::npos) << refused.error();

    auto lookup_only = co_await make_pkarr(relay)->publish_now(sample_address(key.public_key()));
    CO_ASSERT_TRUE(!lookup_only.has_value());
    auto wrong_key = co_await make_pkarr(relay, key.clone())
                         ->publish_now(sample_address(SecretKey::generate().public_key()));
    CO_ASSERT_TRUE(!wrong_key.has_value());

    // A relay nobody listens on: an io error, and no address from resolve either.
    int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(closed, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(closed);
    auto unreachable = PkarrDiscovery::create(
        {{"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))}, key.clone(), 2s});
    CO_ASSERT_OK(unreachable);
    auto failed = co_await (*unreachable)->publish_now(sample_address(key.public_key()));
    CO_ASSERT_TRUE(!failed.has_value());
    EXPECT_EQ(failed.error().kind(), base::ErrorKind::io);
    auto looked_up =
        co_await (*unreachable)->lookup(key.public_key(), std::chrono::steady_clock::now() + 2s);
    CO_ASSERT_TRUE(!looked_up.has_value());
    EXPECT_EQ(looked_up.error().kind(), base::ErrorKind::io);
  });
}

// A relay behind a password takes it in the URL's user information; the failures, which the
// service logs at every round, name the relay without it.
TEST(PkarrDiscovery, FailuresNameTheRelayWithoutItsPassword) {
  LoopbackRelay refusing;
  refusing.refuse_puts_with(500);
  int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(closed, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(closed);
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  auto key = SecretKey::generate();
  for (const std::string& relay : {refusing.url(), unreachable}) {
    SCOPED_TRACE(relay);
    const std::string with_password =
        "http://alice:hunter2secret@" + relay.substr(std::string_view("http://").size()) + "/pkarr";
    auto pkarr = PkarrDiscovery::create({{with_password}, key.clone(), 2s});
    ASSERT_TRUE(pkarr.has_value()) << pkarr.error();
    run_coroutine([&]() -> asio::awaitable<void> {
      auto published = co_await (*pkarr)->publish_now(sample_address(key.public_key()));
      auto looked_up =
          co_await (*pkarr)->lookup(key.public_key(), std::chrono::steady_clock::now() + 2s);
      CO_ASSERT_TRUE(!published.has_value());
      CO_ASSERT_TRUE(!looked_up.has_value());
      for (const base::Error& failure : {published.error(), looked_up.error()}) {
        const std::string text = failure.to_string();
        EXPECT_EQ(text.find("hunter2secret"), std::string::npos) << text;
      }
      const std::string text = published.error().to_string();
      EXPECT_NE(text.find("http://" + relay.substr(std::string_view("http://").size()) + "/pkarr"),
                std::string::npos)
          << text;
    });
  }
}

// Every relay request passes the egress gate under its service tag; a refused one sends
// nothing and fails with the gate's code.
TEST(PkarrDiscovery, EveryRelayRequestPassesTheEgressGate) {
  LoopbackRelay relay;
  auto key = SecretKey::generate();
  NodeId node = key.public_key();
  run_coroutine([&]() -> asio::awaitable<void> {
    auto gate = std::make_shared<testing::RecordingGate>(std::vector<std::string>{"127.0.0.1"});
    {
      testing::ScopedGate installed(gate);
      auto published = co_await make_pkarr(relay, key.clone())->publish_now(sample_address(node));
      CO_ASSERT_TRUE(!published.has_value());
      EXPECT_EQ(published.error().kind(), base::ErrorKind::permission);
      EXPECT_NE(published.error().message().find("offline_egress_blocked"), std::string::npos)
          << published.error();
      auto looked_up =
          co_await make_pkarr(relay)->lookup(node, std::chrono::steady_clock::now() + 2s);
      CO_ASSERT_TRUE(!looked_up.has_value());
      EXPECT_EQ(looked_up.error().kind(), base::ErrorKind::permission);
      // The background publisher is refused too, and keeps nothing from reaching the relay.
      auto background = make_pkarr(relay, key.clone());
      background->publish(sample_address(node));
      EXPECT_TRUE(base::testing::eventually([&] { return gate->asked().size() >= 3; }, 5s));
    }
    EXPECT_EQ(relay.puts(), 0);
    auto asked = gate->asked();
    CO_ASSERT_TRUE(asked.size() >= 3u);
    EXPECT_EQ(asked[0].service, "pkarr_publish");
    EXPECT_EQ(asked[0].url, relay.url() + record_path(node));
    EXPECT_EQ(asked[1].service, "pkarr_lookup");
    EXPECT_EQ(asked[2].service, "pkarr_publish");

    // Admitted: the request goes out as before.
    auto open = std::make_shared<testing::RecordingGate>(std::vector<std::string>{});
    testing::ScopedGate installed(open);
    CO_ASSERT_OK(co_await make_pkarr(relay, key.clone())->publish_now(sample_address(node)));
    EXPECT_EQ(relay.puts(), 1);
  });
}

// Under a local-only permit a name the gate resolved is pinned to its checked addresses, and a
// connection to an address the gate does not allow is refused and recorded.
TEST(PkarrDiscovery, ALocalOnlyPermitPinsAndConfinesTheConnection) {
  LoopbackRelay relay;
  auto key = SecretKey::generate();
  NodeId node = key.public_key();
  std::string port = relay.url().substr(relay.url().rfind(':') + 1);
  run_coroutine([&]() -> asio::awaitable<void> {
    {
      // "relay.lan" resolves nowhere but through the pin.
      auto pinned = std::make_shared<testing::RecordingGate>(std::vector<std::string>{},
                                                             EgressPermit{true, {"127.0.0.1"}});
      testing::ScopedGate installed(pinned);
      auto made = PkarrDiscovery::create({{"http://relay.lan:" + port}, key.clone(), 3s});
      CO_ASSERT_OK(made);
      CO_ASSERT_OK(co_await (*made)->publish_now(sample_address(node)));
      EXPECT_EQ(relay.puts(), 1);
    }
    {
      // A literal address outside what the gate allows: refused at the connection.
      auto confined = std::make_shared<testing::RecordingGate>(std::vector<std::string>{},
                                                               EgressPermit{true, {}});
      testing::ScopedGate installed(confined);
      auto made = PkarrDiscovery::create({{"http://127.0.0.2:" + port}, key.clone(), 3s});
      CO_ASSERT_OK(made);
      auto refused = co_await (*made)->publish_now(sample_address(node));
      CO_ASSERT_TRUE(!refused.has_value());
      EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission) << refused.error();
      EXPECT_EQ(confined->refused_connections(), std::vector<std::string>{"127.0.0.2"});
    }
    EXPECT_EQ(relay.puts(), 1);
  });
}

// A call the local-only mode confines never goes through the environment's proxy: the proxy
// would look the name up itself (asking a name server outside about it) and connect wherever
// that answer leads, past the addresses the gate checked. Here the proxy is a dead port, so a
// call sent to it fails.
TEST(PkarrDiscovery, ALocalOnlyCallNeverGoesThroughTheEnvironmentsProxy) {
  LoopbackRelay relay;
  auto key = SecretKey::generate();
  NodeId node = key.public_key();
  std::string port = relay.url().substr(relay.url().rfind(':') + 1);
  ::varmello::testing::ProxyEnvironment environment(
      "http://127.0.0.1:" + std::to_string(::varmello::testing::closed_loopback_port()));
  const std::pair<std::string, EgressPermit> cases[] = {
      {"http://relay.lan:" + port, EgressPermit{true, {"127.0.0.1"}}},
      {"http://127.0.0.1:" + port, EgressPermit{true, {}}},
  };
  int published = 0;
  run_coroutine([&]() -> asio::awaitable<void> {
    // No SCOPED_TRACE: the coroutine resumes on other threads, and a trace is the thread's own.
    for (const auto& c : cases) {
      auto gate = std::make_shared<testing::RecordingGate>(std::vector<std::string>{}, c.second);
      testing::ScopedGate installed(gate);
      auto made = PkarrDiscovery::create({{c.first}, key.clone(), 3s});
      CO_ASSERT_OK(made);
      auto stored = co_await (*made)->publish_now(sample_address(node));
      EXPECT_TRUE(stored.has_value()) << c.first << ": " << stored.error();
      EXPECT_EQ(relay.puts(), ++published) << c.first;
      EXPECT_TRUE(gate->refused_connections().empty()) << c.first;
    }
  });
}

}  // namespace
}  // namespace varmello::net
