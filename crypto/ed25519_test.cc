/*
 * Checks key derivation, signing, verification and public key validation against fixed vectors and
 * one freshly generated key. The vector test runs the whole path from seed to public key to
 * signature and back through verification, while the second test alters one input at a time and
 * expects refusal. The last test feeds raw encodings straight to the key check, without signing
 * anything.
 */
#include "crypto/ed25519.h"

#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"

namespace varmello::crypto {
namespace {

// Undecodable text is recorded as a failure but doesn't stop the test, because gtest's fatal
// ASSERT macros can't be used in a function that returns a value. The check on `bytes` before the
// copy therefore has to stay.
template <std::size_t N>
std::array<uint8_t, N> from_hex(std::string_view text) {
  auto bytes = base::hex_decode(text);
  EXPECT_TRUE(bytes.has_value());
  std::array<uint8_t, N> out{};
  if (bytes && bytes->size() == N) std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// RFC 8032 section 7.1, tests 1 and 2.
TEST(Ed25519, MatchesPublishedVectors) {
  struct Case {
    std::string seed, public_key, message, signature;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const auto& [seed_hex, public_hex, message_hex, signature_hex] : cases) {
    SCOPED_TRACE(public_hex);
    auto seed = from_hex<kEd25519SeedSize>(seed_hex);
    auto message = base::hex_decode(message_hex).value();
    EXPECT_EQ(to_hex(ed25519_public_key(seed)), public_hex);
    auto signature = ed25519_sign(seed, message);
    // Ed25519 signing is deterministic, so the signature can be compared digit for digit.
    EXPECT_EQ(to_hex(signature), signature_hex);
    EXPECT_TRUE(ed25519_verify(ed25519_public_key(seed), message, signature));
  }
}

TEST(Ed25519, RefusesAlteredMessagesAndSignatures) {
  auto seed = ed25519_generate_seed();
  auto public_key = ed25519_public_key(seed);
  std::string message = "hello peer";
  auto signature = ed25519_sign(seed, byte_view(message));
  EXPECT_TRUE(ed25519_verify(public_key, byte_view(message), signature));
  // Only the case of the last letter differs from the signed text.
  EXPECT_FALSE(ed25519_verify(public_key, byte_view("hello peeR"), signature));
  // Byte 10 lies in the first half of the signature, the encoded point R. Key and message are the
  // originals again, so the flipped bit alone must cause the refusal.
  signature[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(public_key, byte_view(message), signature));
}

TEST(Ed25519, ValidatesPublicKeys) {
  // The accepted key is the public key of the first published vector above.
  const std::pair<std::string, bool> cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true},
      // The identity point and a point of order 2: small order.
      {"0100000000000000000000000000000000000000000000000000000000000000", false},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
      // Not on the curve.
      {"0200000000000000000000000000000000000000000000000000000000000000", false},
      // A y coordinate at or above the field prime is not canonical.
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
  };
  for (const auto& [key_hex, valid] : cases) {
    SCOPED_TRACE(key_hex);
    EXPECT_EQ(ed25519_is_valid_public_key(from_hex<kEd25519PublicKeySize>(key_hex)), valid);
  }
}

}  // namespace
}  // namespace varmello::crypto
