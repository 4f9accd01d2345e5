#include "net/egress_gate.h"

#include <gtest/gtest.h>

#include "net/endpoint_memory.h"
#include "net/net_test_support.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_coroutine;

constexpr std::string_view kAlpn = "test/1";

// In the local-only mode a peer dial never goes to an address outside the private networks:
// such addresses are dropped before anything is sent, and a peer known only by them is refused
// with the gate's code.
TEST(EgressGate, LocalOnlyDialsReachPrivateAddressesOnly) {
  auto network = std::make_shared<MemoryNetwork>();
  run_coroutine([&]() -> asio::awaitable<void> {
    EndpointConfig server_config;
    server_config.alpns = {std::string(kAlpn)};
    auto server = co_await network->bind(std::move(server_config));
    CO_ASSERT_OK(server);
    // A named config: g++ 12 destroys a temporary argument of a coroutine twice.
    EndpointConfig client_config;
    auto client = co_await network->bind(std::move(client_config));
    CO_ASSERT_OK(client);
    EndpointAddress at_home = server->address();
    EndpointAddress far_away{
        server->node_id(), std::nullopt, {SocketAddress::parse("203.0.113.5:4433").value()}};

    auto gate = std::make_shared<testing::RecordingGate>(std::vector<std::string>{},
                                                         EgressPermit{true, {}});
    testing::ScopedGate installed(gate);
    ConnectOptions quick{.timeout = 2s};
    auto refused = co_await client->connect(far_away, kAlpn, quick);
    CO_ASSERT_TRUE(!refused.has_value());
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission) << refused.error();
    EXPECT_NE(refused.error().message().find("offline_egress_blocked"), std::string::npos);

    // The private address in the same list is still dialled.
    EndpointAddress both = at_home;
    both.direct_addresses.push_back(far_away.direct_addresses[0]);
    ConnectOptions patient{.timeout = 5s};
    auto connected = co_await client->connect(both, kAlpn, patient);
    CO_ASSERT_OK(connected);
    connected->close(0, "done");
    co_await client->close();
    co_await server->close();
  });
}

TEST(EgressGate, WithoutLocalOnlyEveryAddressIsDialable) {
  std::vector<SocketAddress> addresses = {SocketAddress::parse("203.0.113.5:1").value(),
                                          SocketAddress::parse("127.0.0.1:2").value()};
  EXPECT_EQ(dialable_addresses(addresses), addresses);
  auto gate = std::make_shared<testing::RecordingGate>(std::vector<std::string>{});
  testing::ScopedGate installed(gate);
  EXPECT_EQ(dialable_addresses(addresses), addresses);
  EXPECT_EQ(ip_text(SocketAddress::parse("[fd00::1]:5").value()), "fd00::1");
  // A link-local peer's datagrams come with the zone of their interface.
  EXPECT_EQ(
      ip_text(SocketAddress::ipv6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 5, 2)),
      "fe80::1");
  EXPECT_EQ(ip_text(SocketAddress::parse("203.0.113.5:1").value()), "203.0.113.5");
}

// A listener asks about the sender's address as the socket gives it: a link-local one with its
// zone, by number or by interface name. The gate judges the address alone.
TEST(EgressGate, ListenersAnswerOnlyTheSendersTheLocalOnlyModeAllows) {
  // The test gate allows 127.0.0.1 alone; fe80::1 stands for a link-local neighbour.
  class LinkLocalGate final : public EgressGate {
   public:
    std::expected<EgressPermit, EgressDenial> admit(std::string_view,
                                                    std::string_view) const override {
      return EgressPermit{.local_only = true};
    }
    bool local_only() const override { return true; }
    bool allows_address(std::string_view address) const override {
      return address == "127.0.0.1" || address == "fe80::1";
    }
    EgressDenial refuse(std::string_view service, std::string_view target) const override {
      return {std::string(service), std::string(target), "refused by the test"};
    }
  };
  EXPECT_TRUE(may_answer_sender("203.0.113.5"));  // no gate: every sender
  {
    testing::ScopedGate open(std::make_shared<testing::RecordingGate>(std::vector<std::string>{}));
    EXPECT_TRUE(may_answer_sender("203.0.113.5"));
  }
  testing::ScopedGate installed(std::make_shared<LinkLocalGate>());
  struct Case {
    std::string_view ip;
    bool answered;
  };
  for (const Case& c :
       {Case{"127.0.0.1", true}, Case{"fe80::1", true}, Case{"fe80::1%1", true},
        Case{"fe80::1%lo", true}, Case{"203.0.113.5", false}, Case{"2001:db8::1", false},
        Case{"fe80::2%1", false}, Case{"fe80::1%no-such-interface", false}, Case{"", false},
        Case{"not an address", false}}) {
    EXPECT_EQ(may_answer_sender(c.ip), c.answered) << c.ip;
  }
}

}  // namespace
}  // namespace varmello::net
