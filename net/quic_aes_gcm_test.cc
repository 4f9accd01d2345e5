// The vector AES-GCM path against GnuTLS's AES-128-GCM, and how a connection's keys are tied to
// the GnuTLS contexts ngtcp2 holds.

#include "net/quic_aes_gcm_internal.h"

#include <gnutls/crypto.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace varmello::net::detail::quic {
namespace {

constexpr std::size_t kTag = 16;

ngtcp2_crypto_aead aead_of(gnutls_cipher_algorithm_t cipher) {
  ngtcp2_crypto_aead aead{};
  aead.native_handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(cipher));
  aead.max_overhead = kTag;
  return aead;
}

std::vector<uint8_t> pattern(std::size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 131 + i / 7);
  return bytes;
}

// A GnuTLS AES-128-GCM context as ngtcp2 makes one for a packet key.
struct GnutlsContext {
  explicit GnutlsContext(const std::array<uint8_t, 16>& key) {
    aead = aead_of(GNUTLS_CIPHER_AES_128_GCM);
    EXPECT_EQ(ngtcp2_crypto_aead_ctx_encrypt_init(&context, &aead, key.data(), 12), 0);
  }
  ~GnutlsContext() { ngtcp2_crypto_aead_ctx_free(&context); }
  GnutlsContext(const GnutlsContext&) = delete;
  GnutlsContext& operator=(const GnutlsContext&) = delete;
  ngtcp2_crypto_aead aead{};
  ngtcp2_crypto_aead_ctx context{};
};

constexpr std::array<uint8_t, 16> kKey{0x1f, 0x36, 0x9b, 0x45, 0x11, 0xa0, 0x07, 0xd2,
                                       0x5c, 0x88, 0xe3, 0x21, 0x9e, 0x40, 0x7b, 0xc6};
constexpr std::array<uint8_t, 16> kOtherKey{0x1f, 0x36, 0x9b, 0x45, 0x11, 0xa0, 0x07, 0xd2,
                                            0x5c, 0x88, 0xe3, 0x21, 0x9e, 0x40, 0x7b, 0xc7};

// The key offered for `use`, found through `context` (skips the test where the vector path is
// missing).
const AesGcmKey* offered_key(PacketKeys& keys, const GnutlsContext& context) {
  keys.offer(PacketKeys::Use::seal, kKey);
  return keys.find(PacketKeys::Use::seal, context.aead, context.context);
}

// Payload and header lengths of real packets: the smallest, around one and two AES blocks, a
// full 1,500-byte path's packet, a loopback-sized one; headers of a short header with connection
// ids of 0, 8 and 20 bytes and the largest packet number, and one of 64 bytes.
struct Case {
  std::size_t payload;
  std::size_t header;
};
constexpr Case kCases[] = {{1, 5},     {15, 13},   {16, 25},  {17, 25},   {31, 13},    {33, 13},
                           {1200, 25}, {1404, 13}, {1424, 5}, {4096, 64}, {65000, 13}, {65519, 25}};

TEST(QuicAesGcmTest, SealsAsGnutlsDoesAndOpensWhatGnutlsSealed) {
  if (!vector_aes_gcm_available()) GTEST_SKIP() << "no vector AES path on this build or CPU";
  GnutlsContext gnutls(kKey);
  PacketKeys keys;
  const AesGcmKey* key = offered_key(keys, gnutls);
  ASSERT_NE(key, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "payload " << c.payload << ", header " << c.header);
    auto header = pattern(c.header, 3);
    header[0] = 0x43;  // a short header
    auto plaintext = pattern(c.payload, static_cast<uint8_t>(c.payload));
    auto nonce = pattern(12, static_cast<uint8_t>(c.header));
    std::vector<uint8_t> theirs(c.payload + kTag);
    ASSERT_EQ(ngtcp2_crypto_encrypt(theirs.data(), &gnutls.aead, &gnutls.context, plaintext.data(),
                                    plaintext.size(), nonce.data(), nonce.size(), header.data(),
                                    header.size()),
              0);
    // In place, as the packets are sealed in the pass's buffers.
    std::vector<uint8_t> ours = plaintext;
    ours.resize(c.payload + kTag);
    seal_aes_gcm(*key, ours.data(), ours.data(), c.payload, nonce.data(), header.data(),
                 header.size());
    EXPECT_EQ(ours, theirs);

    std::vector<uint8_t> opened(c.payload);
    EXPECT_TRUE(open_aes_gcm(*key, opened.data(), theirs.data(), c.payload, nonce.data(),
                             header.data(), header.size()));
    EXPECT_EQ(opened, plaintext);

    // A changed bit anywhere (ciphertext, tag, header, nonce) fails the tag.
    auto flipped = theirs;
    flipped[c.payload / 2] ^= 0x01;
    EXPECT_FALSE(open_aes_gcm(*key, opened.data(), flipped.data(), c.payload, nonce.data(),
                              header.data(), header.size()));
    flipped = theirs;
    flipped.back() ^= 0x80;
    EXPECT_FALSE(open_aes_gcm(*key, opened.data(), flipped.data(), c.payload, nonce.data(),
                              header.data(), header.size()));
    auto other_header = header;
    other_header.back() ^= 0x01;
    EXPECT_FALSE(open_aes_gcm(*key, opened.data(), theirs.data(), c.payload, nonce.data(),
                              other_header.data(), other_header.size()));
    auto other_nonce = nonce;
    other_nonce[11] ^= 0x01;
    EXPECT_FALSE(open_aes_gcm(*key, opened.data(), theirs.data(), c.payload, other_nonce.data(),
                              header.data(), header.size()));
  }
}

