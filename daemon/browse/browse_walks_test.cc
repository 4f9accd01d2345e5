// The file browser's building blocks on temporary trees: the bounded count, the speed table,
// the bounded search walk and its kind filter, the quick folders, the default save folder, the
// safe file name and the machines list.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/sandbox_test_support.h"
#include "daemon/browse/browse_machines.h"
#include "daemon/browse/browse_places.h"
#include "daemon/browse/browse_test_support.h"
#include "daemon/browse/local_search.h"
#include "daemon/browse/path_stats.h"
#include "daemon/browse/save_file.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using testing::write_file_of_size;

// Runs the browser's helper functions on small trees built in a temporary folder and compares
// their results with hand-worked values. Tests of pure functions are tables that need no fixture,
// while those that touch the disk use this one, which gives each test its own empty `root_`.
// Folders that must stay out of the walked tree, such as homes, sync folders and link targets, go
// beside `root_` under `dir_.path()`. The tests that depend on home folders also replace
// environment variables for a scope, since the functions read them when called.
class BrowseWalksTest : public ::testing::Test {
 protected:
  // Must stay declared before `root_`, whose initializer calls `dir_.path()`; members are
  // initialized in declaration order.
  varmello::base::testing::TempDir dir_;
  fs::path root_ = dir_.path() / "tree";
  void SetUp() override { fs::create_directories(root_); }
};

// The tree under "a" holds two files (10 + 20 bytes) and three folders, counting "a" itself, "b"
// and "empty". The links inside it add nothing, so "loop" can't make the walk run round in
// circles.
TEST_F(BrowseWalksTest, CountsFilesFoldersAndBytesExactly) {
  write_file_of_size(root_ / "a" / "one.bin", 10);
  write_file_of_size(root_ / "a" / "b" / "two.bin", 20);
  fs::create_directories(root_ / "a" / "empty");
  const fs::path single = write_file_of_size(root_ / "single.txt", 7);
  fs::create_symlink(root_ / "a", root_ / "a" / "b" / "loop");    // not followed inside
  fs::create_symlink(single, root_ / "a" / "link-to-file");       // counts nowhere
  fs::create_directory_symlink(root_ / "a", root_ / "top-link");  // given: followed

  // "a" gives 2 files, 3 folders and 30 bytes; the single file given beside it adds 1 file and 7
  // bytes, hence 3, 3 and 37.
  EXPECT_EQ(compute_bounded_path_stats({root_ / "a", single}),
            (PathStats{.file_count = 3, .folder_count = 3, .total_bytes = 37}));
  EXPECT_EQ(compute_bounded_path_stats({root_ / "top-link"}),
            (PathStats{.file_count = 2, .folder_count = 3, .total_bytes = 30}));
  // A path that doesn't exist is skipped without an error, and an empty folder still counts
  // itself.
  EXPECT_EQ(compute_bounded_path_stats({root_ / "missing", root_ / "a" / "empty"}),
            (PathStats{.folder_count = 1}));
  EXPECT_EQ(compute_bounded_path_stats({}), PathStats{});
}

// The entry limit is one budget for the whole call, not one per given path. The 60 files of the
// first "big" use up all 50 entries, so its second mention adds neither files nor a folder. The
// given folder itself is counted without using an entry, which is why 50 files appear beside 1
// folder.
TEST_F(BrowseWalksTest, CountStopsAtTheEntryAndTimeBounds) {
  for (int i = 0; i < 60; ++i) write_file_of_size(root_ / "big" / std::to_string(i), 1);
  const PathStats bounded =
      compute_bounded_path_stats({root_ / "big", root_ / "big"}, {.entry_limit = 50});
  EXPECT_EQ(bounded,
            (PathStats{.file_count = 50, .folder_count = 1, .total_bytes = 50, .truncated = true}));
  // With no time at all the result is still a valid value, marked as truncated, with no files
  // counted.
  const PathStats no_time =
      compute_bounded_path_stats({root_ / "big"}, {.time_limit = std::chrono::seconds(0)});
  EXPECT_TRUE(no_time.truncated);
  EXPECT_EQ(no_time.file_count, 0u);
}

