// The master password, the recovery phrase and the data key: set-up, unlocking with either
// secret, the password check and locking. The Argon2id derivations and the file work run with no
// lock held; the key lock is taken only to fill or clear the slot.

#include <mutex>
#include <system_error>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/text.h"
#include "crypto/bip39.h"
#include "crypto/random.h"
#include "vault/db/sqlite.h"
#include "vault/key_wrap.h"
#include "vault/text_internal.h"
#include "vault/vault_manager.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMinMasterPasswordCharacters = 6;

// Wipes a text holding a secret (a recovery phrase) when it goes out of scope.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { crypto::secure_zero(text); }
};

// The salt, nonce and wrapped key of one of the two wrappings, decoded from their hex form.
struct WrappingFields {
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> nonce;
  std::vector<std::uint8_t> wrapped_dek;
};

struct WrappingMessages {
  const char* salt;
  const char* nonce;
  const char* wrapped_dek;
};

base::Result<std::vector<std::uint8_t>> decode_field(std::string_view hex, const char* message) {
  auto decoded = base::hex_decode(hex);
  if (!decoded) return base::Error::invalid(message).with_cause(std::move(decoded).error());
  return std::move(*decoded);
}

base::Result<WrappingFields> decode_wrapping(std::string_view salt, std::string_view nonce,
                                             std::string_view wrapped_dek,
                                             const WrappingMessages& messages) {
  WrappingFields fields;
  fields.salt = TRY(decode_field(salt, messages.salt));
  fields.nonce = TRY(decode_field(nonce, messages.nonce));
  fields.wrapped_dek = TRY(decode_field(wrapped_dek, messages.wrapped_dek));
  return fields;
}

constexpr WrappingMessages kPasswordMessages{"Corrupt pass salt", "Corrupt pass nonce",
                                             "Corrupt wrapped DEK"};
constexpr WrappingMessages kRecoveryMessages{"Corrupt recovery salt", "Corrupt recovery nonce",
                                             "Corrupt recovery wrapped DEK"};

// Derives the key-encryption key of `secret` and opens the wrapped data key with it; a failed
// opening is `mismatch_message` with the unwrap error as cause.
base::Result<DataKey> open_wrapping(std::string_view secret, const WrappingFields& fields,
                                    const char* mismatch_message) {
  const SecretKey kek = TRY(derive_kek(secret, fields.salt));
  auto dek = unwrap_dek(fields.wrapped_dek, fields.nonce, kek);
  if (!dek) {
    return base::Error::permission(mismatch_message).with_cause(std::move(dek).error());
  }
  return std::move(*dek);
}

base::Result<DataKey> open_with_password(const VaultManager& vault, std::string_view password) {
  const VaultMetaFile meta = TRY(vault.read_meta());
  const WrappingFields fields = TRY(decode_wrapping(meta.pass_salt_hex, meta.pass_nonce_hex,
                                                    meta.pass_wrapped_dek_hex, kPasswordMessages));
  return open_wrapping(password, fields, "Invalid master password");
}

// "vault-meta.json" there but not readable as text: its damage, naming the file, which is left
// where it is (set-up never writes over it: the vault counts as set up while it is there).
base::Error damaged_meta_error(const fs::path& path, base::Error cause) {
  const std::string file = base::path_to_text(path);
  return base::Error::invalid(
             "A sz\u00e9f kulcsf\u00e1jlja (" + file +
             ") s\u00e9r\u00fclt, ez\u00e9rt a sz\u00e9f nem nyithat\u00f3 fel; a f\u00e1jl "
             "\u00e9rintetlen marad a hely\u00e9n, \u00e9s semmi nem \u00edr\u00f3dik "
             "f\u00f6l\u00e9. Tegye vissza egy ment\u00e9sb\u0151l. (The vault's key file " +
             file +
             " is damaged, so the vault cannot be unlocked; the file is left where it is and "
             "nothing is written over it. Put it back from a backup.)")
      .with_cause(std::move(cause));
}

base::Error unreadable_meta_error(const fs::path& path, base::Error cause) {
  const std::string file = base::path_to_text(path);
  const base::ErrorKind kind = cause.kind();
  return base::Error(kind, "A sz\u00e9f kulcsf\u00e1jlja (" + file +
                               ") nem olvashat\u00f3: ellen\u0151rizze a tulajdonos\u00e1t "
                               "\u00e9s a jogosults\u00e1gait. (The vault's key file " +
                               file + " cannot be read: check its owner and permissions.)")
      .with_cause(std::move(cause));
}

