#pragma once
// Test helpers of the engine: a per-test temporary folder with small file builders.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "base/ids.h"
#include "base/sandbox_test_support.h"

namespace varmello::sync::test_support {

// Runs `check` where file permissions apply: directly for an ordinary user, in a child process
// that has dropped to the "nobody" user when the tests run as root (who reads every file).
// Whether `check` returned true.
inline bool where_permissions_apply(const std::function<bool()>& check) {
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

class EngineSandboxTest : public base::testing::SandboxedTest {
 protected:
  std::filesystem::path write(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

}  // namespace varmello::sync::test_support
