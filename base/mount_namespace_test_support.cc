/*
 * Forks a child that enters new user and mount namespaces, maps itself to root there, makes the
 * bind mounts in list order and exits with the result of the body. The parent waits and turns the
 * exit status into the answer, with one reserved code for a setup that failed.
 */
#include "base/mount_namespace_test_support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace varmello::base::testing {
namespace {

constexpr int kNoNamespace = 77;

bool write_whole(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  const bool ok =
      fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace

std::optional<int> exit_code_with_mounts(const std::vector<BindMount>& mounts,
                                         const std::function<int()>& body) {
  // Read before the child unshares: in a new user namespace without a map, these calls would
  // return the overflow id.
  const std::string uid = std::to_string(::getuid());
  const std::string gid = std::to_string(::getgid());
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        !write_whole("/proc/self/uid_map", "0 " + uid + " 1") ||
        !write_whole("/proc/self/setgroups", "deny") ||
        !write_whole("/proc/self/gid_map", "0 " + gid + " 1")) {
      std::_Exit(kNoNamespace);
    }
    for (const BindMount& mount : mounts) {
      const unsigned long flags = MS_BIND | (mount.recursive ? MS_REC : 0);
      if (::mount(mount.source.c_str(), mount.target.c_str(), nullptr, flags, nullptr) != 0) {
        std::_Exit(kNoNamespace);
      }
    }
    // Ends without running the exit handlers and static destructors copied from the parent.
    std::_Exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  if (WEXITSTATUS(status) == kNoNamespace) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace varmello::base::testing
