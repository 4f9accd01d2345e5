#pragma once
// The vault status record: set-up and lock state, counts of secrets, containers and catalogued
// files (with how many are held on one, two, or three or more volumes), the device's hybrid
// post-quantum key id, the auto-lock setting, the recovery phrase length and the identity-login
// configuration. Computed on request, stored nowhere. Reading it while unlocked counts as vault
// activity, because deriving the key id asks for the data key.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

struct VaultStatusDto {
  bool initialized = false;
  bool unlocked = false;
  std::string vault_dir;
  std::uint64_t secret_count = 0;
  QuendrialAuthConfig quendrial_auth;
  std::uint64_t total_volumes = 0;
  std::uint64_t total_files = 0;
  std::uint64_t red_files = 0;     // content on at most one volume
  std::uint64_t yellow_files = 0;  // on exactly two
  std::uint64_t green_files = 0;   // on three or more
  std::string pq_algorithm;
  std::optional<std::string> pq_key_id;  // while unlocked
  std::uint32_t auto_lock_minutes = 0;
  std::uint64_t container_count = 0;
  std::uint8_t recovery_words = 24;
};
VARMELLO_RECORD(VaultStatusDto, JREQ(initialized), JREQ(unlocked), JREQ(vault_dir),
                JREQ(secret_count), JREQ(quendrial_auth), JREQ(total_volumes), JREQ(total_files),
                JREQ(red_files), JREQ(yellow_files), JREQ(green_files), JREQ(pq_algorithm),
                JREQ(pq_key_id), JREQ(auto_lock_minutes), JREQ(container_count),
                JREQ(recovery_words));

// Fails only when the copy query cannot be prepared, or the database lock is poisoned; a count
// that fails reads 0.
base::Result<VaultStatusDto> status(VaultManager& vault);

}  // namespace varmello::vault
