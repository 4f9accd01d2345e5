/*
 * Drives share links through their life against a real vault: making, listing, resolving and
 * revoking. Resolving both checks a link and counts the download, so the tests call it repeatedly
 * and watch when it stops granting. Time comes from the fixture's clock, which the tests move by
 * hand, so expiry is checked to the millisecond. Stored counts are read back with SQL where the
 * returned record alone would not prove them.
 */
#include "vault/shares/share_links.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "vault/catalog/catalog_test_support.h"
#include "vault/deployment.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class ShareLinksTest : public testing::VaultTest {
 protected:
  static ShareLinkDto create(VaultManager& vault, CreateShareLinkReq request) {
    // A failed creation is recorded, yet the caller still gets a default link: a function that
    // returns a value cannot use the ASSERT forms.
    auto created = create_share_link(vault, std::move(request));
    EXPECT_TRUE(created) << created.error();
    return created.value_or(ShareLinkDto{});
  }
  static bool resolves(VaultManager& vault, const std::string& slug) {
    // The outer result is a failure of the call, the inner optional a refusal. Each true answer
    // has used up one download.
    return resolve_and_increment_share_slug(vault, slug).value().has_value();
  }
};

TEST_F(ShareLinksTest, SlugsUseTheAlphabetAndDiffer) {
  std::set<std::string> seen;
  for (int k = 0; k < 200; ++k) {
    const std::string slug = generate_slug();
    ASSERT_EQ(slug.size(), 8u);
    for (char c : slug) EXPECT_NE(kSlugAlphabet.find(c), std::string_view::npos) << slug;
    seen.insert(slug);
  }
  // A set drops duplicates, so 200 entries mean that no slug came twice.
  EXPECT_EQ(seen.size(), 200u);
}

TEST_F(ShareLinksTest, CreateFillsNameUrlAndExpiry) {
  auto vault = open_vault();
  auto link = create(vault, {.target_uri = "  local:///home/u/report.pdf ", .expires_in_hours = 1});
  // The && keeps substr(4) from running on an id without the prefix; on an id shorter than four
  // characters it would throw.
  EXPECT_TRUE(link.id.starts_with("shr_") &&
              testing::has_shape(link.id.substr(4), std::string(32, 'h')))
      << link.id;
  EXPECT_EQ(link.target_uri, "local:///home/u/report.pdf");
  EXPECT_EQ(link.target_name, "report.pdf");
  EXPECT_EQ(link.permission, "download");
  EXPECT_EQ(link.public_url, std::string(kSharePublicBase) + link.slug);
  // One hour is 3,600,000 ms, counted from the clock's start time.
  EXPECT_EQ(link.expires_at_ms, testing::kStartMs + 3'600'000);
  // So many hours do not fit in 64 bits once turned into milliseconds; the expiry must stop at the
  // maximum and not wrap round to an early time.
  auto forever = create(vault, {.target_uri = "/x", .expires_in_hours = UINT64_MAX / 2});
  EXPECT_EQ(forever.expires_at_ms, UINT64_MAX);
  EXPECT_EQ(create_share_link(vault, {.target_uri = "   "}).error().message(),
            "Target URI cannot be empty");
  // The refused blank target left no row, so only the two good links are listed.
  EXPECT_EQ(list_share_links(vault).value().size(), 2u);
}

TEST_F(ShareLinksTest, ResolveCountsAndRefusesRevokedExpiredAndExhausted) {
  auto vault = open_vault();
  // With a cap of 2 the count goes 0, 1, 2 and the third call is refused.
  auto capped = create(vault, {.target_uri = "/a", .max_downloads = 2});
  EXPECT_TRUE(resolves(vault, capped.slug));
  EXPECT_TRUE(resolves(vault, capped.slug));
  EXPECT_FALSE(resolves(vault, capped.slug));
  // Seven of the eight characters must not match: a slug is looked up whole.
  EXPECT_FALSE(resolves(vault, capped.slug.substr(0, 7)));

  auto expiring = create(vault, {.target_uri = "/b", .expires_in_hours = 1});
  clock().advance(std::chrono::milliseconds(3'600'000));
  EXPECT_TRUE(resolves(vault, expiring.slug));  // live at the very millisecond of expiry
  clock().advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(resolves(vault, expiring.slug));

  auto revoked = create(vault, {.target_uri = "/c"});
  EXPECT_TRUE(revoke_share_link(vault, revoked.id).value());
  // Revoking again still answers true; an unknown id answers false, not an error.
  EXPECT_TRUE(revoke_share_link(vault, revoked.id).value());
  EXPECT_FALSE(revoke_share_link(vault, "shr_none").value());
  EXPECT_FALSE(resolves(vault, revoked.slug));
  // A refused resolution must not be counted.
  EXPECT_EQ(
      query_int(vault, "SELECT download_count FROM share_links WHERE id='" + revoked.id + "'"), 0);
}

// Caps from 2^63 up are kept as negative numbers in the table; they still mean "that many".
TEST_F(ShareLinksTest, HugeCapsStillAllowDownloads) {
  auto vault = open_vault();
  // As signed 64-bit numbers these caps are the lowest value and -1, so a plain signed "count <
  // cap" would refuse the very first download.
  for (const std::uint64_t cap : {std::uint64_t{1} << 63, UINT64_MAX}) {
    auto link = create(vault, {.target_uri = "/a", .max_downloads = cap});
    auto first = resolve_and_increment_share_slug(vault, link.slug).value();
    ASSERT_TRUE(first.has_value()) << cap;
    EXPECT_EQ(first->download_count, 1u);
    EXPECT_EQ(first->max_downloads, cap);
    EXPECT_TRUE(resolves(vault, link.slug)) << cap;
  }
}

// Threads racing for the last downloads of one link: exactly the cap gets through.
TEST_F(ShareLinksTest, RacingResolutionsNeverPassTheCap) {
  auto vault = open_vault();
  auto link = create(vault, {.target_uri = "/a", .max_downloads = 7});
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 32; ++k) {
    // The captured link and counter outlive the threads, which are joined below. Each thread works
    // on its own clone of the manager.
    threads.emplace_back([&] {
      VaultManager copy = vault.clone();
      // A failed call becomes an empty optional, so it counts as not granted and does not throw
      // inside the thread.
      if (resolve_and_increment_share_slug(copy, link.slug).value_or(std::nullopt)) ++granted;
    });
  }
  for (auto& thread : threads) thread.join();
  // Of 32 attempts 7 are granted; the stored count must agree, or a download was granted without
  // being counted.
  EXPECT_EQ(granted.load(), 7);
  EXPECT_EQ(query_int(vault, "SELECT download_count FROM share_links"), 7);
}

// Links made within one millisecond keep the order they were made in, newest first.
TEST_F(ShareLinksTest, LinksOfOneMillisecondListNewestMadeFirst) {
  auto vault = open_vault();
  // The callback hands back each new id, so the expected order comes from the order of making, not
  // from times that are equal.
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return create(vault, {.target_uri = "/shared/" + std::to_string(k)}).id;
  });
  EXPECT_EQ(testing::ids_of(list_share_links(vault).value()), testing::newest_made_first(made));
}

}  // namespace
}  // namespace varmello::vault
