// The wall around the service's own folders: no job reads from them or writes into them,
// whichever way a request names them (directly, through a link, as the destination of a
// folder of the same name, as a new destination or inside a restored snapshot), and a folder
// that holds them is copied or moved without them.

#include "transfer/service_folder_wall.h"

#include <gtest/gtest.h>

#include "base/mount_namespace_test_support.h"
#include "base/sandbox_test_support.h"

#include "transfer/transfer_manager.h"
#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using namespace test_support;
using core::TransferItemStatus;
using core::TransferJobStatus;

constexpr std::string_view kRefusalStart = "Az \u00e1tvitel nem \u00e9rintheti a szolg\u00e1ltat";

class ServiceFolderWallTest : public TransferSandbox {
 protected:
  // A home folder whose ".config/quendrial" holds the service's files.
  void SetUp() override {
    TransferSandbox::SetUp();
    token_ = write_text("home/.config/quendrial/token.json", "secret");
    write_text("home/.config/quendrial/vault/catalog.db", "database");
    write_text("home/.config/other/settings.ini", "not ours");
    write_text("home/docs/letter.txt", "dear");
    set_service_folders(manager_, {service_});
  }

  base::Result<core::TransferJob> start(std::vector<std::string> sources, const fs::path& dest,
                                        core::TransferMode mode = core::TransferMode::copy) {
    core::CreateTransferRequest request{
        .sources = std::move(sources), .dest_dir = dest.string(), .mode = mode};
    return runtime_.block_on(
        manager_.start_job_with_context(request, std::nullopt, std::nullopt, std::nullopt));
  }

  Runtime runtime_;
  TransferManager manager_ = TransferManager::create_in_memory();
  fs::path service_ = root() / "home/.config/quendrial";
  fs::path token_;
};

TEST_F(ServiceFolderWallTest, JobsNamingTheServiceFilesAreRefusedAndNothingStarts) {
  fs::create_directories(root() / "out");
  fs::create_directory_symlink(service_, root() / "home/service_link");
  fs::create_symlink(token_, root() / "home/token_link.json");
  write_text("usb/.config/quendrial/token.json", "planted");
  struct Case {
    std::string name;
    std::vector<std::string> sources;
    fs::path dest;
  };
  const std::string letter = (root() / "home/docs/letter.txt").string();
  for (const Case& c : std::vector<Case>{
           {"destination inside", {letter}, service_ / "vault"},
           {"destination through a link", {letter}, root() / "home/service_link"},
           {"destination with ..", {letter}, root() / "home/docs/../.config/quendrial"},
           {"source inside", {token_.string()}, root() / "out"},
           {"the folder itself", {service_.string()}, root() / "out"},
           {"source through a link", {(root() / "home/token_link.json").string()}, root() / "out"},
           // A folder named like the one that holds the service's files, copied over it.
           {"same-named folder over it", {(root() / "usb/.config").string()}, root() / "home"},
       }) {
    SCOPED_TRACE(c.name);
    auto job = start(c.sources, c.dest);
    ASSERT_FALSE(job);
    EXPECT_TRUE(job.error().message().starts_with(kRefusalStart)) << job.error();
  }
  EXPECT_TRUE(runtime_.block_on(manager_.list_jobs()).empty());
  EXPECT_EQ(read_text(token_), "secret");
  EXPECT_FALSE(fs::exists(root() / "out/token.json"));
}

TEST_F(ServiceFolderWallTest, MovingAFolderThatHoldsThemLeavesTheServiceFilesInPlace) {
  fs::create_symlink(token_, root() / "home/docs/token_link.json");
  // An empty folder of the service's is its own too: the tidying after the move leaves it.
  fs::create_directories(service_ / "cache/empty");
  auto job = start({(root() / "home").string()}, root() / "backup", core::TransferMode::move);
  ASSERT_TRUE(job) << job.error();
  for (const core::TransferItem& item : job->items) {
    EXPECT_EQ(item.source_path.find("quendrial"), std::string::npos) << item.source_path;
    EXPECT_EQ(item.source_path.find("token_link"), std::string::npos) << item.source_path;
  }
  EXPECT_EQ(wait_for_run_end(runtime_, manager_, job->id).status, TransferJobStatus::completed);
  EXPECT_EQ(read_text(root() / "backup/home/docs/letter.txt"), "dear");
  EXPECT_EQ(read_text(root() / "backup/home/.config/other/settings.ini"), "not ours");
  EXPECT_FALSE(fs::exists(root() / "home/docs/letter.txt"));
  // The service's files stay where the service keeps them, and no copy of them was made.
  EXPECT_EQ(read_text(token_), "secret");
  EXPECT_EQ(read_text(service_ / "vault/catalog.db"), "database");
  EXPECT_TRUE(fs::is_directory(service_ / "cache/empty"));
  EXPECT_FALSE(fs::exists(root() / "backup/home/.config/quendrial"));
  EXPECT_FALSE(fs::exists(root() / "backup/home/docs/token_link.json"));
}