// Covers the three steps of an estimate: a speed from target and transport, a duration from bytes
// and speed, and a mode from the totals.
TEST(BrowseEstimate, SpeedTableEtaAndMode) {
  struct Case {
    std::optional<std::string_view> target, transport;
    double mbps;
  };
  // A recognised transport outweighs the target: "local" alone gives 350, but with "lan-direct" it
  // gives 85. A transport that isn't recognised, such as "quic", "LAN" in capitals or an empty
  // one, leaves the target to decide. The target is trimmed and compared without regard to case;
  // any other non-empty name gets 85, and a missing or empty one gets 24.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 24.0},
      {"local", std::nullopt, 350.0},
      {"  LOCAL ", std::nullopt, 350.0},
      {"cloud", std::nullopt, 12.0},
      {"Brindlet", std::nullopt, 85.0},
      {"", std::nullopt, 24.0},
      {"local", "lan-direct", 85.0},
      {"local", "ostrel-relay", 18.0},
      {"cloud", "via-p2p", 18.0},
      {"local", "LAN", 350.0},
      {"cloud", "", 12.0},
      {std::nullopt, "quic", 24.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target.value_or("<none>")) + " / " +
                 std::string(c.transport.value_or("<none>")));
    EXPECT_EQ(estimate_speed_mbps(c.target, c.transport), c.mbps);
  }
  // Durations round up to whole seconds, so one byte takes 1 second and only zero bytes take 0. A
  // megabyte is 1,000,000 bytes here: at 24.0 one second covers 24,000,000 bytes, and one byte
  // more makes it 2.
  EXPECT_EQ(estimate_eta_seconds(0, 350.0), 0u);
  EXPECT_EQ(estimate_eta_seconds(1, 350.0), 1u);
  EXPECT_EQ(estimate_eta_seconds(24'000'001, 24.0), 2u);
  EXPECT_EQ(estimate_eta_seconds(10, 0.0), 10u);  // the divisor is at least 1 byte per second
  // The inline limit is inclusive at 26,214,400 bytes (25 * 1024 * 1024). Any folder in the
  // selection calls for a package, even when the total is zero bytes.
  EXPECT_EQ(make_estimate({.total_bytes = 26'214'400}, 24.0).recommended_mode, "inline_file");
  EXPECT_EQ(make_estimate({.total_bytes = 26'214'401}, 24.0).recommended_mode, "p2p_package");
  EXPECT_EQ(make_estimate({.folder_count = 1}, 24.0).recommended_mode, "p2p_package");
}

TEST(BrowseSearchKinds, KindTable) {
  struct Case {
    std::string_view kind;
    bool is_dir;
    std::string_view extension;
    bool matches;
  };
  // Kinds are trimmed and case-insensitive, and extensions match in any case, with or without the
  // leading dot. The category kinds accept files only, so a folder with a "png" extension is no
  // image. An unknown kind such as "xyz" lets every file through but no folder.
  const Case cases[] = {
      {"all", true, "", true},         {"", false, "", true},
      {"folder", true, "", true},      {"dir", false, "txt", false},
      {"image", false, "JPG", true},   {" Image ", false, ".png", true},
      {"image", false, "", false},     {"image", true, "png", false},
      {"video", false, "mkv", true},   {"audio", false, "flac", true},
      {"doc", false, "pdf", true},     {"document", false, "xlsx", true},
      {"archive", false, "zst", true}, {"archive", false, "txt", false},
      {"xyz", false, "", true},        {"xyz", true, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::string(c.extension));
    EXPECT_EQ(kind_matches_entry(c.kind, c.is_dir, c.extension), c.matches);
  }
}

