#pragma once
// The drive routes' tests: the service's routes over a temporary configuration, `lsblk`
// replaced by a script first on PATH (it records each run and reports no hardware, so the
// drives of a test are the folders it scans), and a drives tree of known files.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/file_io.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon::testing {

class LsblkOnPath {
 public:
  explicit LsblkOnPath(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const auto script = folder_ / "lsblk";
    EXPECT_TRUE(base::write_file(script, "#!/bin/sh\necho \"$@\" >> '" + calls_file().string() +
                                             "'\necho '{\"blockdevices\":[]}'\n"));
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
    ::setenv("PATH", (folder_.string() + ":" + saved_).c_str(), 1);
  }
  ~LsblkOnPath() { ::setenv("PATH", saved_.c_str(), 1); }
  LsblkOnPath(const LsblkOnPath&) = delete;
  LsblkOnPath& operator=(const LsblkOnPath&) = delete;

  std::filesystem::path calls_file() const { return folder_ / "lsblk-calls"; }
  bool was_run() const { return std::filesystem::exists(calls_file()); }

 private:
  std::filesystem::path folder_;
  std::string saved_;
};

class DrivesTest : public ::testing::Test {
 protected:
  // A drive's folder tree: 2 folders below "photos" and "docs", 5 files.
  std::filesystem::path make_drive(const std::string& name) {
    const auto root = dir_.path() / name;
    for (const auto& [path, content] : std::initializer_list<std::pair<const char*, const char*>>{
             {"docs/a.txt", "alpha"},
             {"docs/b.txt", "bravo!"},
             {"photos/x.jpg", "jpeg bytes"},
             {"photos/raw/y.raw", "raw bytes, larger"},
             {"top.bin", "t"}}) {
      std::filesystem::create_directories((root / path).parent_path());
      EXPECT_TRUE(base::write_file(root / path, content));
    }
    return root;
  }

  // Scans `root` as a drive labelled `label`; the scan result.
  nlohmann::json scan(RouteHarness& api, const std::filesystem::path& root,
                      const std::string& label) {
    auto answer = api.post("/api/drives/scan", {{"mount_path", root.string()}, {"label", label}});
    EXPECT_EQ(answer.status, 200u) << answer.body;
    return json_of(answer);
  }

  TempDir dir_;
  LsblkOnPath lsblk_{dir_.path() / "bin"};
};

}  // namespace varmello::daemon::testing
