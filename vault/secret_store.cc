#include "vault/secret_store.h"

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/sqlite.h"
#include "vault/sealed_text_internal.h"
#include "vault/text_internal.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

constexpr std::string_view kBullets = "\u2022\u2022\u2022\u2022";
constexpr std::size_t kPreviewLengthFrom = 7;

}  // namespace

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
  dek.wipe();
  if (!sealed) return sealed.error();

  SecretMetaDto meta;
  meta.id = base::new_uuid_v4();
  meta.name = std::string(trimmed_name);
  meta.preview = secret_preview(plaintext);
  meta.created_at_ms = vault.now_ms();

  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  meta.kind = std::string(base::trim_white_space(kind));
  TRY(lock.connection().execute(
      "INSERT INTO vault_secrets (id, name, kind, nonce_hex, ciphertext_hex, preview, "
      "created_at_ms)\n             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      meta.id, meta.name, meta.kind, sealed->nonce_hex, sealed->ciphertext_hex, meta.preview,
      static_cast<std::int64_t>(meta.created_at_ms)));
  return meta;
}

base::Result<std::vector<SecretMetaDto>> list_secrets(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  db::Statement rows = TRY(lock.connection().prepare(
      "SELECT id, name, kind, preview, created_at_ms FROM vault_secrets ORDER BY created_at_ms "
      "DESC"));
  std::vector<SecretMetaDto> secrets;
  while (TRY(rows.step())) {
    SecretMetaDto meta;
    meta.id = TRY(rows.column_text(0));
    meta.name = TRY(rows.column_text(1));
    meta.kind = TRY(rows.column_text(2));
    meta.preview = TRY(rows.column_text(3));
    meta.created_at_ms = static_cast<std::uint64_t>(TRY(rows.column_int64(4)));
    secrets.push_back(std::move(meta));
  }
  return secrets;
}

base::Result<std::string> get_secret_plaintext(VaultManager& vault, std::string_view id) {
  DataKey dek = TRY(vault.current_dek());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  db::Statement row = TRY(lock.connection().prepare(
      "SELECT nonce_hex, ciphertext_hex FROM vault_secrets WHERE id = ?1"));
  TRY(row.bind(1, id));
  if (!TRY(row.step())) return base::Error::not_found("Secret not found");
  const std::string nonce_hex = TRY(row.column_text(0));
  const std::string ciphertext_hex = TRY(row.column_text(1));
  auto text = open_sealed_text(dek.view(), nonce_hex, ciphertext_hex,
                               {.bad_nonce = "Corrupt secret nonce length",
                                .not_opened = "Decryption failed \u2014 invalid Vault key",
                                .not_utf8 = "Secret is not valid UTF-8"});
  dek.wipe();
  return text;
}

base::Result<bool> delete_secret(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  TRY(lock.connection().execute("DELETE FROM vault_secrets WHERE id = ?1", id));
  return lock.connection().changes() > 0;
}

}  // namespace varmello::vault
