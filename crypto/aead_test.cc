/*
 * Checks sealing and opening against the published test vector, then checks that a change to any
 * one input makes opening fail. The remaining tests cover the smallest sealed message and the
 * order in which wrong lengths are reported.
 */
#include "crypto/aead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/encoding.h"
#include "crypto/bytes.h"

namespace varmello::crypto {
namespace {

std::vector<uint8_t> from_hex(std::string_view hex) { return base::hex_decode(hex).value(); }

// RFC 8439, section 2.8.2.
TEST(ChaCha20Poly1305Test, MatchesTheRfcVector) {
  const auto key = from_hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const auto nonce = from_hex("070000004041424344454647");
  const auto aad = from_hex("50515253c0c1c2c3c4c5c6c7");
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  // The first three literals are 114 bytes of ciphertext, as many as the plaintext has; the last
  // one is the 16-byte tag.
  const std::string expected =
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
      "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad67594"
      "5585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
      "1ae10b594f09e26a7e902ecbd0600691";

  auto sealed = chacha20poly1305_encrypt(key, nonce, byte_view(plaintext), aad);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(to_hex(*sealed), expected);

  auto opened = chacha20poly1305_decrypt(key, nonce, *sealed, aad);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(std::string(opened->view().begin(), opened->view().end()), plaintext);
}

TEST(ChaCha20Poly1305Test, RefusesAnyAlteration) {
  const std::vector<uint8_t> key(32, 7);
  const std::vector<uint8_t> nonce(12, 9);
  auto sealed = chacha20poly1305_encrypt(key, nonce, byte_view("secret value")).value();

  std::vector<uint8_t> other_key = key;
  other_key[0] ^= 1;
  std::vector<uint8_t> other_nonce = nonce;
  other_nonce[11] ^= 1;
  std::vector<uint8_t> flipped = sealed;
  // "secret value" has 12 bytes, so the sealed form has 28: byte 3 lies in the encrypted text,
  // while the last byte, changed below, belongs to the tag.
  flipped[3] ^= 0x10;
  std::vector<uint8_t> flipped_tag = sealed;
  flipped_tag.back() ^= 1;
  const std::vector<uint8_t> aad = {1, 2, 3};

  struct Case {
    const char* what;
    std::vector<uint8_t> key, nonce, ciphertext, aad;
  };
  // Each row departs from the sealed message in exactly one input, so a row that opens points at
  // the input that is not authenticated. The last row adds associated data to a message sealed
  // without it.
  const Case cases[] = {
      {"key", other_key, nonce, sealed, {}},        {"nonce", key, other_nonce, sealed, {}},
      {"ciphertext", key, nonce, flipped, {}},      {"tag", key, nonce, flipped_tag, {}},
      {"associated data", key, nonce, sealed, aad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto opened = chacha20poly1305_decrypt(c.key, c.nonce, c.ciphertext, c.aad);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message(), "authentication failed");
  }
}

TEST(ChaCha20Poly1305Test, EmptyPlaintextCarriesOnlyTheTag) {
  const std::vector<uint8_t> key(32, 1);
  const std::vector<uint8_t> nonce(12, 2);
  auto sealed = chacha20poly1305_encrypt(key, nonce, {}).value();
  // Nothing encrypted plus the tag gives 16 bytes, the shortest input that decryption accepts; it
  // must open to an empty buffer, not an error.
  EXPECT_EQ(sealed.size(), kChaCha20Poly1305TagSize);
  auto opened = chacha20poly1305_decrypt(key, nonce, sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->empty());
}

TEST(ChaCha20Poly1305Test, RefusesWrongSizes) {
  const std::vector<uint8_t> key(32, 1), short_key(31, 1);
  const std::vector<uint8_t> nonce(12, 2), long_nonce(13, 2);
  // One byte less than a tag, the longest input that must be refused for its length alone.
  const std::vector<uint8_t> too_short(15, 0);
  EXPECT_EQ(chacha20poly1305_encrypt(short_key, nonce, {}).error().message(),
            "key must be 32 bytes, got 31");
  EXPECT_EQ(chacha20poly1305_encrypt(key, long_nonce, {}).error().message(),
            "nonce must be 12 bytes, got 13");
  // Both the nonce and the ciphertext have a wrong length here; the nonce message shows that key
  // and nonce are checked before the tag length.
  EXPECT_EQ(chacha20poly1305_decrypt(key, long_nonce, too_short).error().message(),
            "nonce must be 12 bytes, got 13");
  EXPECT_EQ(chacha20poly1305_decrypt(key, nonce, too_short).error().message(),
            "ciphertext is shorter than the tag");
}

}  // namespace
}  // namespace varmello::crypto
