#pragma once
// The entries of a folder read through its descriptor (getdents64): no path is built for an
// entry and nothing is followed, for walks that must not be led elsewhere by a link and for
// listings read many times a second.

#include <functional>
#include <string_view>

#include "base/result.h"

namespace varmello::base {

// Calls `visit` with the name and the type (a `DT_` value, `DT_UNKNOWN` where the file system
// does not say) of each entry of the folder open as `folder`, from the descriptor's offset on,
// "." and ".." left out. A failed read is an error naming `what`; the names visited before it
// stay visited.
Result<void> for_each_folder_entry(
    int folder, std::string_view what,
    const std::function<void(std::string_view, unsigned char)>& visit);

}  // namespace varmello::base
