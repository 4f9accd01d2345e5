#pragma once
// Module secrets: credentials that must work even while the vault is locked (messaging
// connector tokens, e-signature provider credentials, the local signing key). A module secret
// goes into the secret store when that store accepts it (the vault is unlocked); otherwise it is
// sealed with the per-installation device key "connect_seal.key" and kept in the table
// `connect_device_secrets`. The id tells later reads and deletes which store holds it: device
// ids begin with "devseal:".
//
// A device-sealed secret is protected by the file permissions of the key file and the
// database, not by the master password.

#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

inline constexpr std::string_view kDeviceSealKeyFileName = "connect_seal.key";
inline constexpr std::string_view kDeviceSealedIdPrefix = "devseal:";
inline constexpr std::string_view kStorageVault = "pq_vault";
inline constexpr std::string_view kStorageDeviceSealed = "device_sealed";
inline constexpr std::string_view kConnectCredentialKind = "connect_credential";

struct StoredModuleSecret {
  std::string id;
  std::string storage;  // kStorageVault or kStorageDeviceSealed
};

// The 32-byte device key, created on first use (mode 0600, written through a temporary file).
// A key file of any other length is an error, never replaced: replacing it would make every
// secret sealed under it unreadable.
base::Result<SecretKey> device_seal_key(VaultManager& vault);

base::Result<StoredModuleSecret> put_module_secret(VaultManager& vault, std::string_view kind,
                                                   std::string_view name,
                                                   std::string_view plaintext);
base::Result<std::string> get_module_secret_plaintext(VaultManager& vault, std::string_view id);
base::Result<bool> delete_module_secret(VaultManager& vault, std::string_view id);

// The messaging connectors' forms, with the kind "connect_credential".
base::Result<StoredModuleSecret> put_connect_secret(VaultManager& vault, std::string_view name,
                                                    std::string_view plaintext);
base::Result<std::string> get_connect_secret_plaintext(VaultManager& vault, std::string_view id);
base::Result<bool> delete_connect_secret(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
