#pragma once
// What a checked update status says about its releases: the staged package of the latest newer
// version, the first newer release and the digest a release lists for a package.

#include <filesystem>
#include <optional>
#include <string>

#include "updates/update_records.h"

namespace varmello::updates {

// Sets the staged fields when the latest newer version has a usable package, else clears them.
void annotate_staged_status(const std::filesystem::path& config_dir, UpdateStatusDto& status);

// The first newer release of the list, if any.
const ReleaseEntryDto* first_newer_release(const UpdateStatusDto& status);
// The sha256 of the release's asset at `url` (or named as its recommended asset).
std::optional<std::string> expected_release_digest(const ReleaseEntryDto& release,
                                                   const std::string& url);

}  // namespace varmello::updates