// A set-up that would write a new key beside sealed data whose key file is gone.
base::Result<void> refuse_set_up_over_sealed_data(VaultManager& vault) {
  std::optional<std::string> sealed;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
    sealed = TRY(sealed_data_without_key_file(lock.connection(), vault.vault_dir()));
  }
  if (sealed) return base::Error::conflict(std::move(*sealed));
  return base::ok();
}

}  // namespace

base::Result<std::optional<std::string>> sealed_data_without_key_file(db::Connection& connection,
                                                                      const fs::path& vault_dir) {
  const std::int64_t secrets = TRY(connection.query_int64("SELECT count(*) FROM vault_secrets"));
  std::int64_t containers = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(vault_dir / "containers", error)) {
    if (entry.path().extension() == ".qvvault") ++containers;
  }
  if (secrets == 0 && containers == 0) return std::optional<std::string>();
  const std::string file = base::path_to_text(vault_dir / kVaultMetaFileName);
  const std::string secret_count = std::to_string(secrets);
  const std::string container_count = std::to_string(containers);
  return std::optional<std::string>(
      "A sz\u00e9f titkos\u00edtott adatokat \u0151riz (" + secret_count + " titok, " +
      container_count + " lez\u00e1rt t\u00e1rol\u00f3), de a kulcsf\u00e1jlja (" + file +
      ") hi\u00e1nyzik: \u00faj sz\u00e9f nem hozhat\u00f3 l\u00e9tre f\u00f6l\u00f6tt\u00fck, "
      "mert a r\u00e9gi titkok olvashatatlann\u00e1 v\u00e1ln\u00e1nak. Tegye vissza a "
      "vault-meta.json f\u00e1jlt egy ment\u00e9sb\u0151l. (The vault holds encrypted data (" +
      secret_count + " secrets, " + container_count + " sealed containers) but its key file " +
      file +
      " is missing: a new vault cannot be set up over them, as the old secrets would become "
      "unreadable. Put vault-meta.json back from a backup.)");
}

std::optional<std::string> VaultManager::missing_key_file_notice() const {
  std::lock_guard lock(shared_->notices_mutex);
  return shared_->key_file_notice;
}

base::Result<VaultMetaFile> VaultManager::read_meta() const {
  const fs::path path = vault_dir_ / kVaultMetaFileName;
  // Under the vault's file lock, so that a read never falls between another process's check
  // and its write. The file is only ever replaced whole, so a folder where the lock file cannot
  // be made (a read-only medium) is still read.
  auto text = [&] {
    [[maybe_unused]] auto files_locked = lock_vault_files(vault_dir_);
    return base::read_file(path);
  }();
  // Only a file that is not there means a vault never set up; one that is there but does not
  // read is the vault's damaged key file, never passed off as a new vault.
  if (!text && text.error().kind() == base::ErrorKind::not_found) {
    return base::Error::not_found("Vault is not initialized yet")
        .with_cause(std::move(text).error());
  }
  if (!text) return unreadable_meta_error(path, std::move(text).error());
  if (!base::is_valid_utf8(*text)) {
    return base::Error::invalid("Invalid vault-meta.json")
        .with_cause(
            damaged_meta_error(path, base::Error::invalid("stream did not contain valid UTF-8")));
  }
  auto meta = base::json::from_json<VaultMetaFile>(*text);
  if (!meta)
    return base::Error::invalid("Invalid vault-meta.json").with_cause(std::move(meta).error());
  return std::move(*meta);
}

