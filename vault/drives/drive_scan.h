#pragma once
// The drive scan: reads the whole file tree of one registered drive into the catalog (under a
// catalog volume whose id is the drive id), reports its progress stage by stage, and records a
// snapshot with the changes since the previous scan.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/drives/drive_records.h"
#include "vault/drives/hardware_probe.h"

namespace varmello::vault {

class VaultManager;

// ".quendrial-drive.json" at a drive's root.
inline constexpr std::string_view kDriveMarkerFileName = ".quendrial-drive.json";

struct DriveMarker {
  std::string drive_id;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(DriveMarker, JREQ(drive_id), JREQ(updated_at_ms));

// The walk keeps at most this many entries; the change events stored per scan are capped too.
inline constexpr std::size_t kMaxDriveScanEntries = 250'000;
inline constexpr std::size_t kMaxStoredChangeEvents = 2'000;
// Without a forced rehash, uncatalogued files above this size are not read.
inline constexpr std::uint64_t kMaxHashedFileBytes = 268'435'456;

// Receives the progress record after each stage step; it must copy what it keeps. It runs on
// the scan's thread, never with the database lock held.
using DriveScanProgress = std::function<void(const DriveScanProgressDto&)>;

struct DriveScanOptions {
  // The attached drives, for registering a drive by its mount path.
  HardwareProbe probe = system_hardware_probe();
  // The home folder whose "Library" folder is left out; HOME when absent.
  std::optional<std::filesystem::path> home;
  std::size_t max_entries = kMaxDriveScanEntries;
  // Folders the scan must never read (the service's own configuration and data folders, as
  // canonical paths): a root inside one is refused before anything is registered or written,
  // and a root that holds one walks past it.
  std::vector<std::filesystem::path> refused_folders;
};

// "A meghajtó útvonala a szolgáltatás saját mappáiban van (beállítások, kulcsok, adatok): "
// followed by the path: the scan's answer for a root inside one of `refused_folders`.
inline constexpr std::string_view kRefusedScanRootMessage =
    "A meghajtó útvonala a szolgáltatás saját mappáiban van (beállítások, kulcsok, adatok): ";

base::Result<DriveScanResultDto> scan_drive_with_progress(VaultManager& vault,
                                                          const DriveScanRequest& request,
                                                          const DriveScanProgress& progress);
base::Result<DriveScanResultDto> scan_drive_with_progress(VaultManager& vault,
                                                          const DriveScanRequest& request,
                                                          const DriveScanProgress& progress,
                                                          const DriveScanOptions& options);

}  // namespace varmello::vault
