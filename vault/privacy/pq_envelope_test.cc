/*
 * Tests the key pair, the envelope and the container frame through their public functions. One key
 * pair derived from a fixed seed is shared by the tests, while sealed_payload makes a new random
 * envelope on each call. The damage tests alter a copy of a good envelope, public key or blob and
 * compare the exact error text, so rewording an error or reordering the checks can break them.
 */
#include "vault/privacy/pq_envelope.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/encoding.h"

namespace varmello::vault {
namespace {

std::array<std::uint8_t, 32> seed_of(std::uint8_t value) {
  std::array<std::uint8_t, 32> seed;
  seed.fill(value);
  return seed;
}

std::string as_string(const crypto::SecretBuffer& bytes) {
  return std::string(bytes.view().begin(), bytes.view().end());
}

// Changes one bit of the decoded bytes, so the field stays valid hex of the same length and gets
// past the format checks. The index wraps around, so callers may pass one beyond the end. The hex
// must not be empty, as a remainder by a size of zero is undefined.
std::string flip_hex_bit(const std::string& hex, std::size_t byte_index) {
  auto bytes = base::hex_decode(hex).value();
  bytes[byte_index % bytes.size()] ^= 0x04;
  return base::hex_encode(bytes);
}

std::string upper(std::string text) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const HybridPqKeypair& keypair() {
  // Built on first use and then shared; it is const, so one test cannot disturb another.
  static const HybridPqKeypair pair = HybridPqKeypair::derive_from_seed(seed_of(1));
  return pair;
}

const std::string kAad = "job:42";
const std::string kPayload = "shard input: {\"rows\": 12}";

HybridPqEnvelope sealed_payload() {
  return seal_hybrid_pq_envelope(keypair().public_dto(), kAad, crypto::byte_view(kPayload)).value();
}

TEST(HybridPqKeypairTest, IsDeterministicPerSeed) {
  HybridPqKeypair again = HybridPqKeypair::derive_from_seed(seed_of(1));
  HybridPqPublicKeyDto first = keypair().public_dto();
  HybridPqPublicKeyDto second = again.public_dto();
  EXPECT_EQ(first.key_id, second.key_id);
  EXPECT_EQ(first.mlkem768_ek_hex, second.mlkem768_ek_hex);
  EXPECT_EQ(first.x25519_pk_hex, second.x25519_pk_hex);
  EXPECT_EQ(first.alg, "mlkem768_x25519_blake3_chacha20");
  // Hex doubles the sizes: 1184 bytes give 2368 digits and 32 bytes give 64. The id is five
  // characters of prefix and 16 digits.
  EXPECT_EQ(first.mlkem768_ek_hex.size(), 2368u);
  EXPECT_EQ(first.x25519_pk_hex.size(), 64u);
  ASSERT_EQ(first.key_id.size(), 21u);
  EXPECT_TRUE(first.key_id.starts_with("qvpq_"));
  EXPECT_EQ(first.key_id.find_first_not_of("0123456789abcdef", 5), std::string::npos);
  EXPECT_TRUE(base::json::to_json(first).starts_with(
      R"({"alg":"mlkem768_x25519_blake3_chacha20","key_id":")" + first.key_id +
      R"(","mlkem768_ek_hex":")"));