TEST(QuicAesGcmTest, AKeyIsTiedOnlyToTheContextThatEncryptsAsItDoes) {
  if (!vector_aes_gcm_available()) GTEST_SKIP() << "no vector AES path on this build or CPU";
  GnutlsContext same(kKey);
  GnutlsContext other(kOtherKey);
  PacketKeys keys;
  // Nothing offered yet: no key, and the context is not written off for later offers.
  EXPECT_EQ(keys.find(PacketKeys::Use::seal, same.aead, same.context), nullptr);
  keys.offer(PacketKeys::Use::seal, kKey);
  // A context of another key (one bit apart) never gets it; the offered key waits for its own.
  EXPECT_EQ(keys.find(PacketKeys::Use::seal, other.aead, other.context), nullptr);
  // Nor the right context asked for the other direction.
  EXPECT_EQ(keys.find(PacketKeys::Use::open, same.aead, same.context), nullptr);
  const AesGcmKey* key = keys.find(PacketKeys::Use::seal, same.aead, same.context);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(keys.find(PacketKeys::Use::seal, same.aead, same.context), key);
  // Another cipher's packets are GnuTLS's whatever the context.
  ngtcp2_crypto_aead aes_256 = aead_of(GNUTLS_CIPHER_AES_256_GCM);
  EXPECT_EQ(keys.find(PacketKeys::Use::seal, aes_256, same.context), nullptr);
  // Forgotten with its context: a context made later at the same address must earn a key anew.
  keys.forget(same.context);
  EXPECT_EQ(keys.find(PacketKeys::Use::seal, same.aead, same.context), nullptr);
  // A key update's keys come with their contexts.
  keys.add(PacketKeys::Use::open, kOtherKey, other.context);
  EXPECT_NE(keys.find(PacketKeys::Use::open, other.aead, other.context), nullptr);
}

// Through encrypt_with, a packet sealed by a key of ours and one sealed by GnuTLS are the same
// bytes, and each is counted where it went.
TEST(QuicAesGcmTest, EncryptWithFallsBackToGnutlsForAContextWithoutAKey) {
  GnutlsContext known(kKey);
  GnutlsContext unknown(kOtherKey);
  PacketKeys keys;
  keys.offer(PacketKeys::Use::seal, kKey);
  auto header = pattern(13, 9);
  header[0] = 0x41;
  auto nonce = pattern(12, 1);
  auto plaintext = pattern(1424, 5);
  for (const GnutlsContext* context : {&known, &unknown}) {
    std::vector<uint8_t> ours = plaintext;
    ours.resize(plaintext.size() + kTag);
    bool vector = false;
    ASSERT_TRUE(encrypt_with(vector, &keys, ours.data(), context->aead, context->context,
                             ours.data(), plaintext.size(), nonce.data(), nonce.size(),
                             header.data(), header.size()));
    std::vector<uint8_t> theirs(plaintext.size() + kTag);
    ASSERT_EQ(ngtcp2_crypto_encrypt(theirs.data(), &context->aead, &context->context,
                                    plaintext.data(), plaintext.size(), nonce.data(), nonce.size(),
                                    header.data(), header.size()),
              0);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(vector, context == &known && vector_aes_gcm_available());
  }
  EXPECT_EQ(keys.sealed(), 0u);  // counted per pass by apply_protection, not here
  EXPECT_EQ(keys.through_gnutls(), vector_aes_gcm_available() ? 1u : 2u);
}

}  // namespace
}  // namespace varmello::net::detail::quic
