/*
 * Checks the tags, the digit grouping and the share hints through the public functions alone. Tags
 * are made for a chosen bucket and then checked at a chosen millisecond time, so the tests cover
 * both sides of the minute window without a real clock. The refusal cases mostly change one input
 * of a matching call, which ties each failure to that input.
 */
#include "sync/lan/identity_tags.h"

#include <gtest/gtest.h>

#include <set>

namespace varmello::sync {
namespace {

constexpr std::string_view kNodeA =
    "1111111111111111111111111111111111111111111111111111111111111111";
constexpr std::string_view kNodeB =
    "2222222222222222222222222222222222222222222222222222222222222222";
// Shaped like a real sync-key hash. It also serves as the account secret, so in those comparisons
// only the label tells the two kinds apart.
const std::string kSecret = sha256_hex("the sync key");

TEST(IdentityTags, Sha256HexIsLowerCaseHexOfTheBytes) {
  // Published SHA-256 results pin the byte order and the letter case, which a mere length check
  // would miss.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(IdentityTags, NoSecretOrNoNodeGivesNoTag) {
  EXPECT_EQ(lan_discovery_sync_tag("", kNodeA, 5), "");
  EXPECT_EQ(lan_discovery_sync_tag("  \t ", kNodeA, 5), "");
  EXPECT_EQ(lan_discovery_account_tag("", kNodeA, 5), "");
  EXPECT_EQ(lan_discovery_sync_tag(kSecret, "", 5), "");
  std::string tag = lan_discovery_sync_tag(kSecret, kNodeA, 5);
  EXPECT_EQ(tag.size(), 64u);
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A secret with a leading space is hashed with the space: another tag.
  EXPECT_NE(lan_discovery_sync_tag(" " + kSecret, kNodeA, 5), tag);
}

TEST(IdentityTags, ATagIsBoundToItsNodeItsKindAndItsSecret) {
  // Falls in bucket 28,333,333, since 1,700,000,000,000 / 60,000 is rounded down.
  std::uint64_t now = 1'700'000'000'000;
  std::string tag = lan_discovery_sync_tag(kSecret, kNodeA, minute_bucket(now));
  EXPECT_TRUE(tag_matches(TagKind::sync_key, tag, kSecret, kNodeA, now));
  // Repeated by another node, under another secret, or as the other kind, it proves nothing.
  EXPECT_FALSE(tag_matches(TagKind::sync_key, tag, kSecret, kNodeB, now));
  EXPECT_FALSE(tag_matches(TagKind::sync_key, tag, sha256_hex("another key"), kNodeA, now));
  EXPECT_FALSE(tag_matches(TagKind::account, tag, kSecret, kNodeA, now));
  EXPECT_FALSE(tag_matches(TagKind::sync_key, "", kSecret, kNodeA, now));
  EXPECT_FALSE(tag_matches(TagKind::sync_key, tag, "", kNodeA, now));
  // 63 characters: refused by the length check before any decoding.
  EXPECT_FALSE(tag_matches(TagKind::sync_key, tag.substr(1), kSecret, kNodeA, now));
  EXPECT_NE(lan_discovery_account_tag(kSecret, kNodeA, 7),
            lan_discovery_sync_tag(kSecret, kNodeA, 7));
}

TEST(IdentityTags, ATagMatchesWithinTwoMinuteBucketsOfTheCheckedTime) {
  std::uint64_t bucket = 28'000'000;
  struct Case {
    // Signed to allow negative offsets. Adding one to the unsigned bucket wraps to the right
    // value: 28,000,000 with -3 gives 27,999,997.
    std::int64_t made_at_offset;
    bool matches;
  };
  for (const auto& [offset, matches] : std::initializer_list<Case>{
           {-3, false}, {-2, true}, {-1, true}, {0, true}, {1, true}, {2, true}, {3, false}}) {
    SCOPED_TRACE(offset);
    std::string tag = lan_discovery_account_tag(kSecret, kNodeA, bucket + offset);
    // The checked time is the last millisecond of the bucket. Division must round down for it to
    // stay in 28,000,000; rounding up would shift the window and fail the -2 and 3 cases.
    EXPECT_EQ(tag_matches(TagKind::account, tag, kSecret, kNodeA, bucket * 60'000 + 59'999),
              matches);
  }
  // Near 1970 the window starts at bucket 0.
  EXPECT_TRUE(tag_matches(TagKind::account, lan_discovery_account_tag(kSecret, kNodeA, 0), kSecret,
                          kNodeA, 60'000));
}

TEST(IdentityTags, ShareCodeDigitsNormalise) {
  struct Case {
    std::string_view input;
    std::optional<std::string> expected;
  };
  // Eleven and thirteen digits sit on either side of the required count. Letters, spaces and
  // slashes may stand anywhere, as they are dropped before counting.
  for (const auto& [input, expected] : std::initializer_list<Case>{
           {"123456789012", "1234-5678-9012"},
           {"1234 5678 9012", "1234-5678-9012"},
           {"1234-5678-9012", "1234-5678-9012"},
           {"12a34b5678/9012", "1234-5678-9012"},
           {"12345678901", std::nullopt},
           {"1234567890123", std::nullopt},
           {"", std::nullopt},
           // Digits of other scripts are not ASCII digits.
           {"12345678901\u0663", std::nullopt},
       }) {
    SCOPED_TRACE(input);
    EXPECT_EQ(normalize_share_code_digits(input), expected);
  }
}

// Each new pair of node and code costs a full Argon2id run, three in this test, so extra pairs
// make it noticeably slower.
TEST(IdentityTags, ShareHintsDependOnNodeAndCodeAndAreNotAPlainHash) {
  std::string hint = share_code_discovery_hint(kNodeA, "123456789012");
  EXPECT_EQ(hint.size(), 64u);
  EXPECT_EQ(hint.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The repeat is answered from the cache and must equal the computed hint.
  EXPECT_EQ(share_code_discovery_hint(kNodeA, "123456789012"), hint);
  // Changes the node alone, then the last digit alone. A set drops duplicates, so a size of three
  // means that both inputs reach the hash.
  std::set<std::string> hints{hint, share_code_discovery_hint(kNodeB, "123456789012"),
                              share_code_discovery_hint(kNodeA, "123456789013")};
  EXPECT_EQ(hints.size(), 3u);
  // A fast hash of the same inputs (what a listener could search 10^12 codes with) differs.
  EXPECT_NE(hint, sha256_hex("quendrial.lan.sharehint/" + std::string(kNodeA) + ":123456789012"));
}

}  // namespace
}  // namespace varmello::sync
