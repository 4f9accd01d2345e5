#pragma once
// Creating a folder with its missing parents, the failure naming the folder.

#include <filesystem>
#include <system_error>

#include "base/result.h"
#include "base/text.h"

namespace varmello::profile {

inline base::Result<void> make_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return base::Error::io("cannot create " + base::path_to_text(folder))
        .with_cause(base::Error::io(error.message()));
  }
  return {};
}

}  // namespace varmello::profile
