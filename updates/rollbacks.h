#pragma once
// Rollback points in the version folder store: a copy of the running program, the listing
// (newest first), the pruning to a number of versions (the running version's copy always
// stays), and the sizes of stored packages.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "updates/version_store.h"

namespace varmello::updates {

std::uint64_t compute_path_bytes(const std::filesystem::path& path);
base::Result<LocalRollbackVersionDto> backup_current_version_locally(
    const std::filesystem::path& config_dir);
std::vector<LocalRollbackVersionDto> list_local_rollbacks(const std::filesystem::path& config_dir);
void prune_local_rollbacks(const std::filesystem::path& config_dir, std::uint64_t keep);

}  // namespace varmello::updates
