#include "net/dns_discovery.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/dns_message_internal.h"
#include "net/net_test_support.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_coroutine;

enum class Reply { addresses, nothing, silence };

// A name server on 127.0.0.1 that answers one query the way `reply` says, after a stray answer
// with another id that the client must ignore; with a `forger`, also after that socket's answer
// with the right id and the `forged` record, which the client must ignore as well: it does not
// come from the server.
asio::awaitable<void> serve_once(asio::ip::udp::socket& socket, Reply reply,
                                 std::vector<std::string> txt, std::string* asked,
                                 asio::ip::udp::socket* forger, std::vector<std::string> forged) {
  std::vector<uint8_t> buffer(2048);
  asio::ip::udp::endpoint from;
  std::size_t size =
      co_await socket.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable);
  auto query = detail::decode_dns({buffer.data(), size});
  if (!query || query->questions.empty()) co_return;
  *asked = query->questions[0].name;
  if (reply == Reply::silence) co_return;
  detail::DnsMessage answer;
  answer.flags = detail::kDnsFlagResponse;
  answer.questions = query->questions;
  if (reply == Reply::addresses) {
    answer.answers.push_back({query->questions[0].name, detail::kDnsTypeTxt, 1, 60, txt});
  }
  answer.id = static_cast<std::uint16_t>(query->id + 1);
  auto stray = detail::encode_dns(answer);
  co_await socket.async_send_to(asio::buffer(stray), from, asio::use_awaitable);
  answer.id = query->id;
  if (forger) {
    detail::DnsMessage fake = answer;
    fake.answers = {{query->questions[0].name, detail::kDnsTypeTxt, 1, 60, forged}};
    auto fake_bytes = detail::encode_dns(fake);
    co_await forger->async_send_to(asio::buffer(fake_bytes), from, asio::use_awaitable);
  }
  auto bytes = detail::encode_dns(answer);
  co_await socket.async_send_to(asio::buffer(bytes), from, asio::use_awaitable);
}

TEST(DnsDiscovery, RefusesBadOrigins) {
  for (std::string origin : {"", ".example.eu", "example.eu.", "exa mple.eu", "https://x.eu"}) {
    SCOPED_TRACE(origin);
    auto created = DnsDiscovery::create({origin, SocketAddress::loopback_v4(53)});
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind(), base::ErrorKind::invalid_input);
  }
}

TEST(DnsDiscovery, ReadsTheNodesTxtRecordUnderTheOrigin) {
  struct Case {
    Reply reply;
    std::vector<std::string> txt;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {Reply::addresses,
       {"addr=203.0.113.5:4433", "addr=[2001:db8::5]:4433"},
       {"203.0.113.5:4433", "[2001:db8::5]:4433"}},
      {Reply::addresses, {"relay=https://relay.example"}, {}},
      {Reply::nothing, {}, {}},
      {Reply::silence, {}, {}},
  };
  for (const auto& [reply, txt, expected] : cases) {
    SCOPED_TRACE(expected.size());
    run_coroutine([&]() -> asio::awaitable<void> {
      auto executor = co_await asio::this_coro::executor;
      asio::ip::udp::socket server(executor, {asio::ip::make_address("127.0.0.1"), 0});
      std::string asked;
      asio::co_spawn(executor, serve_once(server, reply, txt, &asked, nullptr, {}), asio::detached);
      auto address = SocketAddress::loopback_v4(server.local_endpoint().port());
      auto dns = DnsDiscovery::create({"nodes.example.eu", address});
      CO_ASSERT_OK(dns);
      NodeId node = SecretKey::generate().public_key();
      auto started = std::chrono::steady_clock::now();
      auto found = co_await (*dns)->resolve(node, started + 700ms);
      CO_ASSERT_OK(found);
      std::vector<std::string> texts;
      for (const auto& a : *found) texts.push_back(a.to_string());
      EXPECT_EQ(texts, expected);
      EXPECT_EQ(asked, "_varmello." + node.to_base32() + ".nodes.example.eu");
      EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
      server.close();
    });
  }
}

