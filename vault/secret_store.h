#pragma once
// The secret store: named secrets (passwords, access keys, credentials of outside services) in
// the table `vault_secrets`, each encrypted with ChaCha20-Poly1305 under the data key, so that a
// value can be read back only while the vault is unlocked. Listing and deleting work on the
// clear metadata and need no key.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {

class VaultManager;

// A secret's metadata; never its value, nonce or ciphertext.
struct SecretMetaDto {
  std::string id;
  std::string name;
  std::string kind;
  std::string preview;  // "••••", or "•••• (N chars)" for 7 characters or more
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(SecretMetaDto, JREQ(id), JREQ(name), JREQ(kind), JREQ(preview),
                JREQ(created_at_ms));

// The masked display form of a secret value: it reveals no character of the value, and the
// length only from 7 characters up (counted after trimming white space).
std::string secret_preview(std::string_view plaintext);

// Encrypts and stores a new secret (name and kind trimmed; the value kept exactly). Needs the
// data key.
base::Result<SecretMetaDto> put_secret(VaultManager& vault, std::string_view name,
                                       std::string_view kind, std::string_view plaintext);
// Every secret's metadata, newest first.
base::Result<std::vector<SecretMetaDto>> list_secrets(VaultManager& vault);
// The value of the secret `id`. Needs the data key.
base::Result<std::string> get_secret_plaintext(VaultManager& vault, std::string_view id);
// Deletes the secret `id`; false when there was none.
base::Result<bool> delete_secret(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
