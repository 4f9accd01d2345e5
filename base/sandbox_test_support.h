#pragma once
// A test's own folder: `TempDir`, a directory under the system's temporary directory removed with
// its contents, and `SandboxedTest`, a fixture that gives every test a fresh one. Each name is
// made by mkdtemp, so tests running side by side under `ctest -j` never share a folder. And
// `where_permissions_apply`, for checks that file permissions stop someone.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace varmello::base::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The folder lives as long as the fixture, so it is removed after the members of a derived
// fixture (open databases, running services) are gone.
class SandboxedTest : public ::testing::Test {
 protected:
  const std::filesystem::path& root() const { return sandbox_.path(); }

 private:
  TempDir sandbox_;
};

// Runs `check` where file permissions apply: directly for an ordinary user, in a child process
// that has dropped to the "nobody" user when the tests run as root (who reads every file).
// Whether `check` returned true.
bool where_permissions_apply(const std::function<bool()>& check);

}  // namespace varmello::base::testing