base::Result<std::string> VaultManager::init(std::string_view master_password) {
  // Two set-ups at once, in this process or in two: the second waits here and then finds the
  // file the first one wrote.
  std::lock_guard<std::mutex> serialised(shared_->init_mutex);
  // Before the file lock: the database lock is never taken under it here (a reader of the
  // file may hold the database lock while it waits for the file lock).
  if (!is_initialized()) TRY(refuse_set_up_over_sealed_data(*this));
  const base::FileLock files_locked = TRY(lock_vault_files(vault_dir_));
  if (is_initialized()) return base::Error::conflict("Vault is already initialized");
  if (count_characters(base::trim_white_space(master_password)) < kMinMasterPasswordCharacters) {
    return base::Error::invalid("Master password must be at least 6 characters long");
  }

  const DataKey dek(crypto::random_array<32>());
  const crypto::SecretArray<32> entropy(crypto::random_array<32>());
  auto mnemonic = crypto::bip39_mnemonic_from_entropy(entropy.view());
  if (!mnemonic) {
    return base::Error::internal("Failed to generate 24-word BIP39 recovery phrase")
        .with_cause(std::move(mnemonic).error());
  }
  std::string phrase = std::move(*mnemonic);
  WipeOnExit wipe_phrase{phrase};

  const auto pass_salt = crypto::random_array<kKekSaltSize>();
  const auto rec_salt = crypto::random_array<kKekSaltSize>();
  const SecretKey pass_kek = TRY(derive_kek(master_password, pass_salt));
  const SecretKey rec_kek = TRY(derive_kek(phrase, rec_salt));
  const WrappedDek pass_wrapped = TRY(wrap_dek(dek, pass_kek));
  const WrappedDek rec_wrapped = TRY(wrap_dek(dek, rec_kek));

  VaultMetaFile meta;
  meta.version = 2;
  meta.pass_salt_hex = base::hex_encode(pass_salt);
  meta.pass_nonce_hex = base::hex_encode(pass_wrapped.nonce);
  meta.pass_wrapped_dek_hex = base::hex_encode(pass_wrapped.ciphertext);
  meta.rec_salt_hex = base::hex_encode(rec_salt);
  meta.rec_nonce_hex = base::hex_encode(rec_wrapped.nonce);
  meta.rec_wrapped_dek_hex = base::hex_encode(rec_wrapped.ciphertext);
  meta.created_at_ms = now_ms();
  meta.recovery_words = 24;

  // The file holds both wrappings of the data key: it is written owner-only, like a key file,
  // through a temporary file of its own.
  TRY(base::write_file_atomic(vault_dir_ / kVaultMetaFileName, base::json::to_json_pretty(meta),
                              base::FileMode::private_0600));

  TRY(store_data_key(dek));
  return std::string(phrase);
}

base::Result<void> VaultManager::unlock_with_password(std::string_view master_password) {
  DataKey dek = TRY(open_with_password(*this, master_password));
  return store_data_key(std::move(dek));
}

base::Result<void> VaultManager::unlock_with_recovery(std::string_view recovery_phrase) {
  auto canonical = crypto::bip39_canonical_phrase(base::trim_white_space(recovery_phrase));
  if (!canonical) {
    return base::Error::invalid("Invalid 12-word or 24-word BIP39 recovery phrase")
        .with_cause(std::move(canonical).error());
  }
  std::string phrase = std::move(*canonical);
  WipeOnExit wipe_phrase{phrase};

  const VaultMetaFile meta = TRY(read_meta());
  const WrappingFields fields = TRY(decode_wrapping(meta.rec_salt_hex, meta.rec_nonce_hex,
                                                    meta.rec_wrapped_dek_hex, kRecoveryMessages));
  DataKey dek = TRY(open_wrapping(phrase, fields, "Recovery phrase does not match this Vault"));
  return store_data_key(std::move(dek));
}

base::Result<void> VaultManager::verify_master_password(std::string_view master_password) {
  DataKey dek = TRY(open_with_password(*this, master_password));
  dek.wipe();
  // The check counts as activity but unlocks nothing: a vault already past its idle time is
  // locked first, so that the activity marked here cannot keep its key in the slot.
  enforce_auto_lock_if_expired();
  touch_activity();
  return base::ok();
}

void VaultManager::lock() {
  auto slot = dek_->lock();
  if (slot.poisoned()) return;
  if (slot->has_value()) (*slot)->wipe();
  slot->reset();
}

base::Result<void> VaultManager::store_data_key(DataKey key) {
  {
    auto slot = dek_->lock();
    if (slot.poisoned()) return vault_lock_poisoned();
    if (slot->has_value()) (*slot)->wipe();
    *slot = std::move(key);
  }
  touch_activity();
  return base::ok();
}

}  // namespace varmello::vault
