/*
 * Checks which base key seals cloud data and which keys are tried when opening it, as the key
 * file, the account id and the vault's data key come and go. The tests set the passphrase through
 * the public function, then look at the key file or damage it directly. Sealing and opening are
 * checked side by side because they treat a damaged key file differently: sealing stops, opening
 * goes on with the remaining keys.
 */
#include "vault/privacy/cloud_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "crypto/bytes.h"
#include "vault/privacy/zk_envelope.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class CloudKeysTest : public testing::VaultTest {
 protected:
  // The path the code under test uses, so a test can inspect, overwrite or replace the file
  // itself.
  std::filesystem::path key_file() const { return vault_dir() / kCloudSyncKeyFileName; }
};

TEST_F(CloudKeysTest, AccountIdsAreNormalisedOnlyForAsciiCaseAndWhiteSpace) {
  VaultManager vault = open_vault();
  EXPECT_EQ(normalize_account_id("  Alice@Example.COM\u00a0"), "alice@example.com");
  EXPECT_TRUE(derive_auto_e2e_cloud_key(vault, "\t Alice@Example.COM ") ==
              derive_auto_e2e_cloud_key(vault, "alice@example.com"));
  // Only A-Z are lowered, so an accented capital and its small form are two accounts with two
  // keys.
  EXPECT_FALSE(derive_auto_e2e_cloud_key(vault, "\u00c9va") ==
               derive_auto_e2e_cloud_key(vault, "\u00e9va"));
  EXPECT_FALSE(derive_auto_e2e_cloud_key(vault, "a") == derive_auto_e2e_cloud_key(vault, "b"));
}

TEST_F(CloudKeysTest, PassphraseSetsAndRemovesTheKeyFile) {
  VaultManager vault = open_vault();
  // With no key file there is nothing to remove, and that counts as success in the automatic mode.
  EXPECT_EQ(set_cloud_sync_passphrase(vault, "acct", "   ").value(), "auto_e2e");
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  EXPECT_EQ(cloud_sync_key_mode(vault), "auto_e2e");

  // The account id and the passphrase carry extra spaces and capitals here, while the second vault
  // below uses the plain forms. Equal keys therefore also prove that both are normalised before
  // derivation.
  EXPECT_EQ(set_cloud_sync_passphrase(vault, " ACCT ", "  titkos jelmondat ").value(),
            "custom_zk_passphrase");
  EXPECT_EQ(cloud_sync_key_mode(vault), "custom_zk_passphrase");
  // The file holds the derived key and nothing else, so its length is that of a SecretKey.
  EXPECT_EQ(std::filesystem::file_size(key_file()), 32u);
  struct stat info {};
  ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto key = read_custom_cloud_sync_key(vault);
  ASSERT_TRUE(key.has_value());

  // Another device with the same passphrase and account derives the same key.
  const auto other_dir = dir() / "other";
  auto other = VaultManager::open(other_dir).value();
  ASSERT_TRUE(set_cloud_sync_passphrase(other, "acct", "titkos jelmondat").has_value());
  EXPECT_TRUE(*read_custom_cloud_sync_key(other) == *key);
  // The account id goes into the salt, so the same passphrase gives another key under another
  // account.
  ASSERT_TRUE(set_cloud_sync_passphrase(other, "acct2", "titkos jelmondat").has_value());
  EXPECT_FALSE(*read_custom_cloud_sync_key(other) == *key);

  EXPECT_EQ(set_cloud_sync_passphrase(vault, "acct", "").value(), "auto_e2e");
  EXPECT_FALSE(std::filesystem::exists(key_file()));
}

TEST_F(CloudKeysTest, KeyFilesOfAnotherLengthAreIgnoredAndKept) {
  VaultManager vault = open_vault();
  // One byte below and one above the only accepted length of 32.
  for (std::size_t size : {31u, 33u}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(base::write_file(key_file(), std::string(size, 'k')).has_value());
    // The mode comes from a read that turns an unusable file into no key, so it reports the
    // automatic mode even though sealing is refused in this state.
    EXPECT_EQ(cloud_sync_key_mode(vault), "auto_e2e");
    EXPECT_FALSE(read_custom_cloud_sync_key(vault).has_value());
    // This vault was never initialised and the account id is blank, so neither a data key nor an
    // automatic key can fill the list.
    EXPECT_TRUE(candidate_cloud_keys_for_account(vault, "").empty());
    EXPECT_TRUE(std::filesystem::exists(key_file()));
  }
}

