// The slow-down of addresses that keep opening share links that lead nowhere: the visitor key,
// and the public page through the route table's router with requests from set addresses and a
// test clock.

#include "daemon/shares/share_misses.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/shares/share_page.h"
#include "vault/shares/share_links.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(ShareVisitorKeyTest, CountsAHostWithoutItsPortAndAnIpv6HostByItsNetwork) {
  const std::pair<std::string, std::string> cases[] = {
      {"192.0.2.7:5000", "192.0.2.7"},
      {"192.0.2.7", "192.0.2.7"},
      {"[::1]:8080", "::/64"},
      {"[2001:db8:1:2:aaaa:bbbb:cccc:dddd]:443", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2::ffff]:1", "2001:db8:1:2::/64"},
      {"[2001:db8:1:3::1]:1", "2001:db8:1:3::/64"},
      {"[::ffff:192.0.2.7]:5000", "192.0.2.7"},
      {"", ""},
  };
  for (const auto& [remote, key] : cases) {
    SCOPED_TRACE(remote);
    EXPECT_EQ(share_visitor_key(remote), key);
  }
}

// Addresses flooding in one after another take bounded memory: the one that missed longest ago
// is forgotten first, so it is served again.
TEST(ShareMissesTest, AtMostTheCapOfAddressesIsKept) {
  base::ManualClock clock(1'700'000'000'000);
  base::ScopedClockOverride use_clock(clock);
  ShareMisses misses;
  for (int i = 0; i < kShareMissesPerWindow; ++i) misses.record_miss("198.51.100.1:1");
  EXPECT_EQ(misses.wait_left("198.51.100.1:2"), kShareFirstMissWait);
  for (std::size_t n = 0; n < kShareTrackedAddresses; ++n) {
    misses.record_miss("10." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1:9");
  }
  EXPECT_EQ(misses.wait_left("198.51.100.1:2"), 0ms);
}

class SharePageMissesTest : public ::testing::Test {
 protected:
  SharePageMissesTest() {
    auto router = build_router(service_route_table(), api_.state(),
                               RouterSettings{.api_token = std::string(testing::kRouteTestToken)});
    if (!router) throw std::runtime_error(router.error().to_string());
    router_.emplace(std::move(*router));
  }

  // A link to a new file, with a download cap when `max_downloads` is not 0.
  std::string live_slug(std::uint64_t max_downloads = 0) {
    const fs::path path = files_.path() / ("f" + std::to_string(++files_made_) + ".txt");
    EXPECT_TRUE(base::write_file(path, "shared text"));
    auto link =
        api_.post("/api/shares", {{"target_uri", path.string()}, {"max_downloads", max_downloads}});
    EXPECT_EQ(link.status, 200u) << link.body;
    return testing::json_of(link)["slug"].get<std::string>();
  }

  // A visitor without the token at `remote` opens "/s/{slug}" and the query.
  http::Response visit(const std::string& remote, const std::string& slug,
                       const std::string& query = "") {
    http::Request request(http::Method::get, "/s/" + slug + query);
    request.set_remote_address(remote);
    boost::asio::io_context context;
    auto answer = boost::asio::co_spawn(context, router_->handle(request), boost::asio::use_future);
    context.run();
    return answer.get();
  }

  void expect_slowed_down(const http::Response& answer, std::chrono::seconds wait) {
    EXPECT_EQ(answer.status, 429u);
    EXPECT_EQ(answer.body, share_misses_page(wait, "en"));
    EXPECT_EQ(answer.header("retry-after"), std::to_string(wait.count()));
    EXPECT_EQ(answer.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer.header("content-security-policy"), kShareContentSecurityPolicy);
  }

  std::uint64_t download_count(const std::string& slug) {
    for (const auto& link : testing::json_of(api_.get("/api/shares"))) {
      if (link["slug"] == slug) return link["download_count"];
    }
    return 0;
  }

  base::ManualClock clock_{base::unix_ms()};
  base::ScopedClockOverride use_clock_{clock_};
  base::testing::TempDir config_;
  base::testing::TempDir files_;
  testing::RouteHarness api_{config_.path()};
  std::optional<http::Router> router_;
  int files_made_ = 0;
};

TEST_F(SharePageMissesTest, AnAddressThatKeepsMissingWaitsForEveryLinkOthersDoNot) {
  const std::string live = live_slug();
  const std::string guesser = "192.0.2.7:40001";
  // Hits do not count and clear nothing: misses around one still add up.
  for (int i = 0; i < kShareMissesPerWindow; ++i) {
    SCOPED_TRACE(i);
    if (i == kShareMissesPerWindow / 2) {
      EXPECT_EQ(visit(guesser, live).status, 200u);
    }
    auto miss = visit(guesser, "zzzzzzz" + std::to_string(i % 10));
    EXPECT_EQ(miss.status, 404u);
    EXPECT_EQ(miss.body, share_gone_page(ShareGone::link, "en"));
  }
  expect_slowed_down(visit(guesser, "zzzzzzzz"), 60s);
  // Every request of the address waits, a live link's too, before anything is looked at: its
  // download is not counted, and a refused query is not even read.
  const std::uint64_t downloads = download_count(live);
  expect_slowed_down(visit(guesser, live), 60s);
  expect_slowed_down(visit("192.0.2.7:40002", live, "?inline=1"), 60s);
  EXPECT_EQ(download_count(live), downloads);

  // Another address is served, and its misses are still plain misses.
  EXPECT_EQ(visit("192.0.2.8:40001", live).status, 200u);
  EXPECT_EQ(visit("192.0.2.8:40001", "zzzzzzzz").body, share_gone_page(ShareGone::link, "en"));

  clock_.advance(59s);
  expect_slowed_down(visit(guesser, live), 1s);
  clock_.advance(1s);
  EXPECT_EQ(visit(guesser, live).status, 200u) << "the wait has passed";

  // The next lock-out lasts twice as long.
  for (int i = 0; i < kShareMissesPerWindow; ++i) EXPECT_EQ(visit(guesser, "yyyy").status, 404u);
  expect_slowed_down(visit(guesser, live), 120s);
}

// Every answer of no live link is a miss: an unknown slug, a revoked link, an expired one and
// one whose downloads are used up look the same to the visitor and count the same.
TEST_F(SharePageMissesTest, EveryKindOfDeadLinkCountsAsAMiss) {
  const std::uint64_t now = clock_.now_ms();
  clock_.set_ms(now - std::chrono::milliseconds(2h).count());
  auto expiring = api_.post("/api/shares", {{"target_uri", "/tmp/x.txt"}, {"expires_in_hours", 1}});
  clock_.set_ms(now);
  auto revoked = testing::json_of(api_.post("/api/shares", {{"target_uri", "/tmp/x.txt"}}));
  ASSERT_EQ(api_.del("/api/shares/" + revoked["id"].get<std::string>()).status, 200u);
  const std::string used_up = live_slug(2);
  ASSERT_EQ(visit("203.0.113.99:1", used_up).status, 200u);
  ASSERT_EQ(visit("203.0.113.99:1", used_up).status, 200u);

  const std::pair<std::string, std::string> cases[] = {
      {"unknown", "nosuchsl"},
      {"revoked", revoked["slug"].get<std::string>()},
      {"expired", testing::json_of(expiring)["slug"].get<std::string>()},
      {"used up", used_up},
  };
  const std::string live = live_slug();
  int host = 1;
  for (const auto& [kind, slug] : cases) {
    SCOPED_TRACE(kind);
    const std::string visitor = "203.0.113." + std::to_string(host++) + ":5000";
    for (int i = 0; i < kShareMissesPerWindow; ++i) {
      EXPECT_EQ(visit(visitor, slug).body, share_gone_page(ShareGone::link, "en")) << i;
    }
    expect_slowed_down(visit(visitor, live), 60s);
  }
}

}  // namespace
}  // namespace varmello::daemon
