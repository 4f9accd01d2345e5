#pragma once
// For the file routes' tests: a temporary folder with a service configuration and a tree to work
// on, the routes called through the real route table, and small file helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilesFixture : public ::testing::Test {
 protected:
  TempDir dir_;
  RouteHarness api_{dir_.path() / "config"};
  std::filesystem::path root_ = dir_.path() / "tree";

  void SetUp() override { std::filesystem::create_directories(root_); }
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

}  // namespace varmello::daemon::testing
