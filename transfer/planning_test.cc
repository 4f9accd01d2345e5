/*
 * Checks how sources and a destination folder become transfer items and folder lists, using real
 * files in a sandbox, and checks the path helpers on plain path text. The fixture tests write
 * small trees under root(), some with links, and plan jobs against them. The plans are computed
 * but not run, so the assertions compare paths and sizes with the source tree. One test also runs
 * the manager's preflight on the same sources and expects the plan's totals.
 */
#include "transfer/planning.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "transfer/transfer_test_support.h"

namespace varmello::transfer {
namespace {

using namespace test_support;

class PlanningTest : public TransferSandbox {
 protected:
  // Destinations as paths relative to root(), sorted because a directory walk has no guaranteed
  // order and the result is compared with a fixed list.
  std::vector<std::string> dests(const TransferPlan& plan) {
    std::vector<std::string> found;
    for (const auto& item : plan.items)
      found.push_back(fs::relative(item.dest_path, root()).string());
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(PlanningTest, ExpandsFoldersFilesLinksAndSkippedNames) {
  write_text("src/photos/a.jpg", "aa");
  write_text("src/photos/sub/b.jpg", "bbb");
  write_text("src/photos/.DS_Store", "x");
  write_text("src/photos/.Trashes/old.jpg", "x");
  write_text("src/photos/draft.tmp", "x");
  write_text("target.txt", "linked");
  fs::create_directories(root() / "src/photos/empty");
  fs::create_symlink(root() / "target.txt", root() / "src/photos/link.txt");
  // b.jpg is reachable both through sub and through this link. It must be planned once, under sub,
  // because the walk does not enter linked folders inside a source.
  fs::create_symlink(root() / "src/photos/sub", root() / "src/photos/folder_link");
  fs::path single = write_text("src/single.txt", "1");
  core::TransferOptions options;
  options.skip_hidden_system = true;
  // The blanks around the pattern must be trimmed before matching, or draft.tmp would show up
  // among the destinations.
  options.exclude_patterns = {" *.tmp "};
  auto plan = expand_transfer_plan({root() / "src/photos", single, root() / "src/missing.txt"},
                                   root() / "dst", std::nullopt, options);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(dests(*plan),
            (std::vector<std::string>{"dst/missing.txt", "dst/photos/a.jpg", "dst/photos/link.txt",
                                      "dst/photos/sub/b.jpg", "dst/single.txt"}));
  for (const auto& item : plan->items) {
    SCOPED_TRACE(item.source_path);
    EXPECT_EQ(item.status, core::TransferItemStatus::pending);
    EXPECT_EQ(item.id.size(), 36u);
    // missing.txt is singled out because fs::file_size would throw on it. link.txt must carry the
    // 6 bytes of "linked", the content of the file it points to.
    std::uint64_t expected = item.source_path.ends_with("missing.txt") ? 0
                             : item.source_path.ends_with("link.txt")
                                 ? 6
                                 : fs::file_size(item.source_path);
    EXPECT_EQ(item.total_bytes, expected);
  }
  // Folders: the receiving folder first, every parent before its children.
  ASSERT_FALSE(plan->dirs.dest_dirs.empty());
  EXPECT_EQ(plan->dirs.dest_dirs.front(), root() / "dst/photos");
  EXPECT_EQ(plan->dirs.dest_dirs.size(), 3u);  // photos, sub, empty (not .Trashes, not the link)
  EXPECT_EQ(plan->dirs.source_dirs, std::vector<fs::path>{root() / "src/photos"});
}

TEST_F(PlanningTest, TargetNamesAndRefusals) {
  fs::path file = write_text("src/a.txt", "a");
  fs::path folder = root() / "src";
  core::TransferOptions options;
  auto renamed = expand_transfer_plan({file}, root() / "dst", std::string("  b.txt "), options);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->items[0].dest_path, (root() / "dst/b.txt").string());
  // Needed by the case below that reaches src under another name: comparing text alone would not
  // show that link_to_src/new lies inside src.
  fs::create_directory_symlink(folder, root() / "link_to_src");
  struct Case {
    std::vector<fs::path> sources;
    fs::path dest;
    std::optional<std::string> target;
    std::string message;
  };
  // Messages are compared whole. A rename with two sources fails on their count, even when both
  // are the same file, and ".." or "a/b" fail because a target name must be one plain component.
  for (const Case& c : std::vector<Case>{
           {{file, file},
            root() / "dst",
            "x",
            "Target rename is only supported when transferring a single file or folder"},
           {{file}, root() / "dst", "..", "Invalid target name '..'"},
           {{file}, root() / "dst", "a/b", "Invalid target name 'a/b'"},
           {{folder},
            folder,
            std::nullopt,
            "Cannot copy/move directory '" + folder.string() + "' into itself or a subdirectory"},
           {{folder},
            folder / "deeper/still",
            std::nullopt,
            "Cannot copy/move directory '" + folder.string() + "' into itself or a subdirectory"},
           // Folders not made yet, below a link to the source or a "." component.
           {{folder},
            root() / "link_to_src/new/deeper",
            std::nullopt,
            "Cannot copy/move directory '" + folder.string() + "' into itself or a subdirectory"},
           {{folder},
            root() / "./src/new/deeper",
            std::nullopt,
            "Cannot copy/move directory '" + folder.string() +
                "' into itself or a subdirectory"}}) {
    SCOPED_TRACE(c.message);
    auto plan = expand_transfer_plan(c.sources, c.dest, c.target, options);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), c.message);
  }
  // Into its own parent is allowed: the items then have equal source and destination.
  auto same = expand_transfer_plan({folder}, root(), std::nullopt, options);
  ASSERT_TRUE(same);
  // src is joined to its parent root(), so a.txt maps to root()/src/a.txt, the very path it came
  // from; planning leaves that equality in the item.
  EXPECT_EQ(same->items[0].source_path, same->items[0].dest_path);
}

TEST(PlanningPaths, MountRootsAndContainment) {
  struct Case {
    std::string path;
    std::optional<std::string> root;
  };
  // Under /Volumes two segments make the root, under /media and /mnt three: "/mnt/data/x/y" gives
  // "/mnt/data/x", while "/mnt/usb" has too few and "/media/u/" ends in an empty third one.
  for (const Case& c : std::vector<Case>{{"/Volumes/Disk/a", "/Volumes/Disk"},
                                         {"/Volumes/", std::nullopt},
                                         {"/media/u/L/x", "/media/u/L"},
                                         {"/mnt/data/x/y", "/mnt/data/x"},
                                         {"/media/u/", std::nullopt},
                                         {"/mnt/usb", std::nullopt},
                                         {"relative/path", std::nullopt}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dest_volume_mount_root(c.path), c.root);
  }
  EXPECT_TRUE(path_is_within("/a/b/c", "/a/b"));
  // The trailing slash gives the folder an empty last component in std::filesystem, which must not
  // count as one more level to match.
  EXPECT_TRUE(path_is_within("/a/b", "/a/b/"));
  // "/a/b" is a text prefix of "/a/bc", but "bc" is a different component, so a prefix test on
  // strings would answer wrongly.
  EXPECT_FALSE(path_is_within("/a/bc", "/a/b"));
  EXPECT_EQ(path_below("/a/b/c/d", "/a/b"), fs::path("c/d"));
}

// The preflight estimate counts exactly the files the job planner expands, whatever the skip
// settings: an excluded source folder counts nothing, an excluded folder inside it neither.
TEST_F(PlanningTest, PreflightCountsWhatThePlanExpands) {
  write_text("src/project/main.cc", "12345");
  write_text("src/project/node_modules/lib/index.js", std::string(1000, 'x'));
  write_text("src/project/node_modules/README", std::string(300, 'r'));
  write_text("src/project/build/out.o", std::string(70, 'o'));
  write_text("src/project/.Trashes/old.cc", "old");
  write_text("src/cache/blob", std::string(4000, 'c'));
  write_text("src/notes.txt", "notes");
  // The job copies a link to a file as that file, and leaves a link to a folder out.
  fs::create_symlink(root() / "src/cache/blob", root() / "src/project/blob-link");
  fs::create_directory_symlink(root() / "src/cache", root() / "src/project/cache-link");
  struct Case {
    std::string name;
    std::vector<std::string> patterns;
    bool skip_hidden;
    std::uint64_t files;
    std::uint64_t bytes;
  };
  // The full sum runs main.cc 5, index.js 1000, README 300, out.o 70, old.cc 3, blob-link 4000,
  // blob 4000, notes.txt 5. Excluding "cache" drops only one 4000, since blob-link lies in project
  // and its own name does not match. In the clutter case skip_hidden removes .Trashes, which
  // leaves main.cc and both 4000s.
  const std::vector<Case> cases = {
      {"nothing skipped", {}, false, 8, 5 + 1000 + 300 + 70 + 3 + 4000 + 4000 + 5},
      {"folder inside excluded", {"node_modules"}, false, 6, 5 + 70 + 3 + 4000 + 4000 + 5},
      {"source folder excluded", {"cache"}, false, 7, 5 + 1000 + 300 + 70 + 3 + 4000 + 5},
      {"patterns and clutter", {"build*", "*modules", "*.txt"}, true, 3, 5 + 4000 + 4000},
      {"everything", {"*"}, false, 0, 0},
  };
  Runtime runtime;
  TransferManager manager = TransferManager::create_in_memory();
  std::vector<fs::path> sources = {root() / "src/project", root() / "src/cache",
                                   root() / "src/notes.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::TransferOptions options;
    options.exclude_patterns = c.patterns;
    options.skip_hidden_system = c.skip_hidden;
    auto plan = expand_transfer_plan(sources, root() / "dst", std::nullopt, options);
    // For "*" the plan succeeds with no items: excluding everything is not an error.
    ASSERT_TRUE(plan) << plan.error();
    std::uint64_t planned_bytes = 0;
    for (const auto& item : plan->items) planned_bytes += item.total_bytes;
    EXPECT_EQ(plan->items.size(), c.files);
    EXPECT_EQ(planned_bytes, c.bytes);
    auto estimate =
        runtime.block_on(manager.preflight(sources, root() / "dst", c.patterns, c.skip_hidden));
    ASSERT_TRUE(estimate) << estimate.error();
    EXPECT_EQ(estimate->estimated_files, c.files);
    EXPECT_EQ(estimate->estimated_bytes, c.bytes);
  }
}

// An item's paths are the folder's paths joined with the entry's relative path, as text (bytes
// that are not UTF-8 replaced), and its size is that of the file, or of a link's target in
// another folder.
TEST_F(PlanningTest, ItemsCarryTheirPathsAsTextAndTheirFilesSizes) {
  struct Case {
    std::string relative;  // below the copied folder
    std::string content;
  };
  // The accented name mixes a combining accent with a precomposed letter, and the planner must
  // keep both spellings. The bytes \xff, \xfe and a lone \xc3 are not valid UTF-8. A hex escape
  // takes in every hex digit that follows it, so a name that continues with a digit or a to f
  // needs its literal split.
  const std::vector<Case> cases = {
      {"plain.txt", "12345"},
      {"with space/and more.bin", std::string(4096, 'x')},
      {"deep/er/still/e\xcc\x81t\xc3\xa9.txt", "accents"},
      {"bytes \xff\xfe here/name \xc3(.txt", "not UTF-8"},
      {"empty", ""},
  };
  for (const Case& c : cases) write_text("src/top/" + c.relative, c.content);
  write_text("elsewhere/target.txt", std::string(777, 'l'));
  fs::create_symlink(root() / "elsewhere/target.txt", root() / "src/top/deep/link.txt");
  auto plan = expand_transfer_plan({root() / "src/top"}, root() / "dst", std::nullopt,
                                   core::TransferOptions{});
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->items.size(), cases.size() + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const std::string source = base::path_to_text(root() / "src/top" / c.relative);
    auto item = std::find_if(plan->items.begin(), plan->items.end(),
                             [&](const core::TransferItem& i) { return i.source_path == source; });
    ASSERT_NE(item, plan->items.end());
    EXPECT_EQ(item->dest_path, base::path_to_text(root() / "dst/top" / c.relative));
    // The size has to come from the file under its real bytes: the replaced text names no file on
    // disk, yet "not UTF-8" must still count 9 bytes.
    EXPECT_EQ(item->total_bytes, c.content.size());
  }
  auto link = std::find_if(plan->items.begin(), plan->items.end(), [](const core::TransferItem& i) {
    return i.source_path.ends_with("/deep/link.txt");
  });
  ASSERT_NE(link, plan->items.end());
  EXPECT_EQ(link->dest_path, base::path_to_text(root() / "dst/top/deep/link.txt"));
  // 777 is the length of the target's content, not of the path stored in the link.
  EXPECT_EQ(link->total_bytes, 777u);
}

}  // namespace
}  // namespace varmello::transfer
