#pragma once
// Turning the location texts of a request into local paths, as every file-operation tool does.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace varmello::ops {

// The file-system path of a local location text (a plain path counts as local). A text that is
// no location fails with the location parser's message; another scheme fails with `refusal`.
base::Result<std::filesystem::path> local_path_of(std::string_view uri_text,
                                                  std::string_view refusal);

}  // namespace varmello::ops
