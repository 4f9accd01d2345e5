/*
 * Keeps secrets as rows whose value is sealed and whose metadata stays readable. Storing and
 * revealing first fetch the data key from the vault, so they fail while it is locked; listing and
 * deleting go straight to the database lock. The masked preview is computed once, at storing time,
 * and saved beside the ciphertext, which is how a listing can show it without decrypting.
 */
#include "vault/secret_store.h"

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/sealed_text_internal.h"
#include "vault/text_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

constexpr std::string_view kBullets = "\u2022\u2022\u2022\u2022";
constexpr std::size_t kPreviewLengthFrom = 7;

}  // namespace

// Counts characters rather than bytes, so seven two-byte letters give "(7 chars)". "  abcdef  "
// trims to 6 characters and shows the bullets alone, which does not tell it from an empty value.
std::string secret_preview(std::string_view plaintext) {
  const std::size_t characters = count_characters(base::trim_white_space(plaintext));
  if (characters < kPreviewLengthFrom) return std::string(kBullets);
  return std::string(kBullets) + " (" + std::to_string(characters) + " chars)";
}

base::Result<SecretMetaDto> put_secret(VaultManager& vault, std::string_view name,
                                       std::string_view kind, std::string_view plaintext) {
  const std::string_view trimmed_name = base::trim_white_space(name);
  if (trimmed_name.empty()) return base::Error::invalid("Secret name cannot be empty");
  DataKey dek = TRY(vault.current_dek());

  auto sealed = seal_text(dek.view(), plaintext, "Encryption failed: ");
  // The key is wiped before the result is looked at, so the failure return below and the later
  // database steps run without it.
  dek.wipe();
  if (!sealed) return sealed.error();

  SecretMetaDto meta;
  meta.id = base::new_uuid_v4();
  meta.name = std::string(trimmed_name);
  meta.preview = secret_preview(plaintext);
  meta.created_at_ms = vault.now_ms();

  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  meta.kind = std::string(base::trim_white_space(kind));
  // The named parameters are filled from two records: the metadata and the sealed pair, whose
  // field names match the last placeholders.
  TRY(db::execute_record(lock.connection(),
                         "INSERT INTO vault_secrets (id, name, kind, nonce_hex, ciphertext_hex, "
                         "preview, created_at_ms) VALUES (:id, :name, :kind, :nonce_hex, "
                         ":ciphertext_hex, :preview, :created_at_ms)",
                         meta, *sealed));
  return meta;
}

base::Result<std::vector<SecretMetaDto>> list_secrets(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  // Rows of the same millisecond are ordered by rowid, so the one inserted later comes first.
  return db::query_records<SecretMetaDto>(
      lock.connection(),
      "SELECT id, name, kind, preview, created_at_ms FROM vault_secrets ORDER BY created_at_ms "
      "DESC, rowid DESC");
}

base::Result<std::string> get_secret_plaintext(VaultManager& vault, std::string_view id) {
  // Fetching the key before the row means a locked vault reports that it is locked, even for an
  // unknown id.
  DataKey dek = TRY(vault.current_dek());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  const std::optional<SealedText> sealed = TRY(db::query_record<SealedText>(
      lock.connection(), "SELECT nonce_hex, ciphertext_hex FROM vault_secrets WHERE id = ?1", id));
  if (!sealed) return base::Error::not_found("Secret not found");
  auto text = open_sealed_text(dek.view(), sealed->nonce_hex, sealed->ciphertext_hex,
                               {.bad_nonce = "Corrupt secret nonce length",
                                .not_opened = "Decryption failed \u2014 invalid Vault key",
                                .not_utf8 = "Secret is not valid UTF-8"});
  // Runs whether the opening succeeded or failed, since `text` carries either outcome to the
  // caller.
  dek.wipe();
  return text;
}

base::Result<bool> delete_secret(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  TRY(lock.connection().execute("DELETE FROM vault_secrets WHERE id = ?1", id));
  return lock.connection().changes() > 0;
}

}  // namespace varmello::vault
