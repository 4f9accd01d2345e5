/*
 * Tests the DNS message helpers on their own and then the whole discovery path over a real
 * multicast socket. The message tests cover name comparison, an encode and decode round trip,
 * malformed packets and address texts, and need no network. The last test creates two discovery
 * objects in one process, publishes on one and resolves on the other. Tests that depend on a
 * locale or a multicast interface skip themselves where there is none.
 */
#include "net/mdns.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "base/sandbox_test_support.h"
#include "base/session_locale_test_support.h"
#include "net/dns_message_internal.h"
#include "net/net_test_support.h"
#include "net/udp_socket_internal.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_coroutine;

// Names compare with ASCII case folding alone, whatever the process locale: under a Turkish
// session the C library's tolower leaves 'I' as it is, and "LIVING-ROOM.local" would not be
// "living-room.local".
TEST(DnsMessage, NamesCompareWithoutCaseWhateverTheProcessLocale) {
  // Declared before the locale object, which uses its path, and so destroyed after it.
  const base::testing::TempDir scratch;
  const base::testing::TurkishLetterCase turkish(scratch.path());
  if (!base::testing::TurkishLetterCase::active()) GTEST_SKIP() << "no Turkish locale here";
  // Besides case, the rows show that a trailing dot on either side is ignored, that a non-ASCII
  // letter is not folded onto an ASCII one, and that a differing ending still counts.
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {{"LIVING-ROOM.local", "living-room.local", true},
               {"_VARMELLO._UDP.LOCAL.", "_varmello._udp.local", true},
               {"Ivan.local", "ivan.local.", true},
               {"ivan.local", "\xc4\xb1van.local", false},
               {"ivan.local", "ivan.locale", false}};
  for (const auto& c : cases) {
    // Names the failing pair, since the loop reports the same source line for each row.
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(detail::dns_name_equal(c.a, c.b), c.equal);
  }
}

TEST(DnsMessage, RoundTripsQuestionsAndTxtAnswers) {
  detail::DnsMessage message;
  message.id = 0x1234;
  message.flags = detail::kDnsFlagResponse | detail::kDnsFlagAuthoritative;
  message.questions.push_back({"abc._varmello._udp.local", detail::kDnsTypeTxt, 1});
  // The class carries the cache-flush bit on top of class 1, so the check for 0x8001 below shows
  // that decoding keeps the bit rather than masking it off.
  message.answers.push_back(
      {"abc._varmello._udp.local", detail::kDnsTypeTxt, 0x8001, 120, {"addr=10.0.0.1:5", "x"}});
  auto decoded = detail::decode_dns(detail::encode_dns(message));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->id, 0x1234);
  EXPECT_TRUE(decoded->is_response());
  ASSERT_EQ(decoded->questions.size(), 1u);
  EXPECT_EQ(decoded->questions[0].name, "abc._varmello._udp.local");
  ASSERT_EQ(decoded->answers.size(), 1u);
  EXPECT_EQ(decoded->answers[0].ttl, 120u);
  EXPECT_EQ(decoded->answers[0].klass, 0x8001);
  // Strings come back in order and unfiltered, including "x", which is no address; picking out
  // addresses is a separate step.
  EXPECT_EQ(decoded->answers[0].txt, (std::vector<std::string>{"addr=10.0.0.1:5", "x"}));
}

TEST(DnsMessage, FollowsCompressedNamesAndRefusesBrokenOnes) {
  // A response whose answer name points back at the question's name (offset 12).
  std::vector<uint8_t> packet = {
      0, 0, 0x84, 0, 0, 1,    0,  1, 0,  0, 0, 0, 3, 'f', 'o', 'o', 5, 'l', 'o', 'c', 'a', 'l',
      0, 0, 16,   0, 1, 0xc0, 12, 0, 16, 0, 1, 0, 0, 0,   60,  0,   4, 3,   'a', '=', 'b'};
  auto decoded = detail::decode_dns(packet);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_EQ(decoded->answers.size(), 1u);
  EXPECT_EQ(decoded->answers[0].name, "foo.local");
  EXPECT_EQ(decoded->answers[0].txt, (std::vector<std::string>{"a=b"}));

  const std::vector<std::vector<uint8_t>> broken = {
      {0, 0, 0x84},                                                                  // short header
      {0, 0, 0x84, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xc0, 12, 0, 16, 0, 1},                // pointer loop
      {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 9, 1},  // short data
  };
  for (const auto& bytes : broken) {
    // The packets are 3, 18 and 24 bytes long, so the size is enough to tell which one was wrongly
    // accepted.
    SCOPED_TRACE(bytes.size());
    EXPECT_FALSE(detail::decode_dns(bytes).has_value());
  }
}

TEST(DnsMessage, ReadsAddressTexts) {
  auto addresses = detail::addresses_from_txt(
      {"addr=10.0.0.1:4433", "other=1", "addr=[fe80::1]:1 10.0.0.2:7 junk", "addr=10.0.0.1:4433"});
  std::vector<std::string> texts;
  for (const auto& address : addresses) texts.push_back(address.to_string());
  // Expects first-seen order without repeats. Other keys are ignored, one text may hold several
  // addresses separated by spaces, and "junk" is dropped without losing its neighbours.
  EXPECT_EQ(texts, (std::vector<std::string>{"10.0.0.1:4433", "[fe80::1]:1", "10.0.0.2:7"}));
}

// Two responders on this machine find each other through the multicast group. A port of this
// test process's own keeps parallel runs apart.
TEST(MdnsDiscovery, FindsAPublishedNodeOnTheLocalNetwork) {
  if (detail::multicast_interfaces().empty()) {
    GTEST_SKIP() << "no network interface with multicast here";
  }
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  MdnsOptions options;
  // Gives a port from 20000 to 59999: a random value of 123456 leaves 3456 and so port 23456. Both
  // responders get the same options and therefore meet on one port.
  options.group.set_port(static_cast<std::uint16_t>(20000 + random() % 40000));
  run_coroutine([&]() -> asio::awaitable<void> {
    // The ids must differ, because a responder ignores records that carry its own id.
    NodeId a = SecretKey::generate().public_key();
    NodeId b = SecretKey::generate().public_key();
    auto first = co_await MdnsDiscovery::create(a, options);
    CO_ASSERT_OK(first);
    auto second = co_await MdnsDiscovery::create(b, options);
    CO_ASSERT_OK(second);
    // Must not be a loopback address, as publish() would leave it out. Nothing connects to it; it
    // only has to come back unchanged.
    auto address = SocketAddress::parse("192.0.2.77:4433").value();
    (*first)->publish(EndpointAddress{a, std::nullopt, {address}});

    // The 5 s is an upper limit: the lookup returns as soon as the record is in the cache.
    auto found = co_await (*second)->resolve(a, std::chrono::steady_clock::now() + 5s);
    CO_ASSERT_OK(found);
    EXPECT_EQ(*found, std::vector<SocketAddress>{address});

    // Nobody answers for an unknown node: empty once the deadline passes.
    auto started = std::chrono::steady_clock::now();
    auto missing = co_await (*second)->resolve(SecretKey::generate().public_key(), started + 400ms);
    CO_ASSERT_OK(missing);
    EXPECT_TRUE(missing->empty());
    // An empty result comes only at the deadline, so 350 ms leaves some slack below 400. There is
    // no upper bound, so a slow machine doesn't fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 350ms);
    (*first)->close();
    (*second)->close();
  });
}

}  // namespace
}  // namespace varmello::net
