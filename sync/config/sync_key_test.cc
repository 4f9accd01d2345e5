/*
 * Checks the sync key from typed text to handshake proof, using fixed expectations where the
 * result is known and properties where it is random. Generated keys are sent back through
 * normalisation and formatting, which ties the three functions together. The derivation and proof
 * tests compare results with each other or with a separately built HMAC, so no literal digests are
 * stored here.
 */
#include "sync/config/sync_key.h"

#include <gtest/gtest.h>

#include <set>

#include "crypto/hmac.h"

namespace varmello::sync {
namespace {

// A separate copy of the alphabet, so that a change to the generator's own list shows up as a
// failure.
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// The cases pass data() of this view as a C string, which works because it spans a whole literal
// with its terminating null.
constexpr std::string_view kTooShort =
    "Sync key is too short (expected at least 16 characters, e.g. VL-XXXX-XXXX-XXXX-XXXX-XXXX)";

TEST(NormalizeKeyTest, ReadsEveryTypedFormOrGivesTheMessage) {
  struct Case {
    std::string input;
    std::string expected;  // the canonical key, or the error message
  };
  // Inputs that break two rules at once fix the order of the checks: length, then prefix, then
  // characters. The accented letters take two bytes each, which are kept and then refused as not
  // ASCII.
  const Case cases[] = {
      {"VL-ABCD-EFGH-JKLM-NPQR-STUV", "VLABCDEFGHJKLMNPQRSTUV"},
      {"vl-abcd-efgh-jklm-npqr-stuv", "VLABCDEFGHJKLMNPQRSTUV"},
      {"VL_ABCD_EFGH_JKLM_NPQR_STUV", "VLABCDEFGHJKLMNPQRSTUV"},
      {"VL ABCD EFGH JKLM NPQR STUV\n", "VLABCDEFGHJKLMNPQRSTUV"},
      {"  VL-ABCD\u00a0EFGH\u3000JKLM-NPQR-STUV  ", "VLABCDEFGHJKLMNPQRSTUV"},
      {"VLIO01-abcd-efgh-ij", "VLIO01ABCDEFGHIJ"},                // hand-typed I, O, 0, 1 accepted
      {"VL-ABCD-EFGH-JKLM-N", kTooShort.data()},                  // 15 symbols
      {"VL-ABCD-EFGH-JKLM-NP", "VLABCDEFGHJKLMNP"},               // 16 pass the length test
      {"XX-ABC", kTooShort.data()},                               // short wins over the prefix
      {"XL-ABCD-EFGH-JKLM-N*", "Sync key must start with 'VL'"},  // prefix wins over characters
      {"VL-ABCD-EFGH-JKLM-N*", "Sync key contains invalid characters"},
      {"VL\u00c1BCD-EFGH-JKLM-NPQR", "Sync key contains invalid characters"},  // accented
      {"vl\u00e1bcd-efgh-jklm-npqr", "Sync key contains invalid characters"},
      {"", kTooShort.data()},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    auto result = normalize_key(input);
    // A wrong outcome of either kind fails too, as a key never equals a message.
    if (result) {
      EXPECT_EQ(*result, expected);
    } else {
      EXPECT_EQ(result.error().message(), expected);
    }
  }
}

TEST(FormatKeyTest, GroupsByFourAfterThePrefix) {
  // "V" is not the full prefix, so it is treated as a symbol and grouped after a new "VL".
  const std::pair<std::string, std::string> cases[] = {
      {"VLABCDEFGHJKLMNPQRSTUV", "VL-ABCD-EFGH-JKLM-NPQR-STUV"},
      {"VLABCDEFGHJKLMNPQRSTUVW", "VL-ABCD-EFGH-JKLM-NPQR-STUV-W"},  // 21 symbols
      {"VL", "VL"},
      {"V", "VL-V"},
      {"ABCDE", "VL-ABCD-E"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(format_key(input), expected);
  }
}

TEST(GenerateSyncKeyTest, MakesDisplayKeysOfTheAlphabetThatNormaliseBack) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string key = generate_sync_key();
    // "VL" plus five groups of a dash and four symbols: 2 + 5 * 5 = 27.
    ASSERT_EQ(key.size(), 27u);
    ASSERT_TRUE(key.starts_with("VL-"));
    for (std::size_t position = 3; position < key.size(); ++position) {
      char c = key[position];
      // The dashes after the first stand at 7, 12, 17 and 22, each leaving 2 when divided by 5.
      if (position % 5 == 2) {
        ASSERT_EQ(c, '-') << key;
      } else {
        ASSERT_NE(kAlphabet.find(c), std::string_view::npos) << key;
      }
    }
    auto canonical = normalize_key(key);
    ASSERT_TRUE(canonical) << canonical.error();
    EXPECT_EQ(canonical->size(), 22u);
    EXPECT_EQ(format_key(*canonical), key);
    seen.insert(key);
  }
  // With 100 random bits per key, a repeat within 200 draws points to a broken generator, not to
  // chance.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(DerivedKeysTest, DependOnlyOnTheCanonicalKey) {
  std::string a = *normalize_key("VL-ABCD-EFGH-JKLM-NPQR-STUV");
  // The same key as above with mixed separators, lower case and uneven groups.
  std::string b = *normalize_key("vlabcd_efgh-jklmnpqr stuv");
  // Differs from the first key in its last symbol only.
  std::string other = *normalize_key("VL-ABCD-EFGH-JKLM-NPQR-STUW");
  EXPECT_EQ(derive_room_auth_key(a), derive_room_auth_key(b));
  EXPECT_EQ(host_node_id(a), host_node_id(b));
  EXPECT_NE(derive_room_auth_key(a), derive_room_auth_key(other));
  EXPECT_NE(host_node_id(a), host_node_id(other));
  // The two derivations use different domains.
  EXPECT_NE(derive_room_auth_key(a), derive_host_secret_key(a).seed());
  EXPECT_EQ(host_node_id(a), derive_host_secret_key(a).public_key().to_string());
  EXPECT_TRUE(net::NodeId::parse(host_node_id(a)));
}

TEST(HelloMacTest, IsTheHmacOfTheSeparatedFields) {
  RoomAuthKey room = derive_room_auth_key("VLABCDEFGHJKLMNPQRSTUV");
  std::array<std::uint8_t, 16> nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  HelloMac mac = compute_hello_mac(room, "hello", "node-a", "node-b", nonce);

  std::string message = "hello|node-a|node-b|";
  // The length is passed explicitly because the nonce is raw bytes, not terminated text.
  message.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  EXPECT_EQ(mac, crypto::hmac_sha256(room, crypto::byte_view(message)));

  EXPECT_TRUE(hello_mac_matches(room, "hello", "node-a", "node-b", nonce, mac));
  // Swapping the two ids must change the proof, or one side's proof would also serve for the other
  // direction.
  EXPECT_NE(compute_hello_mac(room, "hello", "node-b", "node-a", nonce), mac);
  EXPECT_NE(compute_hello_mac(room, "hellx", "node-a", "node-b", nonce), mac);
  RoomAuthKey other = derive_room_auth_key("VLABCDEFGHJKLMNPQRSTUW");
  EXPECT_FALSE(hello_mac_matches(other, "hello", "node-a", "node-b", nonce, mac));
  // The first 31 bytes are correct, so this fails on length alone.
  EXPECT_FALSE(hello_mac_matches(room, "hello", "node-a", "node-b", nonce,
                                 crypto::ByteView(mac.data(), 31)));
}

}  // namespace
}  // namespace varmello::sync
