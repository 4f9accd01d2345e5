#pragma once
// The cloud push's overwrite guard: refuses an upload that would lose data or write over a
// newer cloud copy written by another machine.

#include <optional>
#include <string>
#include <utility>

#include "profile/profile_document.h"

namespace varmello::profile {

// (code, Hungarian reason) of the first rule that holds, or none when the upload may go ahead.
// `outgoing` is the filtered document to upload, `cloud` the opened cloud copy.
std::optional<std::pair<std::string, std::string>> evaluate_cloud_push_overwrite_guard(
    const VuradProfileConfig& outgoing, const VuradProfileConfig& cloud,
    const std::optional<std::string>& local_etag, const std::optional<std::string>& cloud_etag);

}  // namespace varmello::profile
