/*
 * Keeps text secrets for the vault's modules, trying the secret store first and, when that
 * refuses, sealing the text under a device key held in a file of the vault directory. The returned
 * id records which way was taken: device-sealed ids carry a prefix, and reading and deleting
 * choose their route by that prefix alone. The device key is made on first use and fetched before
 * the database lock is taken, so key file work is not done while holding the database.
 */
#include "vault/module_secrets.h"

#include <mutex>
#include <system_error>

#include "base/file_io.h"
#include "base/ids.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/random.h"
#include "vault/db/record_rows.h"
#include "vault/sealed_text_internal.h"
#include "vault/secret_store.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

// Ids already handed out depend on this prefix: if the constant changed, they would be sent to the
// secret store, while their rows lie in connect_device_secrets.
bool is_device_sealed_id(std::string_view id) { return id.starts_with(kDeviceSealedIdPrefix); }

// A row of "connect_device_secrets" besides its sealed text.
struct DeviceSecretRow {
  std::string id;
  std::string name;  // "kind:name"
  std::uint64_t created_at_ms = 0;
};
// The record's field names fill the named parameters of the INSERT in put_device_sealed; the nonce
// and ciphertext come from the SealedText passed beside it.
VARMELLO_RECORD(DeviceSecretRow, JREQ(id), JREQ(name), JREQ(created_at_ms));

base::Result<StoredModuleSecret> put_device_sealed(VaultManager& vault, std::string_view kind,
                                                   std::string_view name,
                                                   std::string_view plaintext) {
  const std::string_view trimmed_name = base::trim_white_space(name);
  if (trimmed_name.empty()) return base::Error::invalid("Secret name cannot be empty");
  SecretKey key = TRY(device_seal_key(vault));

  auto sealed = seal_text(key.view(), plaintext, "Device seal encryption failed: ");
  // Wiped before the result is checked, so the key is cleared whether or not the sealing worked.
  key.wipe();
  if (!sealed) return sealed.error();

  StoredModuleSecret stored{std::string(kDeviceSealedIdPrefix) + base::new_uuid_v4(),
                            std::string(kStorageDeviceSealed)};
  const DeviceSecretRow row{stored.id, std::string(kind) + ":" + std::string(trimmed_name),
                            vault.now_ms()};

  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  TRY(db::execute_record(lock.connection(),
                         "INSERT INTO connect_device_secrets (id, name, nonce_hex, ciphertext_hex, "
                         "created_at_ms) VALUES (:id, :name, :nonce_hex, :ciphertext_hex, "
                         ":created_at_ms)",
                         row, *sealed));
  return stored;
}

base::Result<std::string> get_device_sealed(VaultManager& vault, std::string_view id) {
  SecretKey key = TRY(device_seal_key(vault));
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  const std::optional<SealedText> sealed = TRY(db::query_record<SealedText>(
      lock.connection(),
      "SELECT nonce_hex, ciphertext_hex FROM connect_device_secrets WHERE id = ?1", id));
  if (!sealed) return base::Error::not_found("Module secret not found");
  // The result is held rather than returned at once, so the key can be wiped first on success and
  // on failure alike.
  auto text = open_sealed_text(key.view(), sealed->nonce_hex, sealed->ciphertext_hex,
                               {.bad_nonce = "Corrupt module secret nonce length",
                                .not_opened = "Device-sealed module secret decryption failed",
                                .not_utf8 = "Module secret is not valid UTF-8"});
  key.wipe();
  return text;
}

}  // namespace