// Sorts the names because a directory walk has no guaranteed order. The sort is by byte value, so
// capitals come first: "REPORT.pdf" stands before "deep-report.md" in the expected lists.
std::vector<std::string> names_of(const std::vector<BrowseSearchHitDto>& hits) {
  std::vector<std::string> names;
  for (const auto& hit : hits) names.push_back(hit.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(BrowseWalksTest, SearchWalkByNameDepthHiddenAndKind) {
  write_file_of_size(root_ / "REPORT.pdf", 5);
  write_file_of_size(root_ / "ÁRVÍZ.txt", 1);
  write_file_of_size(root_ / ".cache" / "notes.txt", 3);
  write_file_of_size(root_ / "a" / "b" / "c" / "deep-report.md", 1);
  write_file_of_size(root_ / "photos" / "PHOTO.JPG", 2);
  write_file_of_size(root_ / "photos" / "photo", 2);

  // Entries directly in the root are at depth 1, so a/b/c/deep-report.md is at depth 4: found with
  // a limit of 4, lost with 3.
  auto report = search_local_dir_bounded(root_, "report", "all", 4, 80, "Ez a mappa");
  EXPECT_EQ(names_of(report), (std::vector<std::string>{"REPORT.pdf", "deep-report.md"}));
  EXPECT_EQ(names_of(search_local_dir_bounded(root_, "report", "all", 3, 80, "x")),
            (std::vector<std::string>{"REPORT.pdf"}));
  // Case folding covers ASCII letters only: "report" finds "REPORT.pdf", but the lowercase
  // accented query doesn't find the uppercase name.
  EXPECT_TRUE(search_local_dir_bounded(root_, "árvíz", "all", 4, 80, "x").empty());
  // A hidden folder is entered, so the file in ".cache" is found, but the folder itself is never a
  // hit, as the "cache" query and the folder listing below show.
  EXPECT_EQ(names_of(search_local_dir_bounded(root_, "notes", "all", 4, 80, "x")),
            (std::vector<std::string>{"notes.txt"}));
  EXPECT_TRUE(search_local_dir_bounded(root_, "cache", "all", 4, 80, "x").empty());
  // Three names contain "photo", but the image kind drops the folder "photos" and the file
  // "photo", which has no extension.
  EXPECT_EQ(names_of(search_local_dir_bounded(root_, "photo", "image", 4, 80, "x")),
            (std::vector<std::string>{"PHOTO.JPG"}));
  EXPECT_EQ(names_of(search_local_dir_bounded(root_, "", "folder", 1, 80, "x")),
            (std::vector<std::string>{"a", "photos"}));
  // An empty query matches every name, so here only the cap of 2 hits ends the list.
  EXPECT_EQ(search_local_dir_bounded(root_, "", "all", 4, 2, "x").size(), 2u);

  // The order of the hits isn't fixed, so the wanted one is picked by name.
  const auto& hit = report[0].name == "REPORT.pdf" ? report[0] : report[1];
  EXPECT_EQ(hit.uri, "local://" + (root_ / "REPORT.pdf").string());
  EXPECT_EQ(hit.local_uri, hit.uri);
  EXPECT_EQ(hit.size, 5u);
  EXPECT_GT(hit.modified_ms, 0u);
  EXPECT_EQ(hit.extension, "pdf");
  EXPECT_EQ(hit.source_label, "Ez a mappa");
  EXPECT_EQ(hit.volume_id, "local");
  EXPECT_TRUE(hit.is_online);
  EXPECT_EQ(hit.transport, "local");
}

// All 30 files match and up to 200 hits are allowed, so 12 results can only come from the entry
// limit. With no time the walk returns an empty list instead of failing.
TEST_F(BrowseWalksTest, SearchWalkStopsAtItsEntryBound) {
  for (int i = 0; i < 30; ++i) write_file_of_size(root_ / ("f" + std::to_string(i)), 1);
  EXPECT_EQ(search_local_dir_bounded(root_, "", "all", 4, 200, "x", {.entry_limit = 12}).size(),
            12u);
  EXPECT_TRUE(search_local_dir_bounded(root_, "", "all", 4, 200, "x",
                                       {.time_limit = std::chrono::seconds(0)})
                  .empty());
}

TEST_F(BrowseWalksTest, QuickFoldersOfTheHomeFolderAndTheSyncFolder) {
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home / "Desktop");
  fs::create_directories(home / "Downloads");
  // Has to live until the end of the test, as both the quick folders and the save folder are
  // looked up from HOME.
  testing::ScopedHome scoped(home);
  const fs::path sync = dir_.path() / "sync";
  fs::create_directories(sync);

  auto folders = collect_quick_folders(sync);
  // Only existing folders are listed: home, Desktop and Downloads, then the sync folder last. The
  // assertion stops the test before a shorter list is indexed.
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[0], (BrowseQuickFolderDto{.id = "home",
                                              .label = "Home",
                                              .uri = "local://" + home.string(),
                                              .os_path = home.string(),
                                              .kind = "home"}));
  EXPECT_EQ(folders[1].id, "desktop");
  EXPECT_EQ(folders[2].id, "downloads");
  EXPECT_EQ(folders[3], (BrowseQuickFolderDto{.id = "sync",
                                              .label = "Varmello Sync",
                                              .uri = "local://" + sync.string(),
                                              .os_path = sync.string(),
                                              .kind = "sync"}));
  EXPECT_EQ(collect_quick_folders(dir_.path() / "no-such-sync").size(), 3u);
  EXPECT_EQ(collect_quick_folders(home).size(), 3u);  // the sync folder is the home: once
  EXPECT_EQ(resolve_default_save_dir(std::nullopt), home / "Downloads");
  // The subfolder name is trimmed and each slash or backslash becomes "-", so it always stays a
  // single folder below Downloads. A name of ".." is dropped and Downloads itself is used.
  EXPECT_EQ(resolve_default_save_dir(" a/b\\c "), home / "Downloads" / "a-b-c");
  EXPECT_EQ(resolve_default_save_dir(".."), home / "Downloads");
}