// An answer counts only when it comes from the name server asked: another sender on the network
// that has seen the question (its id is in the clear) cannot hand the lookup its own addresses.
TEST(DnsDiscovery, AnAnswerFromAnotherSenderThanTheServerIsIgnored) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::udp::socket server(executor, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::udp::socket forger(executor, {asio::ip::make_address("127.0.0.1"), 0});
    std::string asked;
    asio::co_spawn(executor,
                   serve_once(server, Reply::addresses, {"addr=203.0.113.5:4433"}, &asked, &forger,
                              {"addr=198.51.100.66:4433"}),
                   asio::detached);
    auto address = SocketAddress::loopback_v4(server.local_endpoint().port());
    auto dns = DnsDiscovery::create({"nodes.example.eu", address});
    CO_ASSERT_OK(dns);
    auto found = co_await (*dns)->resolve(SecretKey::generate().public_key(),
                                          std::chrono::steady_clock::now() + 10s);
    CO_ASSERT_OK(found);
    std::vector<std::string> texts;
    for (const auto& a : *found) texts.push_back(a.to_string());
    EXPECT_EQ(texts, std::vector<std::string>{"203.0.113.5:4433"});
    server.close();
    forger.close();
  });
}

// A question passes the egress gate for the origin it is about and for the server it goes
// to; refused, nothing is sent and the lookup fails with the gate's code.
TEST(DnsDiscovery, EveryQuestionPassesTheEgressGate) {
  for (std::string refused : {"nodes.example.eu", "127.0.0.1"}) {
    SCOPED_TRACE(refused);
    run_coroutine([&]() -> asio::awaitable<void> {
      auto executor = co_await asio::this_coro::executor;
      asio::ip::udp::socket server(executor, {asio::ip::make_address("127.0.0.1"), 0});
      std::string asked;
      asio::co_spawn(
          executor,
          serve_once(server, Reply::addresses, {"addr=203.0.113.5:4433"}, &asked, nullptr, {}),
          asio::detached);
      auto address = SocketAddress::loopback_v4(server.local_endpoint().port());
      auto gate = std::make_shared<testing::RecordingGate>(std::vector<std::string>{refused});
      testing::ScopedGate installed(gate);
      auto dns = DnsDiscovery::create({"nodes.example.eu", address});
      CO_ASSERT_OK(dns);
      auto found = co_await (*dns)->resolve(SecretKey::generate().public_key(),
                                            std::chrono::steady_clock::now() + 700ms);
      CO_ASSERT_TRUE(!found.has_value());
      EXPECT_EQ(found.error().kind(), base::ErrorKind::permission);
      EXPECT_NE(found.error().message().find("offline_egress_blocked"), std::string::npos);
      EXPECT_EQ(asked, "");
      CO_ASSERT_TRUE(!gate->asked().empty());
      EXPECT_EQ(gate->asked()[0].service, "dns_discovery");
      EXPECT_EQ(gate->asked()[0].url, "dns://nodes.example.eu");
      server.close();
    });
  }
}

// A gate that lets the first question's two checks through and refuses from then on: the mode
// became local-only while the lookup waited for an answer.
class SwitchingGate final : public EgressGate {
 public:
  std::expected<EgressPermit, EgressDenial> admit(std::string_view service,
                                                  std::string_view url) const override {
    if (++asked_ <= 2) return EgressPermit{};
    return std::unexpected(EgressDenial{std::string(service), std::string(url), "local only"});
  }
  bool local_only() const override { return asked_ > 2; }
  bool allows_address(std::string_view) const override { return true; }
  EgressDenial refuse(std::string_view service, std::string_view target) const override {
    return {std::string(service), std::string(target), "local only"};
  }
  int asked() const { return asked_; }

 private:
  mutable std::atomic<int> asked_{0};
};

// A lookup already asking when the mode turns local-only asks no more: its next repeat is
// refused by the gate and the lookup ends with the refusal, long before its deadline.
TEST(DnsDiscovery, ASwitchToLocalOnlyStopsTheRepeatsOfALookupInFlight) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::udp::socket server(executor, {asio::ip::make_address("127.0.0.1"), 0});
    auto address = SocketAddress::loopback_v4(server.local_endpoint().port());
    auto gate = std::make_shared<SwitchingGate>();
    testing::ScopedGate installed(gate);
    auto dns = DnsDiscovery::create({"nodes.example.eu", address});
    CO_ASSERT_OK(dns);
    const auto started = std::chrono::steady_clock::now();
    auto found = co_await (*dns)->resolve(SecretKey::generate().public_key(), started + 60s);
    CO_ASSERT_TRUE(!found.has_value());
    EXPECT_EQ(found.error().kind(), base::ErrorKind::permission);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // The silent server got the first question only.
    std::size_t questions = 0;
    std::vector<uint8_t> buffer(2048);
    server.non_blocking(true);
    boost::system::error_code error;
    while (server.receive(asio::buffer(buffer), 0, error) > 0 || !error) ++questions;
    EXPECT_EQ(questions, 1u);
    EXPECT_EQ(gate->asked(), 3);
  });
}

}  // namespace
}  // namespace varmello::net
