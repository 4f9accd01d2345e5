#pragma once

// Whether a folder whose files steer the program is this user's alone to fill.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace varmello::base {

// Refuses a folder that another user owns (made first under a shared folder such as /tmp, or a
// link to a folder of theirs) or that any user may write without the sticky bit: that user could
// put files of their own in it. `what` names the folder in the message ("configuration folder").
// A folder that does not exist passes when `missing_is_fine`; otherwise its stat error returns.
Result<void> check_folder_is_ours(const std::filesystem::path& folder, std::string_view what,
                                  bool missing_is_fine = false);

}  // namespace varmello::base
