/*
 * Checks which of two stores a module secret lands in, and how it is read back and deleted from
 * there. A fixture supplies a fresh vault, and whether `init` has been called on it decides the
 * path: an unlocked vault uses the secret store, a locked one seals with the key file in the vault
 * folder. Later calls are routed by the id alone, so the tests pass the returned id back, padded,
 * recapitalised or unknown. The remaining tests cover the key file: its size, its mode, and its
 * creation by racing threads and processes.
 */
#include "vault/module_secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "base/encoding.h"
#include "vault/secret_store.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

class ModuleSecretsTest : public testing::VaultTest {
 protected:
  // `init` leaves the vault unlocked. The check is EXPECT because gtest's ASSERT macros return
  // without a value and so cannot be used in a function that returns one.
  VaultManager unlocked_vault() {
    VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
  // Spelled out instead of using `kDeviceSealKeyFileName`, so the tests pin the name on disk that
  // existing installations depend on.
  fs::path key_path() const { return vault_dir() / "connect_seal.key"; }
};

TEST_F(ModuleSecretsTest, UnlockedVaultTakesTheSecretIntoTheSecretStore) {
  VaultManager vault = unlocked_vault();
  const StoredModuleSecret stored =
      put_module_secret(vault, "tessorin_credential", "main", "token-1").value();
  EXPECT_EQ(stored.storage, "pq_vault");
  EXPECT_EQ(stored.id.size(), 36u);
  const auto listed = list_secrets(vault).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].kind, "tessorin_credential");
  // The key file appears only once something needs sealing; a put into the secret store must not
  // create it.
  EXPECT_FALSE(fs::exists(key_path()));

  vault.lock();  // no fallback to the device store for a vault-held secret
  EXPECT_EQ(get_module_secret_plaintext(vault, stored.id).error().message(), kVaultLockedMessage);
  ASSERT_TRUE(vault.unlock_with_password("correct horse"));
  EXPECT_EQ(get_module_secret_plaintext(vault, " " + stored.id + " ").value(), "token-1");
}

TEST_F(ModuleSecretsTest, LockedVaultSealsWithTheDeviceKey) {
  // No `init` here: a vault that was never set up counts as locked, so secrets can be stored
  // before there is a master password.
  VaultManager vault = open_vault();
  const StoredModuleSecret stored =
      put_module_secret(vault, " tessorin_credential ", " main ", "bot token").value();
  EXPECT_EQ(stored.storage, "device_sealed");
  EXPECT_EQ(stored.id.substr(0, 8), "devseal:");
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM vault_secrets"), 0);
  // Kind and name are trimmed, then joined with a colon into the row's name.
  EXPECT_EQ(query_text(vault, "SELECT name FROM connect_device_secrets"),
            "tessorin_credential:main");

  EXPECT_EQ(get_module_secret_plaintext(vault, stored.id).value(), "bot token");
  // The connector form reads a secret stored under another kind: the id alone selects it, and
  // spaces around the id are dropped.
  EXPECT_EQ(get_connect_secret_plaintext(vault, "  " + stored.id).value(), "bot token");

  // Replaces the seven letters and keeps the colon. The prefix match is case-sensitive, so this id
  // goes to the secret store, which answers that the vault is locked.
  std::string capitals = stored.id;
  capitals.replace(0, 7, "DEVSEAL");
  EXPECT_EQ(get_module_secret_plaintext(vault, capitals).error().message(), kVaultLockedMessage);

  struct stat info {};
  ASSERT_EQ(::stat(key_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);

  EXPECT_TRUE(delete_module_secret(vault, stored.id).value());
  // Deleting an absent or blank id yields false, not an error, so a repeated delete is harmless.
  // Reading a blank id, by contrast, is an error.
  EXPECT_FALSE(delete_module_secret(vault, stored.id).value());
  EXPECT_FALSE(delete_module_secret(vault, "   ").value());
}

// Counterpart of the locked case: with the vault unlocked, the same routing gets as far as the
// lookup and reports a missing secret.
TEST_F(ModuleSecretsTest, CapitalisedPrefixIsASecretStoreId) {
  VaultManager vault = unlocked_vault();
  EXPECT_EQ(get_module_secret_plaintext(vault, "DEVSEAL:0000").error().message(),
            "Secret not found");
}

TEST_F(ModuleSecretsTest, BlankKindNameAndIdAreRefused) {
  VaultManager locked = open_vault();
  // With both blank, the kind is reported, which fixes the order of the two checks.
  EXPECT_EQ(put_module_secret(locked, "  ", "  ", "v").error().message(),
            "Secret kind cannot be empty");
  EXPECT_EQ(put_module_secret(locked, "k", "  ", "v").error().message(),
            "Secret name cannot be empty");
  EXPECT_EQ(get_module_secret_plaintext(locked, " \t").error().message(),
            "Hiányzik a tárolt titkosított kulcs hivatkozás.");

  // After `init` the put takes the secret store path, which must refuse a blank name with the same
  // message as the sealing path.
  VaultManager unlocked = locked.clone();
  ASSERT_TRUE(unlocked.init("correct horse").has_value());
  EXPECT_EQ(put_module_secret(unlocked, "k", "  ", "v").error().message(),
            "Secret name cannot be empty");
}

TEST_F(ModuleSecretsTest, ConnectAliasesUseTheConnectorKind) {
  VaultManager vault = open_vault();
  const StoredModuleSecret stored = put_connect_secret(vault, "Slack #ops", "xoxb").value();
  EXPECT_EQ(query_text(vault, "SELECT name FROM connect_device_secrets"),
            "connect_credential:Slack #ops");
  EXPECT_TRUE(delete_connect_secret(vault, stored.id).value());
}

// A seal key file of the wrong length is reported, never replaced: a new key would make every
// secret sealed under the old one unreadable.
TEST_F(ModuleSecretsTest, DamagedSealKeyIsAnErrorAndTheFileIsLeftAlone) {
  VaultManager vault = open_vault();
  // This put creates the key file and leaves a sealed secret that depends on it.
  const StoredModuleSecret stored = put_module_secret(vault, "k", "n", "sealed value").value();
  // One byte short, one byte long, and empty: an existing empty file counts as damaged, not as a
  // missing key to be created.
  for (std::size_t size : {31u, 33u, 0u}) {
    SCOPED_TRACE(size);
    const std::string damaged(size, '\x5a');
    ASSERT_TRUE(base::write_file(key_path(), damaged));
    auto key = device_seal_key(vault);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().message(), "Device seal key " + key_path().string() +
                                         " is damaged: it holds " + std::to_string(size) +
                                         " bytes instead of 32");
    // Reading and sealing both need the key, so both must fail, and neither may rewrite the file
    // on the way.
    EXPECT_FALSE(get_module_secret_plaintext(vault, stored.id).has_value());
    EXPECT_FALSE(put_module_secret(vault, "k", "n2", "v").has_value());
    EXPECT_EQ(read_text(key_path()), damaged);
  }
}

