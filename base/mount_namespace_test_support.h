#pragma once
// Runs a check in a child process with a user and mount namespace of its own, after binding
// folders a second time elsewhere: how a test shows the same files under another canonical path
// (a bind mount, "/" mounted again) without touching the machine's own mounts.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace varmello::base::testing {

// `source` mounted again at `target` (an existing folder), with the mounts below it when
// `recursive`.
struct BindMount {
  std::filesystem::path source;
  std::filesystem::path target;
  bool recursive = false;
};

// The exit code of `body`, run in a forked child after the mounts, which only that child sees;
// none when this machine gives no user and mount namespace (or the body answers 77, the code for
// "cannot be checked here"); -1 when the child did not exit normally. Fork before the test starts
// threads of its own: the child builds whatever it needs (a service included) after the mounts.
std::optional<int> exit_code_with_mounts(const std::vector<BindMount>& mounts,
                                         const std::function<int()>& body);

}  // namespace varmello::base::testing
