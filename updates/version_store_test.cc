// The version folder store: its refusals of packages outside their folder or changed since they
// were recorded, and the pruning that keeps the newest versions.

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "crypto/sha256.h"
#include "updates/rollbacks.h"
#include "updates/version_store.h"

namespace varmello::updates {
namespace {

namespace fs = std::filesystem;

std::string hex_sha256(std::string_view bytes) { return base::hex_encode(crypto::sha256(bytes)); }

// A "meta.json" may name any path: a package outside its version folder is never found, and one
// whose content changed since it was recorded is never run.
TEST(VersionStoreTest, PackagesOutsideTheirFolderOrChangedAreRefused) {
  base::testing::TempDir dir;
  const fs::path folder = version_folder(dir.path(), "2.33.0");
  fs::create_directories(folder);
  ASSERT_TRUE(base::write_file(dir.path() / "elsewhere.AppImage", "outside"));
  auto record = [&](const fs::path& path, std::optional<std::string> digest) {
    LocalRollbackVersionDto meta{.version = "v2.33.0",
                                 .kind = "appimage",
                                 .path = path.string(),
                                 .asset_name = path.filename().string(),
                                 .sha256 = std::move(digest)};
    ASSERT_TRUE(base::write_file(folder / kVersionMetaFile, base::json::to_json_pretty(meta)));
  };
  record(dir.path() / "elsewhere.AppImage", hex_sha256("outside"));
  EXPECT_FALSE(find_staged_update_package(dir.path(), "2.33.0"));
  record(folder / ".." / ".." / "elsewhere.AppImage", hex_sha256("outside"));
  EXPECT_FALSE(find_staged_update_package(dir.path(), "2.33.0"));

  ASSERT_TRUE(base::write_file(folder / "app.AppImage", "inside"));
  record(folder / "app.AppImage", hex_sha256("inside"));
  auto found = find_staged_update_package(dir.path(), "v2.33.0");
  ASSERT_TRUE(found);
  EXPECT_TRUE(check_package_before_use(found->path, folder, found->sha256));
  ASSERT_TRUE(base::write_file(folder / "app.AppImage", "swapped"));
  EXPECT_FALSE(check_package_before_use(found->path, folder, found->sha256));
  EXPECT_FALSE(check_package_before_use(found->path, folder, std::nullopt));
}

TEST(VersionStoreTest, PruningKeepsTheNewestVersions) {
  base::testing::TempDir dir;
  for (int i = 1; i <= 4; ++i) {
    const fs::path folder = version_folder(dir.path(), "1.0." + std::to_string(i));
    fs::create_directories(folder);
    ASSERT_TRUE(base::write_file(folder / "p.bin", "x"));
    LocalRollbackVersionDto meta{.version = folder.filename().string(),
                                 .saved_at_ms = static_cast<std::uint64_t>(i),
                                 .size_bytes = 1,
                                 .kind = "binary",
                                 .path = (folder / "p.bin").string(),
                                 .asset_name = "p.bin"};
    ASSERT_TRUE(base::write_file(folder / kVersionMetaFile, base::json::to_json_pretty(meta)));
  }
  prune_local_rollbacks(dir.path(), 2);
  auto listed = list_local_rollbacks(dir.path());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].version, "v1.0.4");
  EXPECT_EQ(listed[1].version, "v1.0.3");
}

}  // namespace
}  // namespace varmello::updates
