/*
 * Checks that the enclave register stores, updates, probes, deletes and lists rows in a vault that
 * each test opens. Saving under an existing id must keep the generated public key and the creation
 * time, while the sealing probe uses the stored key and records the time of its success. Time
 * comes from the fixture's clock, so a test can advance it by a known step and compare timestamps
 * exactly.
 */
#include "vault/queue/enclaves.h"

#include <gtest/gtest.h>

#include "vault/catalog/catalog_test_support.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class EnclavesTest : public testing::VaultTest {};

TEST_F(EnclavesTest, UpsertDerivesStableKeysAndNormalisesFields) {
  auto vault = open_vault();
  EXPECT_EQ(upsert_confidential_enclave(vault, {.name = " "}).error().message(),
            "Confidential enclave name is required.");
  // The id is trimmed, a negative rate becomes 0, and a sensitivity that is not accepted, here
  // "Public", falls back to "restricted".
  auto first = upsert_confidential_enclave(
                   vault, {.id = "  enc_a  ", .name = "A", .provider = "", .max_sensitivity = "Public",
                           .hourly_vad_rate = -3})
                   .value();
  EXPECT_EQ(first.id, "enc_a");
  EXPECT_EQ(first.provider, "");
  EXPECT_EQ(first.hourly_vad_rate, 0.0);
  EXPECT_EQ(first.max_sensitivity, "restricted");
  EXPECT_EQ(first.verified_at_ms, 0u);
  // An ML-KEM-768 encapsulation key has 1184 bytes, so its hex form has 2368 characters.
  EXPECT_EQ(first.mlkem768_ek_hex.size(), 2368u);
  clock().advance(std::chrono::milliseconds(5));
  auto again = upsert_confidential_enclave(
                   vault, {.id = "enc_a", .name = "A2", .max_sensitivity = " internal "})
                   .value();
  EXPECT_EQ(again.mlkem768_ek_hex, first.mlkem768_ek_hex);
  EXPECT_EQ(again.created_at_ms, first.created_at_ms);
  EXPECT_EQ(again.updated_at_ms, first.updated_at_ms + 5);
  EXPECT_EQ(again.max_sensitivity, "internal");
  auto other = upsert_confidential_enclave(vault, {.name = "B"}).value();
  EXPECT_TRUE(testing::has_shape(other.id, "enc_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh"));
  EXPECT_NE(other.pq_key_id, first.pq_key_id);
  // Delete, unlike upsert, does not trim the id, so the padded form matches no row and returns
  // false.
  EXPECT_FALSE(delete_confidential_enclave(vault, " enc_a ").value());
  EXPECT_TRUE(delete_confidential_enclave(vault, "enc_a").value());
  EXPECT_EQ(list_confidential_enclaves(vault).value().size(), 1u);
}

TEST_F(EnclavesTest, ProbeSealsToTheStoredKey) {
  auto vault = open_vault();
  EXPECT_EQ(verify_enclave_pq_roundtrip(vault, "enc_x").error().message(),
            "Confidential enclave not found");
  auto enclave = upsert_confidential_enclave(vault, {.name = "E"}).value();
  auto first = verify_enclave_pq_roundtrip(vault, enclave.id).value();
  EXPECT_EQ(first.pq_alg, "mlkem768_x25519_blake3_chacha20");
  EXPECT_EQ(first.ciphertext_bytes, 94u);
  auto second = verify_enclave_pq_roundtrip(vault, enclave.id).value();
  // Sealing is randomised: two probes of one key must give different commitments.
  EXPECT_NE(first.payload_commitment_hex, second.payload_commitment_hex);
  EXPECT_EQ(list_confidential_enclaves(vault).value()[0].verified_at_ms, second.verified_at_ms);

  // Upsert accepts a malformed key; the error comes later, from the probe that has to use it.
  auto broken = upsert_confidential_enclave(vault, {.name = "X", .mlkem768_ek_hex = "zz"}).value();
  EXPECT_EQ(verify_enclave_pq_roundtrip(vault, broken.id).error().message(),
            "Invalid mlkem768_ek_hex");
}

// Enclaves added within one millisecond keep the order they were added in, newest first.
TEST_F(EnclavesTest, EnclavesOfOneMillisecondListNewestAddedFirst) {
  auto vault = open_vault();
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return upsert_confidential_enclave(vault, {.name = "Enclave " + std::to_string(k)}).value().id;
  });
  EXPECT_EQ(testing::ids_of(list_confidential_enclaves(vault).value()),
            testing::newest_made_first(made));
}

}  // namespace
}  // namespace varmello::vault