  auto one_bit = seed_of(1);
  // Flipping the lowest bit of the last seed byte must change both public keys and the id.
  one_bit[31] ^= 1;
  HybridPqPublicKeyDto other = HybridPqKeypair::derive_from_seed(one_bit).public_dto();
  EXPECT_NE(other.key_id, first.key_id);
  EXPECT_NE(other.mlkem768_ek_hex, first.mlkem768_ek_hex);
  EXPECT_NE(other.x25519_pk_hex, first.x25519_pk_hex);
}

TEST(HybridPqEnvelopeTest, SealsAndOpens) {
  HybridPqEnvelope envelope = sealed_payload();
  EXPECT_EQ(envelope.version, 2);
  EXPECT_EQ(envelope.key_id, keypair().key_id);
  EXPECT_EQ(envelope.aad, kAad);
  EXPECT_EQ(envelope.mlkem768_ct_hex.size(), 2176u);
  EXPECT_EQ(envelope.payload_commitment_hex.size(), 64u);
  EXPECT_TRUE(base::json::to_json(envelope).starts_with(
      R"({"version":2,"alg":"mlkem768_x25519_blake3_chacha20","key_id":")"));
  auto opened = open_hybrid_pq_envelope(keypair(), crypto::byte_view(kAad), envelope);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(as_string(*opened), kPayload);

  // Sealing the same payload again must change whatever depends on randomness: the encapsulation,
  // ephemeral key and nonce are fresh, and the ciphertext and commitment follow from them.
  HybridPqEnvelope again = sealed_payload();
  EXPECT_EQ(again.key_id, envelope.key_id);
  EXPECT_NE(again.mlkem768_ct_hex, envelope.mlkem768_ct_hex);
  EXPECT_NE(again.x25519_epk_hex, envelope.x25519_epk_hex);
  EXPECT_NE(again.nonce_hex, envelope.nonce_hex);
  EXPECT_NE(again.ciphertext_hex, envelope.ciphertext_hex);
  EXPECT_NE(again.payload_commitment_hex, envelope.payload_commitment_hex);

  HybridPqEnvelope empty = seal_hybrid_pq_envelope(keypair().public_dto(), "", {}).value();
  // An empty plaintext still yields the 16-byte Poly1305 tag, which is 32 hex digits.
  EXPECT_EQ(empty.ciphertext_hex.size(), 32u);
  EXPECT_EQ(open_hybrid_pq_envelope(keypair(), {}, empty).value().size(), 0u);

  // Hex is read in either case. The derived key and the tag work on decoded bytes, so the spelling
  // of the digits does not matter.
  HybridPqEnvelope upper_case = envelope;
  for (std::string* field : {&upper_case.mlkem768_ct_hex, &upper_case.x25519_epk_hex,
                             &upper_case.nonce_hex, &upper_case.ciphertext_hex}) {
    *field = upper(*field);
  }
  EXPECT_TRUE(open_hybrid_pq_envelope(keypair(), crypto::byte_view(kAad), upper_case));
}

// One flipped bit in each field: refused, or (key id and commitment, which opening does not
// consult) opened to the original payload; never to other data.
TEST(HybridPqEnvelopeTest, RefusesEveryTamperedField) {
  const HybridPqEnvelope envelope = sealed_payload();
  const std::string verification = "Hybrid ML-KEM-768 + X25519 AEAD verification failed";
  struct Case {
    std::string field;
    std::function<void(HybridPqEnvelope&)> damage;
    std::string message;  // empty: opens to the original payload
  };
  // The header rows show the value after the flip: 2 ^ 1 is 3, and 0x20 turns m into M. Byte 1087
  // is the last of the ML-KEM ciphertext. In the tag row, the 25-byte payload and 16-byte tag make
  // 41 bytes, and 10000 % 41 = 37 lies in the tag at bytes 25 to 40.
  const std::vector<Case> cases = {
      {"version", [](auto& e) { e.version ^= 1; }, "Unsupported hybrid PQ envelope version: 3"},
      {"alg", [](auto& e) { e.alg[0] ^= 0x20; },
       "Unsupported hybrid PQ algorithm: Mlkem768_x25519_blake3_chacha20"},
      {"aad", [](auto& e) { e.aad[0] ^= 1; }, "Hybrid PQ envelope AAD mismatch"},
      {"mlkem768_ct_hex, first byte",
       [](auto& e) { e.mlkem768_ct_hex = flip_hex_bit(e.mlkem768_ct_hex, 0); }, verification},
      {"mlkem768_ct_hex, last byte",
       [](auto& e) { e.mlkem768_ct_hex = flip_hex_bit(e.mlkem768_ct_hex, 1087); }, verification},
      {"x25519_epk_hex", [](auto& e) { e.x25519_epk_hex = flip_hex_bit(e.x25519_epk_hex, 9); },
       verification},
      {"nonce_hex", [](auto& e) { e.nonce_hex = flip_hex_bit(e.nonce_hex, 11); }, verification},
      {"ciphertext_hex", [](auto& e) { e.ciphertext_hex = flip_hex_bit(e.ciphertext_hex, 0); },
       verification},
      {"ciphertext_hex, tag",
       [](auto& e) { e.ciphertext_hex = flip_hex_bit(e.ciphertext_hex, 10'000); }, verification},
      {"key_id", [](auto& e) { e.key_id[6] ^= 1; }, ""},
      {"payload_commitment_hex",
       [](auto& e) { e.payload_commitment_hex = flip_hex_bit(e.payload_commitment_hex, 3); }, ""},
  };
  for (const auto& [field, damage, message] : cases) {
    SCOPED_TRACE(field);
    HybridPqEnvelope damaged = envelope;
    damage(damaged);
    auto opened = open_hybrid_pq_envelope(keypair(), crypto::byte_view(kAad), damaged);
    if (message.empty()) {
      ASSERT_TRUE(opened.has_value());
      EXPECT_EQ(as_string(*opened), kPayload);
    } else {
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error().message(), message);
    }
  }
  // The changed label given on both sides fails authentication.
  HybridPqEnvelope relabelled = envelope;
  // The same label on both sides gets past the plain comparison, so the refusal has to come from
  // the tag, which was computed over job:42.
  relabelled.aad = "job:43";
  EXPECT_EQ(
      open_hybrid_pq_envelope(keypair(), crypto::byte_view("job:43"), relabelled).error().message(),
      verification);
  // Another key pair.
  EXPECT_EQ(open_hybrid_pq_envelope(HybridPqKeypair::derive_from_seed(seed_of(2)),
                                    crypto::byte_view(kAad), envelope)
                .error()
                .message(),
            verification);
}

TEST(HybridPqEnvelopeTest, ChecksItsFields) {
  HybridPqPublicKeyDto recipient = keypair().public_dto();
  struct SealCase {
    std::string name;
    std::function<void(HybridPqPublicKeyDto&)> damage;
    std::string message;
  };
  // The rows follow the checks: hex, size, key validity. 2366 digits decode cleanly to 1183 bytes,
  // so the size check answers; ffff makes the first 12-bit coefficient 4095, above the ML-KEM
  // maximum of 3328; 62 digits are 31 bytes.
  const std::vector<SealCase> seal_cases = {
      {"ek not hex", [](auto& r) { r.mlkem768_ek_hex[0] = 'z'; }, "Invalid mlkem768_ek_hex"},
      {"ek short", [](auto& r) { r.mlkem768_ek_hex.resize(2366); },
       "mlkem768_ek_hex must be 1184 bytes"},
      {"ek coefficient out of range", [](auto& r) { r.mlkem768_ek_hex.replace(0, 4, "ffff"); },
       "Invalid ML-KEM-768 encapsulation key: encapsulation key coefficient out of range "
       "(modulus check failed)"},
      {"pk not hex", [](auto& r) { r.x25519_pk_hex[1] = '-'; }, "Invalid x25519_pk_hex"},
      {"pk short", [](auto& r) { r.x25519_pk_hex.resize(62); }, "x25519_pk_hex must be 32 bytes"},
      {"pk low order", [](auto& r) { r.x25519_pk_hex = std::string(64, '0'); },
       "Invalid X25519 recipient public key (low-order point rejected)"},
  };
  for (const auto& [name, damage, message] : seal_cases) {
    SCOPED_TRACE(name);
    HybridPqPublicKeyDto damaged = recipient;
    damage(damaged);
    auto sealed = seal_hybrid_pq_envelope(damaged, kAad, crypto::byte_view(kPayload));
    ASSERT_FALSE(sealed.has_value());
    EXPECT_EQ(sealed.error().message(), message);
  }

  const HybridPqEnvelope envelope = sealed_payload();
  // An even and an odd cut fail differently: 2174 digits decode to 1087 bytes and give the size
  // text, while 2175 digits are not whole bytes and give the Invalid text. One extra digit does
  // the same to ciphertext_hex, which has no fixed size to check.
  const std::vector<std::pair<std::function<void(HybridPqEnvelope&)>, std::string>> open_cases = {
      {[](auto& e) { e.mlkem768_ct_hex.resize(2174); }, "mlkem768_ct_hex must be 1088 bytes"},
      {[](auto& e) { e.mlkem768_ct_hex.resize(2175); }, "Invalid mlkem768_ct_hex"},
      {[](auto& e) { e.x25519_epk_hex[0] = 'q'; }, "Invalid x25519_epk_hex"},
      {[](auto& e) { e.x25519_epk_hex.resize(60); }, "x25519_epk_hex must be 32 bytes"},
      {[](auto& e) { e.x25519_epk_hex = std::string(64, '0'); },
       "Invalid X25519 ephemeral public key (low-order point rejected)"},
      {[](auto& e) { e.nonce_hex.resize(22); }, "nonce_hex must be 12 bytes"},
      {[](auto& e) { e.nonce_hex[0] = 'x'; }, "Invalid nonce_hex"},
      {[](auto& e) { e.ciphertext_hex.push_back('a'); }, "Invalid ciphertext_hex"},
      {[](auto& e) {
         // Both header fields are wrong here, and the message shows that the version is checked
         // before the algorithm.
         e.version = 1;
         e.alg = "x";
       },
       "Unsupported hybrid PQ envelope version: 1"},
  };
  for (const auto& [damage, message] : open_cases) {
    SCOPED_TRACE(message);
    HybridPqEnvelope damaged = envelope;
    damage(damaged);
    auto opened = open_hybrid_pq_envelope(keypair(), crypto::byte_view(kAad), damaged);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message(), message);
  }
}

TEST(VaultContainerBlobTest, FramesTheEnvelope) {
  VaultContainerBlob encoded =
      encode_vault_container_blob(keypair(), kAad, crypto::byte_view(kPayload)).value();
  const std::string json = base::json::to_json(encoded.envelope);
  // Fatal on mismatch, because the iterator arithmetic below relies on a blob of at least 12
  // bytes.
  ASSERT_EQ(encoded.blob.size(), 12 + json.size());
  // The explicit length of 8 keeps the two zero bytes; without it the string would end before the
  // first one.
  EXPECT_EQ(std::string(encoded.blob.begin(), encoded.blob.begin() + 8),
            std::string("QVPQV1\0\0", 8));
  EXPECT_EQ(std::string(encoded.blob.begin() + 12, encoded.blob.end()), json);
  auto decoded = decode_vault_container_blob(keypair(), crypto::byte_view(kAad), encoded.blob);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(as_string(*decoded), kPayload);

  // The frame says where the JSON ends, so two extra bytes behind it do not stop the decode.
  std::vector<std::uint8_t> trailing = encoded.blob;
  trailing.insert(trailing.end(), {'x', 'y'});
  EXPECT_TRUE(decode_vault_container_blob(keypair(), crypto::byte_view(kAad), trailing));

  const std::string header = "Invalid encrypted vault container header (expected QVPQV1)";
  // Applies a change to a copy of the good blob and returns the error text, or opened if the
  // decode succeeded, so an unexpected success shows up as a readable mismatch.
  auto with = [&](std::function<void(std::vector<std::uint8_t>&)> change) {
    std::vector<std::uint8_t> blob = encoded.blob;
    change(blob);
    auto result = decode_vault_container_blob(keypair(), crypto::byte_view(kAad), blob);
    return result ? std::string("opened") : result.error().message();
  };
  EXPECT_EQ(with([](auto& b) { b.resize(11); }), header);
  EXPECT_EQ(with([](auto& b) { b[6] = 1; }), header);
  EXPECT_EQ(with([](auto& b) { b[0] ^= 1; }), header);
  // Writes bytes 8 to 11, lowest byte first, as the encoder does.
  auto set_length = [](std::vector<std::uint8_t>& b, std::size_t length) {
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  };
  // One more than is there counts as truncated. One less passes the frame check but cuts off the
  // closing brace, so the JSON reader refuses it.
  EXPECT_EQ(with([&](auto& b) { set_length(b, json.size() + 1); }),
            "Truncated encrypted vault container payload");
  EXPECT_EQ(with([&](auto& b) { set_length(b, json.size() - 1); }),
            "Corrupt vault container JSON envelope");

  std::string without_commitment = json;
  // The commitment is the last member, so erasing from its comma to the end also takes the closing
  // brace, which the next line puts back.
  without_commitment.erase(without_commitment.find(",\"payload_commitment_hex\""));
  without_commitment += "}";
  std::vector<std::uint8_t> blob(encoded.blob.begin(), encoded.blob.begin() + 12);
  // The copied header still holds the old, larger length, which would end in the truncated error
  // before the JSON is read.
  set_length(blob, without_commitment.size());
  blob.insert(blob.end(), without_commitment.begin(), without_commitment.end());
  auto missing = decode_vault_container_blob(keypair(), crypto::byte_view(kAad), blob);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Corrupt vault container JSON envelope");
  // The cause is dereferenced next, so a null one must stop the test here.
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_NE(missing.error().cause()->message().find("payload_commitment_hex"), std::string::npos);
}

}  // namespace
}  // namespace varmello::vault
