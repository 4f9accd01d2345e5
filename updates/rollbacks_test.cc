// The backup of the running program as a rollback point: a backup that fails part-way keeps the
// earlier copy of the same version and the record that vouches for it.

#include "updates/rollbacks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/file_size_limit_test_support.h"
#include "base/sandbox_test_support.h"
#include "crypto/sha256.h"
#include "updates/update_records.h"

namespace varmello::updates {
namespace {

namespace fs = std::filesystem;

std::string hex_sha256(std::string_view bytes) { return base::hex_encode(crypto::sha256(bytes)); }

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The running program is the AppImage the environment names, so the test chooses its content.
class RunningAppImage {
 public:
  explicit RunningAppImage(const fs::path& file) { ::setenv("APPIMAGE", file.c_str(), 1); }
  ~RunningAppImage() { ::unsetenv("APPIMAGE"); }
};

TEST(RollbacksTest, ABackupCutShortKeepsTheEarlierCopyOfTheVersion) {
  base::testing::TempDir dir;
  const fs::path program = dir.path() / "Quendrial-Zozuz.AppImage";
  const fs::path config = dir.path() / "config";
  RunningAppImage running(program);
  ASSERT_TRUE(base::write_file(program, "the first build"));
  const LocalRollbackVersionDto first = backup_current_version_locally(config).value();
  const fs::path folder = fs::path(first.path).parent_path();

  // The same version backed up again, under a file size limit that stands in for a full disk.
  const std::string rebuilt(256u << 10, 'r');
  ASSERT_TRUE(base::write_file(program, rebuilt));
  EXPECT_EQ(base::testing::outcome_under_file_size_limit(
                64u << 10, [&] { return backup_current_version_locally(config).has_value(); }),
            false)
      << "the backup under the size limit did not fail";

  EXPECT_EQ(base::read_file(first.path).value_or(""), "the first build");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Quendrial-Zozuz.AppImage", "meta.json"}));
  auto listed = list_local_rollbacks(config);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].sha256, hex_sha256("the first build"));

  const LocalRollbackVersionDto second = backup_current_version_locally(config).value();
  EXPECT_EQ(second.path, first.path);
  EXPECT_TRUE(base::read_file(second.path).value_or("") == rebuilt);
  EXPECT_EQ(second.sha256, hex_sha256(rebuilt));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Quendrial-Zozuz.AppImage", "meta.json"}));
}

// A stored version with its record, saved at `saved_at_ms`.
void store_version(const fs::path& config, std::string_view version, std::uint64_t saved_at_ms) {
  const fs::path folder = version_folder(config, version);
  fs::create_directories(folder);
  ASSERT_TRUE(base::write_file(folder / "p.AppImage", version));
  const LocalRollbackVersionDto record{.version = folder.filename().string(),
                                       .saved_at_ms = saved_at_ms,
                                       .size_bytes = version.size(),
                                       .kind = "appimage",
                                       .path = (folder / "p.AppImage").string(),
                                       .asset_name = "p.AppImage",
                                       .sha256 = hex_sha256(version)};
  ASSERT_TRUE(base::write_file(folder / kVersionMetaFile, base::json::to_json_pretty(record)));
}

TEST(RollbacksTest, PruningAfterAnUpdateKeepsTheBackupOfTheRunningVersion) {
  base::testing::TempDir dir;
  const fs::path program = dir.path() / "Quendrial-Zozuz.AppImage";
  const fs::path config = dir.path() / "config";
  RunningAppImage running(program);
  ASSERT_TRUE(base::write_file(program, "the running build"));
  store_version(config, "2.31.0", 1);
  // An update: the running version is backed up, then the newer package is stored after it.
  const LocalRollbackVersionDto backup = backup_current_version_locally(config).value();
  store_version(config, "2.33.0", backup.saved_at_ms + 1000);

  prune_local_rollbacks(config, 1);
  std::vector<std::string> kept;
  for (const LocalRollbackVersionDto& record : list_local_rollbacks(config))
    kept.push_back(record.version);
  EXPECT_EQ(kept, (std::vector<std::string>{"v2.33.0", "v" + std::string(kAppVersion)}));
  EXPECT_EQ(base::read_file(backup.path).value_or(""), "the running build");
}

}  // namespace
}  // namespace varmello::updates
