#pragma once
// Catalog volumes of locally scanned folders: the volume marker that gives a folder a lasting
// identity, the local-folder scan and the volume list.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/catalog/scan_bounds.h"

namespace varmello::vault {

class VaultManager;

// ".varmello-volume.json" at the root of a scanned folder.
inline constexpr std::string_view kVolumeMarkerFileName = ".varmello-volume.json";

struct VolumeMarker {
  std::string volume_id;
  std::string label;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(VolumeMarker, JREQ(volume_id), JREQ(label), JREQ(created_at_ms));

struct ScanSummaryDto {
  std::string volume_id;
  std::string label;
  std::uint64_t scanned_files = 0;
  std::uint64_t hashed_files = 0;
  std::uint64_t total_bytes = 0;
};
VARMELLO_RECORD(ScanSummaryDto, JREQ(volume_id), JREQ(label), JREQ(scanned_files),
                JREQ(hashed_files), JREQ(total_bytes));

struct CatalogVolumeDto {
  std::string id;
  std::string label;
  std::string mount_path;
  std::string fs_type;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  std::uint64_t last_seen_ms = 0;
  bool is_cloud = false;
  bool is_online = false;
  std::uint64_t file_count = 0;
};
VARMELLO_RECORD(CatalogVolumeDto, JREQ(id), JREQ(label), JREQ(mount_path), JREQ(fs_type),
                JREQ(total_bytes), JREQ(available_bytes), JREQ(last_seen_ms), JREQ(is_cloud),
                JREQ(is_online), JREQ(file_count));

// "VL-VOL-" and 12 upper-case hexadecimal digits of a fresh random UUID.
std::string new_volume_id();
// "VL-VOL-" and the first 12 hexadecimal digits, upper case, of BLAKE3 of `root_text`: the id
// of a folder whose marker cannot be written, the same for as long as its path stays.
std::string volume_id_for_path(std::string_view root_text);

// Scans the folder `path` into its catalog volume: the marker gives the volume id (a new
// marker is made when none counts; a marker naming a registered drive, or copied from a volume
// still at its own folder, does not count), every file and folder below becomes an `entries` row
// with its BLAKE3 hash, and a file whose path, size and modification time are unchanged since the
// last scan keeps its stored hash without being read. All rows are written in one transaction.
// `label`: the label asked for (absent or blank: none); `is_cloud`: the folder is a
// cloud-synchronised copy. Fails with "Scan root does not exist or is not a directory: {path}".
// The scan never reads inside the vault's folder nor the folders of `walls` (a root inside one
// is refused; such a folder below the root is left out), and hashes a symbolic link only when
// its target lies inside the root.
base::Result<ScanSummaryDto> scan_local_path(VaultManager& vault, std::string_view path,
                                             const std::optional<std::string>& label,
                                             bool is_cloud);
base::Result<ScanSummaryDto> scan_local_path(VaultManager& vault, std::string_view path,
                                             const std::optional<std::string>& label, bool is_cloud,
                                             const ScanWalls& walls);

// Every catalog volume, most recently seen first, with its file count and whether its mount
// path exists now.
base::Result<std::vector<CatalogVolumeDto>> list_volumes(VaultManager& vault);

}  // namespace varmello::vault
