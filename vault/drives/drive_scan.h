#pragma once
// The drive scan: reads the whole file tree of one registered drive into the catalog (under a
// catalog volume whose id is the drive id), reports its progress stage by stage, and records a
// snapshot with the changes since the previous scan.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "vault/catalog/scan_bounds.h"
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
  // The attached drives, for registering a drive by its mount path, and for a drive scanned by
  // its id at its recorded mount path: when another disk that tells its serial is mounted there
  // now, the scan fails as for a path that is not reachable.
  HardwareProbe probe = system_hardware_probe();
  // The home folder whose "Library" folder is left out; HOME when absent.
  std::optional<std::filesystem::path> home;
  std::size_t max_entries = kMaxDriveScanEntries;
  // The service's own folders: a root inside one is refused, one below the root left out. The
  // vault's folder is always refused; a symbolic link is hashed only when its target lies
  // inside the root.
  ScanWalls walls;
};

base::Result<DriveScanResultDto> scan_drive_with_progress(VaultManager& vault,
                                                          const DriveScanRequest& request,
                                                          const DriveScanProgress& progress);
base::Result<DriveScanResultDto> scan_drive_with_progress(VaultManager& vault,
                                                          const DriveScanRequest& request,
                                                          const DriveScanProgress& progress,
                                                          const DriveScanOptions& options);

}  // namespace varmello::vault
