/*
 * Checks the status record against real vaults in three states: newly opened, filled with
 * catalogue rows by SQL, and initialized with a secret and a container. The last test also moves
 * the test clock to show how status reads and the auto-lock affect each other. It ends with
 * damaged metadata, where a fallback must stand in for the stored value.
 */
#include "vault/privacy/vault_status.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "vault/privacy/containers.h"
#include "vault/privacy/device_keys.h"
#include "vault/secret_store.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class VaultStatusTest : public testing::VaultTest {};

TEST_F(VaultStatusTest, NewVault) {
  VaultManager vault = open_vault();
  VaultStatusDto dto = status(vault).value();
  EXPECT_FALSE(dto.initialized);
  EXPECT_FALSE(dto.unlocked);
  EXPECT_EQ(dto.vault_dir, vault_dir().string());
  // The counts are unsigned, so a sum of 0 stands for four zeros.
  EXPECT_EQ(dto.secret_count + dto.container_count + dto.total_volumes + dto.total_files, 0u);
  EXPECT_EQ(dto.red_files + dto.yellow_files + dto.green_files, 0u);
  EXPECT_EQ(dto.pq_algorithm, "mlkem768_x25519_blake3_chacha20");
  EXPECT_FALSE(dto.pq_key_id.has_value());
  EXPECT_EQ(dto.recovery_words, 24);
  EXPECT_EQ(dto.auto_lock_minutes, 15u);
  // The configurations are compared through their JSON text, which needs no equality operator on
  // the type.
  EXPECT_EQ(base::json::to_json(dto.quendrial_auth), base::json::to_json(QuendrialAuthConfig{}));
  const std::string text = base::json::to_json(dto);
  // This and the next check pin the order of the JSON keys, and that an absent key id is written
  // as null and not dropped.
  EXPECT_TRUE(text.starts_with(R"({"initialized":false,"unlocked":false,"vault_dir":")")) << text;
  EXPECT_NE(text.find(R"("pq_key_id":null,"auto_lock_minutes":15,"container_count":0,)"
                      R"("recovery_words":24})"),
            std::string::npos)
      << text;
}

// Four contents cover the three colours: h1 has two files on v1 and h4 three on v2, so red is 2 +
// 3 = 5; h2 gives 2 yellow and h3 gives 3 green. Total files is 11, one more than the colours,
// because the row without a hash counts there. The directory counts nowhere, even with a hash.
TEST_F(VaultStatusTest, CountsCopiesOfCataloguedFiles) {
  VaultManager vault = open_vault();
  exec(vault,
       "INSERT INTO volumes (id, label, mount_path, fs_type) VALUES ('v1','a','/a','ext4'), "
       "('v2','b','/b','ext4'), ('v3','c','/c','ext4');"
       "INSERT INTO entries (volume_id, rel_path, name, blake3, is_dir) VALUES "
       "('v1','one/a','a','h1',0), ('v1','one/b','b','h1',0),"  // 2 red
       "('v1','two/a','a','h2',0), ('v2','two/a','a','h2',0),"  // 2 yellow
       "('v1','three','t','h3',0), ('v2','three','t','h3',0), ('v3','three','t','h3',0),"
       "('v2','x1','x','h4',0), ('v2','x2','x','h4',0), ('v2','x3','x','h4',0),"  // 3 red
       "('v1','nohash','n',NULL,0), ('v1','dir','d','h5',1);");
  VaultStatusDto dto = status(vault).value();
  EXPECT_EQ(dto.total_volumes, 3u);
  EXPECT_EQ(dto.total_files, 11u);
  EXPECT_EQ(dto.red_files, 5u);
  EXPECT_EQ(dto.yellow_files, 2u);
  EXPECT_EQ(dto.green_files, 3u);
}

TEST_F(VaultStatusTest, UnlockedVault) {
  VaultManager vault = open_vault();
  ASSERT_TRUE(vault.init("correct horse").has_value());
  ASSERT_TRUE(vault.set_auto_lock_minutes(1).has_value());
  ASSERT_TRUE(put_secret(vault, "api", "token", "s3cret").has_value());
  auto source = dir() / "a.txt";
  ASSERT_TRUE(base::write_file(source, "abc").has_value());
  ASSERT_TRUE(seal_file_to_vault_container(vault, source, std::nullopt, SourceFile::keep));

  VaultStatusDto dto = status(vault).value();
  EXPECT_TRUE(dto.initialized);
  EXPECT_TRUE(dto.unlocked);
  EXPECT_EQ(dto.secret_count, 1u);
  EXPECT_EQ(dto.container_count, 1u);
  EXPECT_EQ(dto.recovery_words, vault.read_meta().value().recovery_words);
  EXPECT_EQ(dto.auto_lock_minutes, 1u);
  ASSERT_TRUE(dto.pq_key_id.has_value());
  EXPECT_EQ(*dto.pq_key_id, device_hybrid_pq_keypair(vault).value().key_id);

  // Reading the status counts as activity: read every 40 s, the vault stays unlocked past the
  // one-minute limit; left alone, it locks.
  for (int i = 0; i < 3; ++i) {
    // Three steps make 120 s in all, twice the limit, but no gap between reads exceeds 40 s.
    clock().advance(std::chrono::seconds(40));
    EXPECT_TRUE(status(vault).value().unlocked);
  }
  // The idle time runs from the last read, so 61 s passes the 60 s limit.
  clock().advance(std::chrono::seconds(61));
  VaultStatusDto locked = status(vault).value();
  EXPECT_FALSE(locked.unlocked);
  EXPECT_FALSE(locked.pq_key_id.has_value());

  // An unreadable "vault-meta.json" reads as 24 words.
  ASSERT_TRUE(base::write_file(vault_dir() / "vault-meta.json", "{").has_value());
  EXPECT_EQ(status(vault).value().recovery_words, 24);
}

}  // namespace
}  // namespace varmello::vault
