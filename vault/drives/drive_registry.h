#pragma once
// Putting attached drives into the registry: the drive list (registers new drives, refreshes
// known ones, records sightings, flags wiped drives) and the registration of a folder that is
// about to be scanned.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/drives/drive_records.h"
#include "vault/drives/hardware_probe.h"

namespace varmello::vault {

class VaultManager;

// Who is asking, trimmed; blanks become "local-node", "local" and the account subject.
struct MachineContext {
  std::string device_name;
  std::string user_sub;
  std::string user_label;
};
MachineContext effective_machine_context(std::string_view device_name, std::string_view user_sub,
                                         std::string_view user_label);

// "DRV-" and the first 12 characters of the fingerprint in upper case.
std::string drive_id_for_fingerprint(std::string_view fingerprint);

// The operating-system name written into sightings.
inline constexpr std::string_view kSightingOs = "linux";
// A drive seen again on the same machine, account and mount path within this time gets no
// new sighting.
inline constexpr std::uint64_t kSightingIntervalMs = 3'600'000;

// Probes the attached drives, registers or refreshes each in one transaction with a sighting
// when it shows up on another machine, account or mount path (or an hour after the last one),
// then answers every registered drive.
base::Result<std::vector<DriveSummaryDto>> list_drives(VaultManager& vault,
                                                       std::string_view device_name,
                                                       std::string_view user_sub,
                                                       std::string_view user_label);
base::Result<std::vector<DriveSummaryDto>> list_drives(VaultManager& vault,
                                                       std::string_view device_name,
                                                       std::string_view user_sub,
                                                       std::string_view user_label,
                                                       const HardwareProbe& probe);

// The drive id for a folder to scan: the attached drive mounted exactly there, or else a
// registry entry standing for the folder itself. Inserts a row only for a new identity and
// never writes sightings.
base::Result<std::string> register_or_find_drive_for_path(
    VaultManager& vault, std::string_view path, const std::optional<std::string>& label,
    std::string_view device_name, std::string_view user_sub, std::string_view user_label);
base::Result<std::string> register_or_find_drive_for_path(
    VaultManager& vault, std::string_view path, const std::optional<std::string>& label,
    std::string_view device_name, std::string_view user_sub, std::string_view user_label,
    const HardwareProbe& probe);

}  // namespace varmello::vault
