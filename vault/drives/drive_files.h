#pragma once
// A drive's catalogued files with the cloud mode of each path, the per-path rules and the
// sharing policy of a drive, and the structure export of its cloud-governed paths.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/drives/drive_records.h"

namespace varmello::vault {

class VaultManager;

inline constexpr std::uint64_t kMaxDriveFileListRows = 20'000;
inline constexpr std::uint64_t kStructureExportRows = 5'000;

// Folders first, then files, each by path; `filter` (trimmed, Unicode lower-cased) must occur
// in the lower-cased path ("%" and "_" act as wildcards); `limit` is bounded to 1..20000.
// Fails with "Drive not found" for an id no registered drive has.
base::Result<std::vector<DriveFileEntryDto>> list_drive_files(
    VaultManager& vault, std::string_view drive_id, const std::optional<std::string>& filter,
    std::uint64_t limit);

// Sets (or with "inherit" removes) the rule of one path and stores the policy through
// update_drive_sharing. The path is trimmed and loses its leading "/" ("rel_path cannot be
// empty"); the mode must be inherit, off, structure_only, backup or backup_3x.
base::Result<DriveSharePolicy> set_drive_file_rule(VaultManager& vault, std::string_view drive_id,
                                                   std::string_view rel_path,
                                                   std::string_view mode);

// Stores `policy` with its mode normalised and its opt-in following the mode, in the policy and
// in the drives row alike. Fails with "Drive not found" when no row changed.
base::Result<DriveSharePolicy> update_drive_sharing(VaultManager& vault, std::string_view drive_id,
                                                    DriveSharePolicy policy);

// The first 5000 listed paths whose mode is not "off", with their mode.
base::Result<std::vector<DriveStructureEntryDto>> list_drive_structure_entries(
    VaultManager& vault, std::string_view drive_id);

// Stores the given user texts of a drive (trimmed; a field not given keeps its value) and
// answers the refreshed summary. Fails with "Drive not found", or with "Drive not found after
// metadata update" when the reload misses it.
base::Result<DriveSummaryDto> update_drive_metadata(VaultManager& vault, std::string_view drive_id,
                                                    const UpdateDriveMetadataRequest& request);

}  // namespace varmello::vault
