#include "net/node_id.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "base/encoding.h"

namespace varmello::net {
namespace {

// RFC 8032 test 1: a known seed and its public key.
constexpr std::string_view kSeedHex =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view kPublicHex =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

SecretKey known_key() {
  auto bytes = base::hex_decode(kSeedHex).value();
  return SecretKey::from_bytes(bytes).value();
}

TEST(NodeId, TextFormIsLowerHexOfThePublicKey) {
  NodeId id = known_key().public_key();
  EXPECT_EQ(id.to_string(), kPublicHex);
  EXPECT_EQ(id.short_text(8), "d75a9801");
  EXPECT_EQ(NodeId::parse(kPublicHex).value(), id);
}

TEST(NodeId, ParsesBase32InEitherCase) {
  NodeId id = known_key().public_key();
  std::string base32 = id.to_base32();
  EXPECT_EQ(base32.size(), 52u);
  EXPECT_EQ(NodeId::parse(base32).value(), id);
  EXPECT_EQ(NodeId::parse(upper(base32)).value(), id);
}

TEST(NodeId, RoundTripsRandomKeys) {
  for (int i = 0; i < 50; ++i) {
    NodeId id = SecretKey::generate().public_key();
    EXPECT_EQ(NodeId::parse(id.to_string()).value(), id);
    EXPECT_EQ(NodeId::parse(id.to_base32()).value(), id);
    EXPECT_EQ(NodeId::from_bytes(id.bytes()).value(), id);
  }
}

TEST(NodeId, RefusesInvalidTexts) {
  NodeId id = known_key().public_key();
  std::string base32 = id.to_base32();
  std::string bad_tail = base32;
  bad_tail.back() = base32.back() == 'a' ? 'b' : 'a';  // non-zero unused bits or another key
  const std::string cases[] = {
      "",
      "abc",
      upper(std::string(kPublicHex)),               // upper-case hex is not the text form
      std::string(kPublicHex).substr(1),            // 63 digits
      std::string(kPublicHex) + "0",                // 65 digits
      " " + std::string(kPublicHex),                // callers trim, the parser does not
      std::string(kPublicHex.substr(0, 63)) + "g",  // not a hex digit
      base32.substr(0, 51) + "1",                   // not in the base32 alphabet
      base32.substr(0, 51) + "=",
      // 32 bytes that are not a valid public key (small order, not on the curve).
      "0100000000000000000000000000000000000000000000000000000000000000",
      "0200000000000000000000000000000000000000000000000000000000000000",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto parsed = NodeId::parse(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind(), base::ErrorKind::invalid_input);
  }
  // Changing the last base32 character either sets the unused bits or names another key.
  auto changed = NodeId::parse(bad_tail);
  EXPECT_TRUE(!changed || *changed != id);
}

TEST(NodeId, FromBytesChecksLengthAndPoint) {
  std::array<uint8_t, 31> short_key{};
  EXPECT_FALSE(NodeId::from_bytes(short_key).has_value());
  std::array<uint8_t, 32> identity{1};
  EXPECT_FALSE(NodeId::from_bytes(identity).has_value());
}

TEST(SecretKey, FromBytesNeedsExactly32Bytes) {
  std::array<uint8_t, 33> long_seed{};
  EXPECT_FALSE(SecretKey::from_bytes(long_seed).has_value());
  SecretKey key = SecretKey::generate();
  SecretKey copy = key.clone();
  EXPECT_EQ(copy.public_key(), key.public_key());
  SecretKey moved = std::move(copy);
  EXPECT_EQ(moved.public_key(), key.public_key());
}

}  // namespace
}  // namespace varmello::net
