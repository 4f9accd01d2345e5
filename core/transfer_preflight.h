#pragma once
// The preflight estimate: how many files and bytes the local sources hold (after the skip
// rule) and whether they fit on the destination's disk. Bounded in time and file count; the
// answer says when it is only a lower bound.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/dest_volume.h"
#include "core/transfer_options.h"
#include "core/transfer_request.h"

namespace varmello::core {

struct PreflightLimits {
  std::uint64_t max_files = 250'000;
  std::uint64_t time_budget_ms = 1'500;
};

// The local paths a preflight request names. A location that does not parse fails with its
// location error, a destination that is not local with "A cél csak helyi mappa lehet";
// sources of other schemes are left out.
struct PreflightPaths {
  std::vector<std::filesystem::path> sources;
  std::filesystem::path dest_dir;
};
base::Result<PreflightPaths> resolve_preflight_paths(const TransferPreflightRequest& request);

// The estimate itself (blocking file-system work). Missing sources are left out; a folder is
// walked as the job planner expands it (walk_transfer_source: a folder the skip rule names,
// the source itself included, counts nothing), each regular file counted; the walk stops
// everything when the budget has passed or when the file cap is reached and a further entry
// exists.
TransferPreflightResponse estimate_transfer_preflight(
    const std::vector<std::filesystem::path>& sources, const std::filesystem::path& dest_dir,
    const TransferOptions& skip_options, base::Clock& clock = base::default_clock(),
    const PreflightLimits& limits = {});

// resolve_preflight_paths, then the estimate with the request's two skip settings.
base::Result<TransferPreflightResponse> preflight_transfer(
    const TransferPreflightRequest& request, base::Clock& clock = base::default_clock(),
    const PreflightLimits& limits = {});

// The answer for counted totals and the destination's volume: enough_vurad is false, with the
// warning, only when the volume's total is known and its free space is below the bytes.
TransferPreflightResponse preflight_response(std::uint64_t files, std::uint64_t bytes,
                                             bool truncated, VolumeSpace space);

// The warning for sources larger than the destination's free space.
std::string preflight_space_warning(std::uint64_t estimated_bytes, std::string_view volume_label,
                                    std::uint64_t free_bytes);

}  // namespace varmello::core