// Returns the 32-byte key from its file, creating it if the file is absent. Secrets sealed earlier
// open only with the same key, so a file that cannot be read or has the wrong size is an error and
// is never replaced by a new key.
base::Result<SecretKey> device_seal_key(VaultManager& vault) {
  const fs::path path = vault.vault_dir() / kDeviceSealKeyFileName;
  const std::string path_text = base::path_to_text(path);

  const auto read_existing = [&]() -> base::Result<std::optional<SecretKey>> {
    std::error_code error;
    const bool present = fs::exists(path, error);
    // A missing file is not an error to fs::exists; an error means its presence is unknown.
    // Treating that as absent would lead to writing a new key over one that may exist.
    if (error) {
      return base::Error::io("Failed to read device seal key " + path_text)
          .with_cause(base::system_error("stat " + path_text, error.value()));
    }
    if (!present) return std::optional<SecretKey>();
    auto bytes = base::read_file(path);
    if (!bytes) {
      return base::Error::io("Failed to read device seal key " + path_text)
          .with_cause(std::move(bytes).error());
    }
    if (bytes->size() != SecretKey::size()) {
      const std::size_t size = bytes->size();
      crypto::secure_zero(*bytes);
      return base::Error::invalid("Device seal key " + path_text + " is damaged: it holds " +
                                  std::to_string(size) + " bytes instead of 32");
    }
    SecretKey key = SecretKey::copy_of(crypto::byte_view(*bytes));
    // The file's bytes are a second copy of the key, so they are cleared once SecretKey has its
    // own.
    crypto::secure_zero(*bytes);
    return std::optional<SecretKey>(std::move(key));
  };

  // The usual case is answered here without taking a lock.
  std::optional<SecretKey> existing = TRY(read_existing());
  if (existing) return std::move(*existing);

  // Creation is serialised, in this process and across processes, so that two first uses at
  // once end with one key on disk.
  std::lock_guard<std::mutex> one_creator(vault.shared_state().seal_key_mutex);
  const base::FileLock files_locked = TRY(lock_vault_files(vault.vault_dir()));
  existing = TRY(read_existing());  // another thread or process may have created it meanwhile
  if (existing) return std::move(*existing);

  // Both locks are held until the function returns, so the next creator's second read finds the
  // finished file and takes that key.
  SecretKey key(crypto::random_array<32>());
  // The first read above runs without a lock, so the file must appear whole: a half-written one
  // would be reported as damaged.
  auto written = base::write_file_atomic(
      path, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
      base::FileMode::private_0600);
  // The key is handed out only once it is on disk; a secret sealed under an unsaved key could not
  // be opened later.
  if (!written) {
    return base::Error::io("Failed to write device seal key " + path_text)
        .with_cause(std::move(written).error());
  }
  return key;
}

base::Result<StoredModuleSecret> put_module_secret(VaultManager& vault, std::string_view kind,
                                                   std::string_view name,
                                                   std::string_view plaintext) {
  const std::string_view trimmed_kind = base::trim_white_space(kind);
  if (trimmed_kind.empty()) return base::Error::invalid("Secret kind cannot be empty");
  // The secret store refuses while the vault is locked (or for any other reason): the value is
  // then sealed with the device key instead, and the store's error is not passed on.
  if (auto stored = put_secret(vault, name, trimmed_kind, plaintext)) {
    return StoredModuleSecret{std::move(stored->id), std::string(kStorageVault)};
  }
  // The name goes on untrimmed because put_device_sealed trims it and refuses a blank one. If the
  // fallback fails too, the caller sees its error.
  return put_device_sealed(vault, trimmed_kind, name, plaintext);
}

base::Result<std::string> get_module_secret_plaintext(VaultManager& vault, std::string_view id) {
  // Trimming comes before the prefix test, since a leading blank would hide the prefix and send a
  // device-sealed id down the wrong route.
  const std::string_view trimmed = base::trim_white_space(id);
  if (trimmed.empty()) {
    return base::Error::invalid("Hiányzik a tárolt titkosított kulcs hivatkozás.");
  }
  if (is_device_sealed_id(trimmed)) return get_device_sealed(vault, trimmed);
  return get_secret_plaintext(vault, trimmed);
}

base::Result<bool> delete_module_secret(VaultManager& vault, std::string_view id) {
  const std::string_view trimmed = base::trim_white_space(id);
  // A blank id means there is nothing to delete and gives false, whereas reading with a blank id
  // is an error.
  if (trimmed.empty()) return false;
  if (!is_device_sealed_id(trimmed)) return delete_secret(vault, trimmed);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  TRY(lock.connection().execute("DELETE FROM connect_device_secrets WHERE id = ?1", trimmed));
  // The count belongs to the DELETE just run on this connection, so it is read while the lock is
  // still held. An id without a row gives false.
  return lock.connection().changes() > 0;
}

base::Result<StoredModuleSecret> put_connect_secret(VaultManager& vault, std::string_view name,
                                                    std::string_view plaintext) {
  // The kind is fixed only when storing; the read and delete counterparts below pass on the id
  // alone.
  return put_module_secret(vault, kConnectCredentialKind, name, plaintext);
}

base::Result<std::string> get_connect_secret_plaintext(VaultManager& vault, std::string_view id) {
  return get_module_secret_plaintext(vault, id);
}

base::Result<bool> delete_connect_secret(VaultManager& vault, std::string_view id) {
  return delete_module_secret(vault, id);
}

}  // namespace varmello::vault
