#include "base/sandbox_test_support.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace varmello::base::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varmello-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // mkdtemp makes it 0700; tests that check what another user may read (a child dropped to
  // "nobody") need to reach inside, as in any folder made under the usual umask.
  std::filesystem::permissions(
      path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                 std::filesystem::perms::others_exec);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make folders unwritable; give the owner access back before removing, each folder
  // before the walk enters it. Symbolic links are passed over: chmod would follow them and
  // change what they point to (tests link to /etc/passwd and /dev/zero).
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_symlink(ignored)) continue;
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

bool where_permissions_apply(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  pid_t child = ::fork();
  if (child == 0) {
    bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(dropped && check() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace varmello::base::testing
