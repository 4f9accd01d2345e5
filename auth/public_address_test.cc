/*
 * Checks the address rules through two tables and a set of hand-built socket addresses. The first
 * table fixes how number spellings are parsed, comparing the result in dotted text. The second
 * sends each host through `parse_host_address`, `is_public_address` and
 * `host_spells_non_public_address`, so the parser, the range check and the spelling check must
 * agree on the same row. The last test covers the overload for socket addresses, filling IPv6 ones
 * from parsed hosts.
 */
#include "auth/public_address.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace varmello::auth {
namespace {

// The last part's limit depends on how many bytes the parts before it leave. In "10.1.65535" two
// bytes remain, so 65535 (0xffff) becomes 255.255, while "1.2.65536" is one too large. After a
// single part three bytes remain: 16777215 fits and 16777216 does not.
TEST(PublicAddress, NumericSpellingsAreReadAsTheResolverReadsThem) {
  // What glibc's inet_aton and getaddrinfo make of each text; none: a name, not an address.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7f000001", "127.0.0.1"},
      {"0X7F.1", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"017777777777", "127.255.255.255"},
      {"10.1.65535", "10.1.255.255"},
      {"1.16777215", "1.255.255.255"},
      {"1.0xff.0377.1", "1.255.255.1"},
      {"4294967295", "255.255.255.255"},
      {"0", "0.0.0.0"},
      {"4294967296", std::nullopt},
      {"0x100000000", std::nullopt},
      {"256.1", std::nullopt},
      {"1.16777216", std::nullopt},
      {"1.2.65536", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"08.1", std::nullopt},
      {"0x", std::nullopt},
      {"0x.1", std::nullopt},
      {"00x1", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"", std::nullopt},
      {"example.com", std::nullopt},
      {"1e1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_ipv4_as_resolver(text);
    // A mismatch ends the whole test here, so `*expected` below is read only when it holds a
    // value.
    ASSERT_EQ(parsed.has_value(), expected.has_value());
    if (parsed) {
      EXPECT_EQ(address_text(*parsed), *expected);
    }
  }
}

TEST(PublicAddress, HostSpellingsAndRanges) {
  // For a name, which is no address, `is_public` means only that its spelling does not rule it
  // out.
  struct Case {
    std::string_view host;
    bool is_address;
    bool is_public;
  };
  const Case cases[] = {
      // IPv4 spellings of loopback.
      {"127.0.0.1", true, false},
      {"127.1", true, false},
      {"2130706433", true, false},
      {"0x7f000001", true, false},
      {"0177.0.0.1", true, false},
      {"127.0.0.1.", true, false},
      {"127.255.255.254", true, false},
      // IPv4 ranges.
      {"0.0.0.0", true, false},
      {"0.1.2.3", true, false},
      {"10.0.0.1", true, false},
      {"100.64.0.1", true, false},
      {"100.127.255.255", true, false},
      {"100.63.255.255", true, true},
      {"100.128.0.0", true, true},
      {"169.254.169.254", true, false},
      {"172.16.0.1", true, false},
      {"172.31.255.255", true, false},
      {"172.15.255.255", true, true},
      {"172.32.0.0", true, true},
      {"192.0.0.8", true, false},
      {"192.168.1.1", true, false},
      {"198.18.0.1", true, false},
      {"198.19.255.255", true, false},
      {"198.20.0.0", true, true},
      {"224.0.0.1", true, false},
      {"239.255.255.250", true, false},
      {"240.0.0.1", true, false},
      {"255.255.255.255", true, false},
      {"8.8.8.8", true, true},
      {"1.1.1.1", true, true},
      {"203.0.113.7", true, true},
      {"198.51.100.20", true, true},
      // IPv6.
      {"[::]", true, false},
      {"::1", true, false},
      {"[::1]", true, false},
      {"::ffff:127.0.0.1", true, false},
      {"[::ffff:127.0.0.1]", true, false},
      {"[::ffff:7f00:1]", true, false},
      {"::ffff:10.0.0.1", true, false},
      {"::ffff:8.8.8.8", true, true},
      {"::127.0.0.1", true, false},
      {"::8.8.8.8", true, false},
      {"64:ff9b::127.0.0.1", true, false},
      {"64:ff9b::a9fe:a9fe", true, false},
      {"64:ff9b::8.8.8.8", true, true},
      {"64:ff9b:1::1", true, false},
      {"100::1", true, false},
      {"2001::1", true, false},
      {"2001:1ff::1", true, false},
      {"2001:200::1", true, true},
      {"2002:7f00:1::", true, false},
      {"2002:c0a8:101::1", true, false},
      {"2002:808:808::1", true, true},
      {"fc00::1", true, false},
      {"fd12:3456::1", true, false},
      {"fe80::1", true, false},
      {"[fe80::1%25eth0]", true, false},
      {"fe80::1%eth0", true, false},
      {"febf::1", true, false},
      {"fec0::1", true, false},
      {"ff02::1", true, false},
      {"2606:4700::1111", true, true},
      {"2001:db8::7", true, true},
      // Names.
      {"example.com", false, true},
      {"localhost", false, false},
      {"LocalHost.", false, false},
      {"app.localhost", false, false},
      {"printer.local", false, false},
      {"nas.lan", false, false},
      {"db.internal", false, false},
      {"", false, false},
      {"127.0.0.1.example.com", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto address = parse_host_address(c.host);
    EXPECT_EQ(address.has_value(), c.is_address);
    if (address) {
      EXPECT_EQ(is_public_address(*address), c.is_public);
    }
    // Runs for names too, where the range check above is skipped, so the suffix rules and the
    // empty host are tested only here.
    EXPECT_EQ(host_spells_non_public_address(c.host), !c.is_public);
  }
}

TEST(PublicAddress, SocketAddressesAreJudgedByFamily) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  // `s_addr` is held in network byte order; without `htonl` a little-endian machine would store
  // 1.0.0.127.
  v4.sin_addr.s_addr = htonl(0x7f000001);
  EXPECT_FALSE(is_public_address(reinterpret_cast<const sockaddr*>(&v4)));
  v4.sin_addr.s_addr = htonl(0x08080808);
  EXPECT_TRUE(is_public_address(reinterpret_cast<const sockaddr*>(&v4)));

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  auto mapped = parse_host_address("::ffff:127.0.0.1");
  ASSERT_TRUE(mapped);
  // Both sides are 16 bytes with the most significant first, so the address is copied without any
  // reordering.
  std::memcpy(&v6.sin6_addr, mapped->bytes.data(), 16);
  EXPECT_FALSE(is_public_address(reinterpret_cast<const sockaddr*>(&v6)));
  auto outside = parse_host_address("2606:4700::1111");
  ASSERT_TRUE(outside);
  std::memcpy(&v6.sin6_addr, outside->bytes.data(), 16);
  EXPECT_TRUE(is_public_address(reinterpret_cast<const sockaddr*>(&v6)));

  // The family decides alone here: a local socket has no IP address to judge and must not pass as
  // public. A null pointer gets the same answer.
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  EXPECT_FALSE(is_public_address(reinterpret_cast<const sockaddr*>(&local)));
  EXPECT_FALSE(is_public_address(static_cast<const sockaddr*>(nullptr)));
}

}  // namespace
}  // namespace varmello::auth
