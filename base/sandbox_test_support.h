#pragma once
// A test's own folder: `TempDir`, a directory under the system's temporary directory removed with
// its contents, and `SandboxedTest`, a fixture that gives every test a fresh one. Each name is
// made by mkdtemp, so tests running side by side under `ctest -j` never share a folder.

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace varmello::base::testing