TEST_F(BrowseWalksTest, MobileAndMissingHomeFolders) {
  const fs::path mobile = dir_.path() / "mobile" / "app";
  {
    testing::ScopedHome scoped(dir_.path() / "absent-home");
    // Must come after `scoped`, which unsets this same variable. Destruction runs in reverse, so
    // each object puts back the value it found.
    testing::ScopedVariable mobile_home("VARMELLO_MOBILE_HOME", mobile.string());
    auto folders = collect_quick_folders(std::nullopt);
    ASSERT_EQ(folders.size(), 1u);  // created, and listed once although it is the home too
    EXPECT_EQ(folders[0].id, "mobile_home");
    EXPECT_EQ(folders[0].label, "Quendrial mappa");
    EXPECT_TRUE(fs::is_directory(mobile));
  }
  {
    // HOME is set but empty, which counts as having no home folder, just like an unset variable.
    testing::ScopedVariable home("HOME", "");
    testing::ScopedVariable profile("USERPROFILE", std::nullopt);
    testing::ScopedVariable mobile_home("VARMELLO_MOBILE_HOME", std::nullopt);
    EXPECT_EQ(resolve_home_dir(), std::nullopt);
    EXPECT_TRUE(collect_quick_folders(std::nullopt).empty());
  }
  const fs::path bare_home = dir_.path() / "bare";
  fs::create_directories(bare_home);
  testing::ScopedHome scoped(bare_home);
  // Without a Downloads folder the default falls back to "Varmello" in the home folder.
  EXPECT_EQ(resolve_default_save_dir(std::nullopt), bare_home / "Varmello");
}

TEST(BrowseSaveNames, SanitizeTable) {
  // Only the last part between slashes is kept, ignoring a trailing slash. Other characters
  // outside the accepted set become one "_" each, per character and not per byte, so "á" gives a
  // single one. Leading dots are then removed: "..\\..\\win.ini" first becomes ".._.._win.ini" and
  // ends as "_.._win.ini". If nothing is left, or the bytes aren't valid UTF-8, the name is
  // "attachment.bin". The entry with a NUL passes its length of 7, since a plain literal would end
  // at the NUL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"report.pdf", "report.pdf"},
      {"  notes v2.txt  ", "notes v2.txt"},
      {"../../etc/passwd", "passwd"},
      {"/etc/shadow", "shadow"},
      {"a/b/", "b"},
      {"..", "attachment.bin"},
      {"../", "attachment.bin"},
      {"/", "attachment.bin"},
      {"", "attachment.bin"},
      {"...", "attachment.bin"},
      {"..\\..\\win.ini", "_.._win.ini"},
      {"árvíz?*.txt", "_rv_z__.txt"},
      {std::string_view("a\0b.txt", 7), "a_b.txt"},
      {"\xff\xfe.txt", "attachment.bin"},
      {".hidden", "hidden"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(sanitize_filename(name), expected);
  }
  EXPECT_EQ(sanitize_filename(std::string(300, 'n')).size(), 160u);
}