TEST_F(ModuleSecretsTest, SealKeyIsCreatedOnceAndKept) {
  VaultManager vault = open_vault();
  VaultManager copy = vault.clone();
  // Each thread fills its own optional, and both are read only after the joins. The double
  // dereference below goes through the optional, then the result, to the key.
  std::optional<base::Result<SecretKey>> first, second;
  std::thread a([&] { first = device_seal_key(vault); });
  std::thread b([&] { second = device_seal_key(copy); });
  a.join();
  b.join();
  ASSERT_TRUE(first->has_value() && second->has_value());
  EXPECT_EQ(**first, **second);  // two first uses at once end with one key
  EXPECT_EQ(device_seal_key(vault).value(), **first);
  EXPECT_EQ(read_text(key_path()),
            std::string(reinterpret_cast<const char*>((*first)->data()), 32));
  // The loser of the race must also clean up: no temporary file may remain in the folder.
  for (const auto& entry : fs::directory_iterator(vault_dir())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// The first uses in several processes at once (the service and a second instance) end with one
// key on disk, the one every process got.
TEST_F(ModuleSecretsTest, SealKeyIsCreatedOnceAcrossProcesses) {
  // Opens and closes the vault once beforehand, so its files already exist and the processes race
  // over the seal key alone.
  ASSERT_TRUE(VaultManager::open(vault_dir()).has_value());
  constexpr int kProcesses = 6;
  const std::vector<std::string> keys = testing::run_in_processes_at_once(kProcesses, [&](int) {
    auto vault = VaultManager::open(vault_dir());
    // Errors are returned as text, so a failing process shows its reason in the comparison below.
    if (!vault) return vault.error().to_string();
    auto key = device_seal_key(*vault);
    if (!key) return key.error().to_string();
    return base::hex_encode(key->view());
  });
  // Every process must report the hex form of what is on disk; comparing them only with each other
  // would miss a key that was later overwritten.
  EXPECT_EQ(keys, std::vector<std::string>(kProcesses, base::hex_encode(read_text(key_path()))));
}

TEST_F(ModuleSecretsTest, SecretSealedUnderAnotherKeyFailsToOpen) {
  VaultManager vault = open_vault();
  const StoredModuleSecret stored = put_module_secret(vault, "k", "n", "v").value();
  // A key of the right length passes the size check, so the failure comes from the decryption
  // itself.
  ASSERT_TRUE(base::write_file(key_path(), std::string(32, '\x01')));
  EXPECT_EQ(get_module_secret_plaintext(vault, stored.id).error().message(),
            "Device-sealed module secret decryption failed");
  // An id with the device prefix but no row is reported as not found, even though the key in place
  // is the wrong one.
  EXPECT_EQ(get_module_secret_plaintext(vault, "devseal:unknown").error().message(),
            "Module secret not found");
}

}  // namespace
}  // namespace varmello::vault
