#include "net/mdns_cache_internal.h"

#include <gtest/gtest.h>

#include "net/node_id.h"

namespace varmello::net::detail {
namespace {

using namespace std::chrono_literals;
using Clock = MdnsCache::Clock;

constexpr std::chrono::seconds kWireMaxTtl{0xFFFFFFFFu};

std::vector<SocketAddress> addresses(std::uint16_t port) {
  return {SocketAddress::ipv4({192, 0, 2, 7}, port)};
}

TEST(MdnsCache, KeepsRefreshesAndForgetsRecords) {
  MdnsCache cache;
  auto now = Clock::now();
  NodeId a = SecretKey::generate().public_key();
  cache.put(a, addresses(1), 120s, now);
  EXPECT_EQ(cache.find(a, now + 119s), addresses(1));
  cache.put(a, addresses(2), 120s, now + 100s);  // a fresh announcement replaces the old one
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(a, now + 219s), addresses(2));
  EXPECT_FALSE(cache.find(a, now + 221s).has_value());
  EXPECT_EQ(cache.size(), 0u);

  cache.put(a, addresses(3), 120s, now);
  cache.erase(a);  // a goodbye
  EXPECT_FALSE(cache.find(a, now).has_value());
}

TEST(MdnsCache, CapsTheTtlAnAnswerNames) {
  MdnsCache cache;
  auto now = Clock::now();
  NodeId a = SecretKey::generate().public_key();
  cache.put(a, addresses(1), kWireMaxTtl, now);
  EXPECT_TRUE(cache.find(a, now + MdnsCache::kMaxTtl - 1s).has_value());
  EXPECT_FALSE(cache.find(a, now + MdnsCache::kMaxTtl + 1s).has_value());
}

TEST(MdnsCache, DropsExpiredRecordsAsNewOnesArrive) {
  MdnsCache cache;
  auto now = Clock::now();
  for (int i = 0; i < 100; ++i) {
    cache.put(SecretKey::generate().public_key(), addresses(1), 10s, now);
  }
  NodeId late = SecretKey::generate().public_key();
  cache.put(late, addresses(2), 120s, now + 11s);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(late, now + 11s), addresses(2));
}

// A hostile host announcing ever new ids with the longest TTL: the cache stays bounded, the
// latest records and those a lookup waits for stay, the ones heard longest ago go first.
TEST(MdnsCache, StaysBoundedUnderAFloodOfNodeIds) {
  MdnsCache cache;
  auto now = Clock::now();
  NodeId wanted = SecretKey::generate().public_key();
  NodeId oldest = SecretKey::generate().public_key();
  cache.want(wanted);
  cache.put(wanted, addresses(1), 120s, now);
  cache.put(oldest, addresses(2), 120s, now);
  NodeId last = SecretKey::generate().public_key();
  for (std::size_t i = 0; i < 4 * MdnsCache::kMaxEntries; ++i) {
    last = SecretKey::generate().public_key();
    cache.put(last, addresses(3), kWireMaxTtl, now);
    ASSERT_LE(cache.size(), MdnsCache::kMaxEntries);
  }
  EXPECT_EQ(cache.find(wanted, now + 1s), addresses(1));
  EXPECT_FALSE(cache.find(oldest, now + 1s).has_value());
  EXPECT_EQ(cache.find(last, now + 1s), addresses(3));

  // Once no lookup waits for it, it is evicted like any other.
  cache.unwant(wanted);
  for (std::size_t i = 0; i < MdnsCache::kMaxEntries; ++i) {
    cache.put(SecretKey::generate().public_key(), addresses(3), 120s, now);
  }
  EXPECT_FALSE(cache.find(wanted, now + 1s).has_value());
}

}  // namespace
}  // namespace varmello::net::detail
