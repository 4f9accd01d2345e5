/*
 * Checks the text forms of SocketAddress in both directions, the texts it must refuse, and its
 * loopback and unspecified tests. Everything goes through parse, so no sockets are needed.
 */
#include "net/address.h"

#include <gtest/gtest.h>

namespace varmello::net {
namespace {

TEST(SocketAddress, ParsesAndPrintsTheUsualForms) {
  // Each pair is the input and its expected print. The last one differs because inet_ntop shortens
  // the longest run of zero groups.
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1:4433", "127.0.0.1:4433"},
      {"10.1.2.3:0", "10.1.2.3:0"},
      {"[::1]:5353", "[::1]:5353"},
      {"[fe80::1%1]:7", "[fe80::1%1]:7"},
      {"[2001:db8:0:0::1]:65535", "[2001:db8::1]:65535"},
  };
  for (const auto& [text, printed] : cases) {
    SCOPED_TRACE(text);
    auto address = SocketAddress::parse(text);
    ASSERT_TRUE(address.has_value()) << address.error();
    EXPECT_EQ(address->to_string(), printed);
    // Reading the printed form again must give an equal address, scope included.
    EXPECT_EQ(SocketAddress::parse(printed).value(), *address);
  }
}

TEST(SocketAddress, RefusesMalformedTexts) {
  const std::string cases[] = {
      "",      "127.0.0.1", "127.0.0.1:",  "127.0.0.1:65536", "1.2.3:80",    "::1:80",
      "[::1]", "[::1]:x",   "[1.2.3.4]:5", "host.example:80", "127.0.0.1:-1"};
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto address = SocketAddress::parse(text);
    // Stops the test here on a wrongly accepted text, before error() is read from a result holding
    // a value.
    ASSERT_FALSE(address.has_value());
    EXPECT_EQ(address.error().kind(), base::ErrorKind::invalid_input);
  }
}

TEST(SocketAddress, KnowsLoopbackAndUnspecified) {
  EXPECT_TRUE(SocketAddress::parse("127.3.0.1:1")->is_loopback());
  EXPECT_TRUE(SocketAddress::parse("[::1]:1")->is_loopback());
  EXPECT_FALSE(SocketAddress::parse("10.0.0.1:1")->is_loopback());
  EXPECT_TRUE(SocketAddress::parse("0.0.0.0:1")->is_unspecified());
  EXPECT_TRUE(SocketAddress::parse("[::]:1")->is_unspecified());
  EXPECT_FALSE(SocketAddress::parse("[::1]:1")->is_unspecified());
}

}  // namespace
}  // namespace varmello::net