TEST_F(ServiceFolderWallTest, ANewDestinationOrARestoredSnapshotCannotReachThem) {
  write_text("src/a.txt", "a");
  auto job = start({(root() / "src/a.txt").string()}, root() / "dst");
  ASSERT_TRUE(job) << job.error();
  core::TransferJob finished = wait_for_run_end(runtime_, manager_, job->id);
  ASSERT_EQ(finished.status, TransferJobStatus::completed);

  // Continue sends only failed and pending items; make the one item pending again.
  core::TransferJobCloudSnapshot snapshot =
      *runtime_.block_on(manager_.export_cloud_snapshot(job->id));
  snapshot.id = "again";
  snapshot.remaining_items = {core::TransferItem{.id = "i",
                                                 .source_path = (root() / "src/a.txt").string(),
                                                 .dest_path = (root() / "dst/a.txt").string(),
                                                 .status = TransferItemStatus::pending}};
  ASSERT_TRUE(runtime_.block_on(manager_.restore_cloud_snapshot(snapshot)));
  core::ContinueTransferRequest request;
  request.new_dest_dir = "local://" + (service_ / "vault").string();
  auto continued = runtime_.block_on(manager_.continue_job("again", request));
  ASSERT_FALSE(continued);
  EXPECT_TRUE(continued.error().message().starts_with(kRefusalStart)) << continued.error();
  auto unchanged = runtime_.block_on(manager_.get_job("again"));
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, TransferJobStatus::paused);
  EXPECT_EQ(unchanged->items[0].dest_path, (root() / "dst/a.txt").string());

  // A snapshot whose item would write into them, or read from them, is not restored.
  for (auto [source, dest] : std::vector<std::pair<fs::path, fs::path>>{
           {root() / "src/a.txt", service_ / "token.json"}, {token_, root() / "dst/token.json"}}) {
    SCOPED_TRACE(dest.string());
    core::TransferJobCloudSnapshot planted = snapshot;
    planted.id = "planted";
    planted.remaining_items[0].source_path = source.string();
    planted.remaining_items[0].dest_path = dest.string();
    auto restored = runtime_.block_on(manager_.restore_cloud_snapshot(planted));
    ASSERT_FALSE(restored);
    EXPECT_TRUE(restored.error().message().starts_with(kRefusalStart)) << restored.error();
    EXPECT_FALSE(runtime_.block_on(manager_.get_job("planted")));
  }
  EXPECT_EQ(read_text(token_), "secret");
}

// A job checked when it was made, whose source file or destination folder is swapped for a link
// into the service's folders before it runs (a paused job resumed later): the copy reads and
// writes only what it opened outside them, for small and large files alike.
TEST_F(ServiceFolderWallTest, ALinkSwappedInBeforeTheRunCannotReachThem) {
  constexpr std::uint64_t kLarge = 5 * 1024 * 1024;
  const std::string large_key = pattern_bytes(kLarge, 3);
  write_text("home/.config/quendrial/big.key", large_key);
  struct Case {
    std::string name;
    std::uint64_t size;
    bool swap_source;  // else the destination folder
    core::TransferMode mode = core::TransferMode::copy;
  };
  int n = 0;
  for (const Case& c :
       std::vector<Case>{{"small source", 4, true},
                         {"small destination", 4, false},
                         {"large source", kLarge, true},
                         {"large destination", kLarge, false},
                         // moved by renaming, within one file system
                         {"moved destination", 4, false, core::TransferMode::move}}) {
    SCOPED_TRACE(c.name);
    const std::string id = "swap" + std::to_string(n++);
    fs::path source = write_text(id + "/src/a.bin", pattern_bytes(c.size, 9));
    fs::path dest_dir = root() / id / "dst";
    fs::create_directories(dest_dir);
    core::TransferJobCloudSnapshot snapshot{
        .id = id, .mode = c.mode, .dest_dir = dest_dir.string()};
    snapshot.remaining_items = {core::TransferItem{.id = "i",
                                                   .source_path = source.string(),
                                                   .dest_path = (dest_dir / (id + ".bin")).string(),
                                                   .total_bytes = c.size,
                                                   .status = TransferItemStatus::pending}};
    ASSERT_TRUE(runtime_.block_on(manager_.restore_cloud_snapshot(snapshot)));
    if (c.swap_source) {
      fs::remove(source);
      fs::create_symlink(c.size > 4 ? service_ / "big.key" : token_, source);
    } else {
      fs::remove(dest_dir);
      fs::create_directory_symlink(service_, dest_dir);
    }
    ASSERT_TRUE(runtime_.block_on(manager_.resume(id)));
    core::TransferJob job = wait_for_run_end(runtime_, manager_, id);
    ASSERT_EQ(job.items.size(), 1u);
    EXPECT_EQ(job.items[0].status, TransferItemStatus::failed);
    std::string error = job.items[0].error.value_or("");
    EXPECT_TRUE(error.starts_with(kRefusalStart)) << error;
    if (c.swap_source) {
      EXPECT_FALSE(fs::exists(dest_dir / (id + ".bin")));
    } else {
      EXPECT_TRUE(fs::exists(source));
    }
    EXPECT_FALSE(fs::exists(service_ / (id + ".bin")));
    EXPECT_TRUE(leftover_part_files(service_).empty());
  }
  EXPECT_EQ(read_text(token_), "secret");
  EXPECT_TRUE(read_text(service_ / "big.key") == large_key);
}

