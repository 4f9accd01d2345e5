#pragma once
// The vault's two small state files: "vault-meta.json" (the data key wrapped under the master
// password and under the recovery phrase) and "vault-prefs.json" (the auto-lock setting).

#include <cstdint>
#include <string>

#include "base/json.h"

namespace varmello::vault {

inline constexpr std::string_view kVaultMetaFileName = "vault-meta.json";
inline constexpr std::string_view kVaultPrefsFileName = "vault-prefs.json";

struct VaultMetaFile {
  std::uint32_t version = 2;         // format version; init writes 2, reading ignores it
  std::string pass_salt_hex;         // Argon2id salt of the password key, 16 bytes
  std::string pass_nonce_hex;        // ChaCha20-Poly1305 nonce of the password wrapping, 12 bytes
  std::string pass_wrapped_dek_hex;  // the data key under the password key, 48 bytes
  std::string rec_salt_hex;          // Argon2id salt of the recovery key
  std::string rec_nonce_hex;         // nonce of the recovery wrapping
  std::string rec_wrapped_dek_hex;   // the data key under the recovery key
  std::uint64_t created_at_ms = 0;   // time of the set-up
  std::uint8_t recovery_words = 12;  // words of the recovery phrase; files without it mean 12
};
VARMELLO_RECORD(VaultMetaFile, JREQ(version), JREQ(pass_salt_hex), JREQ(pass_nonce_hex),
                JREQ(pass_wrapped_dek_hex), JREQ(rec_salt_hex), JREQ(rec_nonce_hex),
                JREQ(rec_wrapped_dek_hex), JREQ(created_at_ms), JDEF(recovery_words));

inline constexpr std::uint32_t kDefaultAutoLockMinutes = 15;
inline constexpr std::uint32_t kMaxAutoLockMinutes = 1440;

struct VaultPrefsFile {
  std::uint32_t auto_lock_minutes = kDefaultAutoLockMinutes;  // 0 means never
};
VARMELLO_RECORD(VaultPrefsFile, JDEF(auto_lock_minutes));

}  // namespace varmello::vault
