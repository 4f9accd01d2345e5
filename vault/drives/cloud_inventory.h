#pragma once
// The cloud inventory bundle: the detail records of the registered drives (or of the drives
// opted into cloud sync) as one gzip-compressed JSON file in the vault directory, and its
// status against the free quota.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/drives/drive_records.h"
#include "vault/drives/hardware_probe.h"

namespace varmello::vault {

class VaultManager;

inline constexpr std::string_view kCloudInventoryBundleFileName = "cloud-inventory-bundle.json.gz";
inline constexpr std::string_view kCloudInventorySchema = "quendrial-drive-inventory.v1";
inline constexpr std::uint64_t kCloudInventoryFreeQuotaBytes = 104'857'600;
// The maker's account credits page and web portal.
inline constexpr std::string_view kCreditLedgerUrl = "https://quendrial.app/account/credits";
inline constexpr std::string_view kPortalUrl = "https://quendrial.app/portal";

// The bundle's document. Its members are declared in the order of their names, and the drive
// records are free-form values, so every object of the document has its keys sorted.
struct CloudInventoryBundle {
  std::vector<base::json::Value> drives;
  std::uint64_t exported_at_ms = 0;
  std::uint64_t free_quota_bytes = kCloudInventoryFreeQuotaBytes;
  std::string schema = std::string(kCloudInventorySchema);
};
VARMELLO_RECORD(CloudInventoryBundle, JREQ(drives), JREQ(exported_at_ms), JREQ(free_quota_bytes),
                JREQ(schema));

// One gzip member (no name, comment or extra field, time 0, operating system 255) holding
// `bytes` deflated at level 6.
base::Result<std::string> gzip_compress(std::string_view bytes);

base::Result<CloudInventoryStatusDto> cloud_inventory_status(VaultManager& vault);

// Writes the bundle through a temporary sibling renamed over the old one, so a failed export
// leaves the previous bundle whole, then answers the fresh status.
base::Result<CloudInventoryStatusDto> export_cloud_inventory_bundle(VaultManager& vault,
                                                                    bool only_opted_in);
base::Result<CloudInventoryStatusDto> export_cloud_inventory_bundle(VaultManager& vault,
                                                                    bool only_opted_in,
                                                                    const HardwareProbe& probe);

}  // namespace varmello::vault
