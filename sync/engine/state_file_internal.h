#pragma once
// Writing the engine's JSON state files ("state.json", "peer_snapshots.json"): the parent folder
// made when missing, the text written to "<name>.json.tmp", flushed and renamed over the target.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace varmello::sync::internal {

base::Result<void> write_engine_state_file(const std::filesystem::path& path,
                                           std::string_view text);

}  // namespace varmello::sync::internal