// A passphrase the user set must not be dropped without a word when its key file goes bad: what
// is sealed for the cloud would then be under the automatic account key, which any installation
// derives from the account id alone. Sealing is refused until the passphrase is set again or
// cleared; opening still tries the keys that are there.
TEST_F(CloudKeysTest, ADamagedKeyFileRefusesSealingInsteadOfFallingBack) {
  // A named way to spoil a valid key file; the name appears in the trace of a failing round.
  struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
  };
  // The cases fail at different points: 31 and 0 bytes are read but have the wrong length, 33
  // bytes exceed the read limit of 32, and a folder cannot be read as a file.
  const std::vector<Damage> damages = {
      {"truncated", [](const auto& file) { std::filesystem::resize_file(file, 31); }},
      {"zero length", [](const auto& file) { std::filesystem::resize_file(file, 0); }},
      {"one byte too many",
       [](const auto& file) { ASSERT_TRUE(base::write_file(file, std::string(33, 'k'))); }},
      {"a folder in its place",
       [](const auto& file) {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
       }},
  };
  const std::string plaintext = "the user's files";
  const auto bytes = crypto::byte_view(plaintext);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    {
      // The inner block closes the vault before its directory is removed at the end of the round.
      VaultManager vault = open_vault();
      // Gives the vault a data key, so that another key is at hand and the refusal below is not
      // just a lack of keys.
      ASSERT_TRUE(vault.init("correct horse").has_value());
      ASSERT_TRUE(set_cloud_sync_passphrase(vault, "acct", "titkos jelmondat").has_value());
      damage.apply(key_file());

      auto primary = primary_cloud_key_for_account(vault, "acct");
      ASSERT_FALSE(primary.has_value()) << "sealed under another key than the passphrase's";
      EXPECT_NE(primary.error().message().find("cloud_sync_key.bin"), std::string::npos)
          << primary.error();
      // With a blank account id the data key would be next in line, and it must not step in
      // either.
      EXPECT_FALSE(primary_cloud_key_for_account(vault, "").has_value());
      EXPECT_FALSE(seal_cloud_blob_for_account(vault, "acct", "label", bytes).has_value());
      // The damaged file is left as it is, and the other keys still open what they sealed.
      EXPECT_TRUE(std::filesystem::exists(key_file()));
      // The data key and the automatic key; the damaged custom key is left out without an error.
      EXPECT_EQ(candidate_cloud_keys_for_account(vault, "acct").size(), 2u);

      // Clearing the passphrase removes a damaged file and goes back to the automatic key.
      if (!std::filesystem::is_directory(key_file())) {
        ASSERT_EQ(set_cloud_sync_passphrase(vault, "acct", " ").value(), "auto_e2e");
        EXPECT_TRUE(primary_cloud_key_for_account(vault, "acct").value() ==
                    derive_auto_e2e_cloud_key(vault, "acct"));
      } else {
        // Clearing the passphrase unlinks the key file, which does not work on a folder. It must
        // be gone before the next step, since a file cannot be renamed over a folder.
        std::filesystem::remove(key_file());
      }

      // Setting the passphrase again replaces the file; sealing works again under it.
      ASSERT_TRUE(set_cloud_sync_passphrase(vault, "acct", "titkos jelmondat").has_value());
      const SecretKey custom = *read_custom_cloud_sync_key(vault);
      EXPECT_TRUE(primary_cloud_key_for_account(vault, "acct").value() == custom);
      EXPECT_TRUE(seal_cloud_blob_for_account(vault, "acct", "label", bytes).has_value());
    }
    // The next round needs an empty place, because it initialises a vault again.
    std::filesystem::remove_all(vault_dir());
  }
}

TEST_F(CloudKeysTest, PrimaryAndCandidateKeys) {
  VaultManager vault = open_vault();
  // No key file, a blank account id and no data key: the one state in which the hint is returned.
  auto none = primary_cloud_key_for_account(vault, "  ");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(),
            "Zero-Knowledge kulcs nem el\u00e9rhet\u0151: l\u00e9pj be Quendrial ID-vel, adj meg "
            "egyedi Szinkron jelmondatot, vagy oldd fel a Vaultot.");
  EXPECT_TRUE(candidate_cloud_keys_for_account(vault, "").empty());

  const SecretKey automatic = derive_auto_e2e_cloud_key(vault, "acct");
  // The automatic key needs only the account id, so sealing works before the vault is initialised.
  EXPECT_TRUE(primary_cloud_key_for_account(vault, "acct").value() == automatic);

  ASSERT_TRUE(vault.init("correct horse").has_value());
  const DataKey data_key = vault.current_dek().value();
  // For sealing, the data key is the last choice, used only when the account id is blank.
  EXPECT_TRUE(primary_cloud_key_for_account(vault, "").value() == data_key);
  EXPECT_TRUE(primary_cloud_key_for_account(vault, "acct").value() == automatic);
  auto candidates = candidate_cloud_keys_for_account(vault, "acct");
  ASSERT_EQ(candidates.size(), 2u);
  // Opening uses another order than sealing: the data key is tried before the automatic key,
  // although the automatic key is the one that seals for this account.
  EXPECT_TRUE(candidates[0] == data_key);
  EXPECT_TRUE(candidates[1] == automatic);

  ASSERT_TRUE(set_cloud_sync_passphrase(vault, "acct", "jelszo").has_value());
  const SecretKey custom = *read_custom_cloud_sync_key(vault);
  // Once set, the custom key comes first for sealing and for opening, and the other two keep their
  // order behind it, so data sealed earlier can still be opened.
  EXPECT_TRUE(primary_cloud_key_for_account(vault, "acct").value() == custom);
  candidates = candidate_cloud_keys_for_account(vault, "acct");
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_TRUE(candidates[0] == custom);
  EXPECT_TRUE(candidates[1] == data_key);
  EXPECT_TRUE(candidates[2] == automatic);
}

}  // namespace
}  // namespace varmello::vault
