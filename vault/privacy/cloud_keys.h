#pragma once
// The base keys of zero-knowledge sealing, each 32 bytes and never used to encrypt directly:
// the custom sync key (Argon2id over the user's sync passphrase, salted from the account id,
// kept in "cloud_sync_key.bin"), the vault's data key, and the automatic account key (BLAKE3
// over the account id and the build's automatic-key context). Which key seals, and which keys
// are tried, in order, when opening.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

inline constexpr std::string_view kCloudSyncKeyFileName = "cloud_sync_key.bin";
inline constexpr std::string_view kCloudKeyModeCustom = "custom_zk_passphrase";
inline constexpr std::string_view kCloudKeyModeAuto = "auto_e2e";

// White space (Unicode White_Space) removed from both ends, then A-Z lowered; every other
// character unchanged.
std::string normalize_account_id(std::string_view account_id);

// The automatic account key: BLAKE3 derive-key(automatic-key context, BLAKE3(account hash label
// || normalised id)). The same on every device signed in to the account. Never fails.
SecretKey derive_auto_e2e_cloud_key(VaultManager& vault, std::string_view account_id);

// Sets (a non-blank passphrase) or removes (a blank one) the custom sync key; returns the mode
// now in force. Needs no unlocked vault; nothing is re-sealed.
base::Result<std::string> set_cloud_sync_passphrase(VaultManager& vault,
                                                    std::string_view account_id,
                                                    std::string_view passphrase);

// The custom sync key when "cloud_sync_key.bin" holds exactly 32 bytes.
std::optional<SecretKey> read_custom_cloud_sync_key(VaultManager& vault);

// "custom_zk_passphrase" while a custom sync key is available, else "auto_e2e".
std::string cloud_sync_key_mode(VaultManager& vault);

// "cloud_sync_key.bin" there but giving no key. The file itself stays where it is: while it is
// there nothing is sealed under another key (primary_cloud_key_for_account), until the
// passphrase is set again or cleared.
struct CloudSyncKeyProblem {
  std::filesystem::path file;
  // Damaged (its bytes read, but not a key): a copy of them kept beside it as
  // "cloud_sync_key.bin.corrupt-<unix ms>" (made once, owner-only). Else the file could not be
  // read now, and `reason` says why.
  bool damaged = false;
  std::optional<std::filesystem::path> copy;
  std::string reason;
};

// The problem of the key file, none when it holds a key or is not there.
std::optional<CloudSyncKeyProblem> cloud_sync_key_problem(VaultManager& vault);

// What the page says of it: the file, where its copy is, and that nothing is sealed meanwhile.
std::string cloud_sync_key_problem_notice(const CloudSyncKeyProblem& problem);

// The base key for sealing: the custom sync key, else the automatic key of a non-blank account
// id, else the data key; else the Hungarian hint that no key is available. A key file that is
// there but gives no key (damaged, a folder, unreadable) is an error naming it, not a fall-back
// to the other keys: what the user chose to seal under the passphrase is not sealed under a
// weaker key until the passphrase is set again or cleared.
base::Result<SecretKey> primary_cloud_key_for_account(VaultManager& vault,
                                                      std::string_view account_id);

// The keys tried when opening, each only when available: the custom sync key, the data key
// (always asked for, so opening while unlocked counts as activity), the automatic key.
std::vector<SecretKey> candidate_cloud_keys_for_account(VaultManager& vault,
                                                        std::string_view account_id);

}  // namespace varmello::vault
