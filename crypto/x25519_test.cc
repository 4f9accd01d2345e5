#include "crypto/x25519.h"

#include <gtest/gtest.h>

#include "base/encoding.h"

namespace varmello::crypto {
namespace {

X25519Secret secret_from_hex(std::string_view hex) {
  return X25519Secret::copy_of(base::hex_decode(hex).value());
}

X25519PublicKey public_from_hex(std::string_view hex) {
  X25519PublicKey key{};
  auto bytes = base::hex_decode(hex).value();
  std::copy_n(bytes.begin(), key.size(), key.begin());
  return key;
}

// RFC 7748, section 6.1.
TEST(X25519Test, MatchesTheRfcKeyExchange) {
  auto alice = secret_from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  auto bob = secret_from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  EXPECT_EQ(base::hex_encode(x25519_public_key(alice)),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(base::hex_encode(x25519_public_key(bob)),
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  auto shared = x25519_shared_secret(alice, x25519_public_key(bob));
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(base::hex_encode(shared->view()),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  auto other_way = x25519_shared_secret(bob, x25519_public_key(alice));
  ASSERT_TRUE(other_way.has_value());
  EXPECT_TRUE(*other_way == *shared);
}

TEST(X25519Test, RefusesLowOrderPoints) {
  auto secret = secret_from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  for (std::string_view point :
       {"0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    SCOPED_TRACE(point);
    auto shared = x25519_shared_secret(secret, public_from_hex(point));
    ASSERT_FALSE(shared.has_value());
    EXPECT_EQ(shared.error().message(), "X25519 shared secret is zero (low-order point)");
  }
}

}  // namespace
}  // namespace varmello::crypto