// The folders a job planned are made at the start of every run; one whose place is swapped for
// a link into the service's folders meanwhile is not made there.
TEST_F(ServiceFolderWallTest, PlannedFoldersAreNotMadeThroughALinkIntoThem) {
  write_text("tree/src/a.txt", "a");
  fs::path dest = root() / "tree/dst";
  fs::create_directories(dest);
  core::TransferJobCloudSnapshot snapshot{.id = "planned", .dest_dir = dest.string()};
  snapshot.remaining_items = {
      core::TransferItem{.id = "i",
                         .source_path = (root() / "tree/src/a.txt").string(),
                         .dest_path = (dest / "src/a.txt").string(),
                         .total_bytes = 1,
                         .status = TransferItemStatus::pending}};
  ASSERT_TRUE(runtime_.block_on(manager_.restore_cloud_snapshot(snapshot)));
  auto plan = [](TransferManager& manager, JobPlanDirs dirs) -> boost::asio::awaitable<void> {
    base::SemaphorePermit guard = co_await manager.state().plan_lock.lock();
    manager.state().plan_dirs["planned"] = std::move(dirs);
  };
  runtime_.block_on(plan(manager_, JobPlanDirs{.dest_dirs = {dest / "src", dest / "src/deeper"}}));
  fs::remove(dest);
  fs::create_directory_symlink(service_, dest);
  ASSERT_TRUE(runtime_.block_on(manager_.resume("planned")));
  core::TransferJob job = wait_for_run_end(runtime_, manager_, "planned");
  EXPECT_EQ(job.items[0].status, TransferItemStatus::failed);
  EXPECT_FALSE(fs::exists(service_ / "src"));
}

// The home folder mounted a second time elsewhere shows the service's files under a canonical
// path no folder path matches: the wall still knows them, and knows the second mount for a
// folder that holds them.
TEST(ServiceFolderWallIdentityTest, KnowsTheServiceFilesUnderASecondMountOfTheirHome) {
  base::testing::TempDir dir;
  const fs::path home = fs::canonical(dir.path()) / "home";
  const fs::path service = home / ".config" / "quendrial";
  const fs::path alias = fs::canonical(dir.path()) / "alias";
  fs::create_directories(service / "vault");
  fs::create_directories(home / "docs");
  fs::create_directories(alias);
  const ServiceFolderWall wall({service});
  // 0 as expected; 2: a file of the service passed; 3: the second mount was not known to hold
  // them; 4: a file of the user's was refused.
  auto code = base::testing::exit_code_with_mounts({{home, alias}}, [&] {
    const fs::path own = alias / ".config" / "quendrial";
    for (const fs::path& path : {own, own / "vault" / "catalog.db", own / "new.json"}) {
      if (!wall.walls(path) || wall.check(path)) return 2;
    }
    const core::TransferItem into{.source_path = (alias / "docs" / "letter.txt").string(),
                                  .dest_path = (own / "letter.txt").string()};
    if (wall.check_items({into})) return 2;
    if (!wall.inside_of(alias) || !wall.inside_of(alias / ".config")) return 3;
    if (wall.walls(alias / "docs" / "letter.txt") || wall.inside_of(alias / "docs")) return 4;
    return 0;
  });
  if (!code) GTEST_SKIP() << "no user and mount namespace here";
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace varmello::transfer
