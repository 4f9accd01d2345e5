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

using base::testing::where_permissions_apply;

class EngineSandboxTest : public base::testing::SandboxedTest {
 protected:
  std::filesystem::path write(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

}  // namespace varmello::sync::test_support
