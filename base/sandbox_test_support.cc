#include "base/sandbox_test_support.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace varmello::base::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varmello-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make folders unwritable; give the owner access back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace varmello::base::testing