// The number goes before the last extension only, and counting starts at 1 without trying the
// plain name: "plain" gives "plain_1" although no such file exists.
TEST_F(BrowseWalksTest, FreeNamesKeepExistingFilesAndLinks) {
  write_file_of_size(root_ / "name.ext", 1);
  EXPECT_EQ(free_file_name(root_, "name.ext"), "name_1.ext");
  write_file_of_size(root_ / "name_1.ext", 1);
  EXPECT_EQ(free_file_name(root_, "name.ext"), "name_2.ext");
  EXPECT_EQ(free_file_name(root_, "plain"), "plain_1");
  EXPECT_EQ(free_file_name(root_, "archive.tar.gz"), "archive.tar_1.gz");
  // The link's target doesn't exist, so a check that follows links would call the name free. The
  // link itself must count as taken.
  fs::create_symlink(dir_.path() / "outside-target", root_ / "plain_1");  // dangling
  EXPECT_EQ(free_file_name(root_, "plain"), "plain_2");
}

// Every save writes a different text, from "0-0" to "7-11", under the same requested name. The 8 *
// 12 = 96 saves must leave 96 different contents; a replaced file would make the set smaller.
// Failures are counted in an atomic because the threads share it, and the folder is read only
// after all have joined.
TEST_F(BrowseWalksTest, ConcurrentSavesOfOneNameKeepEveryFile) {
  constexpr int kThreads = 8;
  constexpr int kSavesEach = 12;
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSavesEach; ++i) {
        const std::string content = std::to_string(t) + "-" + std::to_string(i);
        auto saved =
            write_bytes_to_target_dir(root_.string(), std::nullopt, "same.txt", content, false);
        if (!saved) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  std::set<std::string> contents;
  for (const auto& entry : fs::directory_iterator(root_)) {
    std::ifstream in(entry.path());
    contents.insert(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(contents.size(), std::size_t{kThreads * kSavesEach});  // no save replaced another
}

// Fills "full.txt" and "full_1.txt" to "full_9999.txt", 10,000 files holding "ooo". Two outcomes
// are accepted: a save under some further name, making 10,001 entries, or a conflict error. In
// both, no old file may change.
TEST_F(BrowseWalksTest, SaveNeverReplacesAFileWhenEveryNumberedNameIsTaken) {
  write_file_of_size(root_ / "full.txt", 3, 'o');
  for (int n = 1; n <= 9999; ++n) {
    std::ofstream(root_ / ("full_" + std::to_string(n) + ".txt")) << "ooo";
  }
  auto saved = write_bytes_to_target_dir(root_.string(), std::nullopt, "full.txt", "new", false);
  std::size_t replaced = 0;
  for (const auto& entry : fs::directory_iterator(root_)) {
    std::ifstream in(entry.path());
    const std::string content(std::istreambuf_iterator<char>(in), {});
    // Only the file that the save reports may differ from "ooo". After a failed save there is no
    // such exception, so a stray file with other content counts too.
    if (content != "ooo" && (!saved || entry.path() != saved->path)) ++replaced;
  }
  EXPECT_EQ(replaced, 0u);
  if (saved) {
    EXPECT_EQ(fs::file_size(saved->path), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 10001);
  } else {
    EXPECT_EQ(saved.error().kind(), base::ErrorKind::conflict) << saved.error();
  }
}

TEST(BrowseMachines, DirectoryMachinesWithTheirDrives) {
  auto file = std::make_shared<const MeshDeviceDrivesFile>();
  auto drive = [&](std::string id, std::string device, std::string label, std::string custom,
                   bool removable) {
    vault::DriveSummaryDto summary;
    summary.id = std::move(id);
    summary.last_device_name = std::move(device);
    summary.label = std::move(label);
    summary.custom_name = std::move(custom);
    summary.is_removable = removable;
    summary.total_bytes = 100;
    return RemoteMeshDrive{file, summary};
  };
  // The second entry repeats the first one's id and must be dropped, leaving the label "Disk".
  // Device names match machine names in any case, and a custom name of spaces only gives way to
  // the label. The drive of "other" belongs to no listed machine and appears nowhere.
  const std::vector<RemoteMeshDrive> remote = {
      drive("remote::laptop::1", "LAPTOP", "Disk", "   ", false),
      drive("remote::laptop::1", "laptop", "Twice", "", false),
      drive("remote::laptop::2", "Laptop", "Stick", "My stick", true),
      drive("remote::other::3", "other", "Far", "", false),
  };
  const std::vector<BrowseDirectoryMachine> directory = {
      {.id = "me", .node_id = "n0", .name = "desk", .online = true, .is_self = true},
      {.id = "l", .node_id = "n1", .name = "laptop", .online = false, .transport = "lan"},
      {.id = "o", .node_id = "n2", .name = "phone", .online = true, .transport = "relay"},
      {.id = "x", .node_id = "n3", .name = "old", .online = false, .transport = "relay"},
  };
  // `usb` and `sync` have the same volume kind; the removable flag alone makes the first
  // "removable", while the second becomes "sync".
  core::VolumeInfo usb{.id = "u",
                       .label = "USB",
                       .uri = "local:///media/usb",
                       .kind = core::VolumeKind::peer_drive,
                       .is_removable = true};
  core::VolumeInfo sync{.id = "s", .uri = "local:///sync", .kind = core::VolumeKind::peer_drive};
  core::VolumeInfo cloud{.id = "c", .kind = core::VolumeKind::cloud_drive};
  core::VolumeInfo disk{.id = "d", .kind = core::VolumeKind::local_disk};
  std::vector<BrowseMachineDriveDto> own;
  for (const auto& volume : {usb, sync, cloud, disk}) own.push_back(drive_of_volume(volume));
  EXPECT_EQ(own[0].kind, "removable");
  EXPECT_EQ(own[1].kind, "sync");
  EXPECT_EQ(own[2].kind, "cloud");
  EXPECT_EQ(own[3].kind, "local");

  // Machines keep the order of the directory. The one marked `is_self` gets the drives in `own`
  // and the local speed and address; the others get their remote drives, matched by name, and an
  // address built from `node_id`.
  const auto machines = build_browse_machines(directory, own, remote);
  ASSERT_EQ(machines.size(), 4u);
  EXPECT_EQ(machines[0].estimated_mbps, 350.0);
  EXPECT_EQ(machines[0].browse_uri, "local:///");
  EXPECT_EQ(machines[0].drives.size(), 4u);
  EXPECT_EQ(machines[1].estimated_mbps, 85.0);
  EXPECT_EQ(machines[1].browse_uri, "peer://n1");
  ASSERT_EQ(machines[1].drives.size(), 2u);
  EXPECT_EQ(machines[1].drives[0].label, "Disk");
  EXPECT_EQ(machines[1].drives[0].uri, "catalog://remote::laptop::1/");
  EXPECT_EQ(machines[1].drives[0].kind, "catalog");
  EXPECT_EQ(machines[1].drives[1].label, "My stick");
  EXPECT_EQ(machines[1].drives[1].kind, "removable");
  EXPECT_EQ(machines[2].estimated_mbps, 18.0);
  EXPECT_TRUE(machines[2].drives.empty());
  // Being offline doesn't by itself bring the speed to 0: "laptop" is offline too and keeps 85.
  EXPECT_EQ(machines[3].estimated_mbps, 0.0);
}

}  // namespace
}  // namespace varmello::daemon
