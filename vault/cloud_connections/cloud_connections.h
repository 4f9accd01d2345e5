#pragma once
// The store of connections to outside storage: rows of the `cloud_connections` table, each
// naming its credential by the id of a vault secret. The store never contacts a storage
// service; the callers that test, mount and back up connections record their outcome here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/cloud_connections/cloud_connection_records.h"

namespace varmello::vault {

class VaultManager;

// The name under which a connection's credential is stored in the secret store.
inline constexpr std::string_view kCloudSecretNamePrefix = "Astrevina: ";

base::Result<std::optional<CloudConnectionDto>> get_cloud_connection(VaultManager& vault,
                                                                     std::string_view id);
// Every connection, most recently changed first. A row that cannot be read is left out, and a
// failing step ends the list with the rows read so far.
base::Result<std::vector<CloudConnectionDto>> list_cloud_connections(VaultManager& vault);
// The mounted connections that serve as drives ("virtual_drive" or "both"), by name.
base::Result<std::vector<CloudConnectionDto>> list_mounted_cloud_drives(VaultManager& vault);

// Creates or replaces a connection. A replaced one keeps its creation time, status, last check
// and error, its secret when the request names none, and its mounted flag when the request
// does not set it. A plain secret is stored only while the vault is unlocked; otherwise it is
// dropped without an error. Fails with "Connection name cannot be empty".
base::Result<CloudConnectionDto> upsert_cloud_connection(VaultManager& vault,
                                                         UpsertCloudConnectionReq request);

// True when a row was deleted. The connection's vault secret stays.
base::Result<bool> delete_cloud_connection(VaultManager& vault, std::string_view id);

// The record after the change; none for an unknown id. Without a folder the stored one stays.
base::Result<std::optional<CloudConnectionDto>> set_cloud_connection_mounted(
    VaultManager& vault, std::string_view id, bool mounted,
    const std::optional<std::string>& local_dir);

base::Result<std::optional<CloudConnectionDto>> update_cloud_connection_status(
    VaultManager& vault, std::string_view id, std::string_view status, std::string_view last_error);

}  // namespace varmello::vault
