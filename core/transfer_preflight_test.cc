#include "core/transfer_preflight.h"

#include <gtest/gtest.h>

#include "core/sandbox_test_support.h"

namespace varmello::core {
namespace {

namespace fs = std::filesystem;

class TransferPreflightTest : public test_support::SandboxedTest {
 protected:
  base::ManualClock clock_{1'000'000};
};

TEST_F(TransferPreflightTest, CountsFilesUnderTheSkipRules) {
  write_file("src/a.txt", 10);
  write_file("src/sub/b.bin", 20);
  write_file("src/sub/deeper/c.bin", 30);
  write_file("src/x.tmp", 7);
  write_file("src/.DS_Store", 3);
  write_file("src/.Trashes/inside.txt", 5);  // a skipped folder counts nothing, as in the job
  fs::create_symlink(root() / "src/a.txt", root() / "src/link.txt");
  // Neither a dangling link nor a link to a folder is copied by the job.
  fs::create_symlink(root() / "nowhere", root() / "src/dangling.txt");
  fs::create_directory_symlink(root() / "src/sub", root() / "src/sublink");
  fs::path single = write_file("single.dat", 100);
  fs::path skipped_single = write_file("skip.tmp", 1000);

  TransferOptions skip{.skip_hidden_system = true, .exclude_patterns = {"*.tmp"}};
  auto response = estimate_transfer_preflight(
      {root() / "src", single, skipped_single, root() / "missing"}, root(), skip, clock_);
  // The link to a file counts as that file, as the job copies its content.
  EXPECT_EQ(response.estimated_files, 5u);
  EXPECT_EQ(response.estimated_bytes, 10u + 20 + 30 + 100 + 10);
  EXPECT_FALSE(response.scan_truncated);

  auto unfiltered = estimate_transfer_preflight({root() / "src"}, root(), {}, clock_);
  EXPECT_EQ(unfiltered.estimated_files, 7u);
  EXPECT_EQ(unfiltered.estimated_bytes, 10u + 20 + 30 + 7 + 3 + 5 + 10);
}

TEST_F(TransferPreflightTest, StopsAtTheFileCapOnlyWhenMoreFollows) {
  for (int i = 0; i < 3; ++i) write_file("three/f" + std::to_string(i), 1);
  PreflightLimits cap{.max_files = 3};
  auto exact = estimate_transfer_preflight({root() / "three"}, root(), {}, clock_, cap);
  EXPECT_EQ(exact.estimated_files, 3u);
  EXPECT_FALSE(exact.scan_truncated);

  for (int i = 0; i < 5; ++i) write_file("five/f" + std::to_string(i), 1);
  fs::path after = write_file("after.txt", 1);
  auto over = estimate_transfer_preflight({root() / "five", after}, root(), {}, clock_, cap);
  EXPECT_EQ(over.estimated_files, 3u);
  EXPECT_TRUE(over.scan_truncated);  // and the source after the stop is not examined
}

TEST_F(TransferPreflightTest, StopsWhenTheTimeBudgetIsSpent) {
  for (int i = 0; i < 40; ++i) write_file("many/f" + std::to_string(i), 2);
  fs::path after = write_file("after.txt", 1);
  test_support::SteppingClock stepping(5'000, 100);  // every reading moves on by 100 ms
  auto response = estimate_transfer_preflight({root() / "many", after}, root(), {}, stepping);
  EXPECT_TRUE(response.scan_truncated);
  EXPECT_GT(response.estimated_files, 0u);
  EXPECT_LT(response.estimated_files, 16u);  // 1.5 s at 100 ms a reading
  EXPECT_EQ(response.estimated_bytes, response.estimated_files * 2);
}

TEST_F(TransferPreflightTest, SpaceDecision) {
  auto equal = preflight_response(1, 1000, false, {1000, 5000, "/dev/sda1"});
  EXPECT_TRUE(equal.enough_vurad);
  EXPECT_FALSE(equal.warning.has_value());

  auto short_by_one = preflight_response(1, 3 * 1073741824ull / 2, false,
                                         {3 * 1073741824ull / 2 - 1, 5000, "/dev/sda1"});
  EXPECT_FALSE(short_by_one.enough_vurad);
  EXPECT_EQ(short_by_one.warning,
            "Figyelem: a kiválasztott források mérete (1.50 GB) meghaladja a cél meghajtó "
            "(/dev/sda1) szabad tárhelyét (1.50 GB)!");

  auto unknown = preflight_response(1, 1000, false, dest_volume_vurad("/media/anna/USB/x", {}));
  EXPECT_TRUE(unknown.enough_vurad);
  EXPECT_EQ(unknown.dest_total_bytes, 0u);
  EXPECT_EQ(unknown.dest_volume_label, "/media/anna/USB");
}

TEST_F(TransferPreflightTest, RequestChecksLocations) {
  write_file("src/a.txt", 4);
  TransferPreflightRequest request{
      .sources = {"local://" + (root() / "src").string(), "sftp://host/x"},
      .dest_dir = root().string()};
  auto response = preflight_transfer(request, clock_);
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->estimated_files, 1u);
  EXPECT_EQ(response->estimated_bytes, 4u);
  EXPECT_GT(response->dest_total_bytes, 0u);  // the temporary folder lies on a mounted disk

  request.dest_dir = "catalog://vol/x";
  EXPECT_EQ(preflight_transfer(request, clock_).error().message(), "A cél csak helyi mappa lehet");
  request.dest_dir = "FTPS://x";
  EXPECT_EQ(preflight_transfer(request, clock_).error().message(), "Unsupported VFS scheme: ftps");
  request.dest_dir = root().string();
  request.sources.push_back("  ");
  EXPECT_EQ(preflight_transfer(request, clock_).error().message(), "Empty VFS URI");
}

}  // namespace
}  // namespace varmello::core
