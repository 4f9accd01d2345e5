/*
 * Runs the plan on real files in a per-test folder and checks how locations resolve, what is
 * listed, how folders are counted and in which order items come out. Most tests use a clock held
 * by the fixture; the deadline test brings one that advances on every reading, so that running out
 * of time is repeatable. Expected totals follow from the byte sizes passed to write_file.
 */
#include "core/smart_copy_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/sandbox_test_support.h"

namespace varmello::core {
namespace {

namespace fs = std::filesystem;
using base::json::read_json;
using base::json::to_json;

class SmartCopyPlanTest : public test_support::SandboxedTest {
 protected:
  // Keeps the plan's order, so comparing the result checks the sorting as well as the selection.
  std::vector<std::string> names(const BrindletPlanResponse& plan) {
    std::vector<std::string> out;
    for (const auto& item : plan.items) out.push_back(item.name);
    return out;
  }
  base::ManualClock clock_{1'000'000};
};

TEST_F(SmartCopyPlanTest, RequestRecord) {
  // Sources is the first key declared JREQ, and the error names it.
  EXPECT_EQ(read_json<BrindletPlanRequest>("{}").error().text, "missing field `sources`");
  // In array form the third value is expand_single_dir; the two keys after it are left out and
  // take their defaults.
  auto request = read_json<BrindletPlanRequest>(R"([["/a"],"/d",true])");
  ASSERT_TRUE(request.has_value()) << request.error().message();
  EXPECT_TRUE(request->expand_single_dir);
  EXPECT_FALSE(request->skip_hidden_system);
  EXPECT_EQ(to_json(BrindletPlanItem{.uri = "local:///a", .path = "/a", .name = "a"}),
            R"({"uri":"local:///a","path":"/a","name":"a","is_dir":false,"file_count":0,)"
            R"("size_bytes":0,"has_children":false,"scan_truncated":false})");
  EXPECT_EQ(to_json(BrindletPlanResponse{}),
            R"({"items":[],"total_files":0,"total_bytes":0,"dest_dir":"","dest_free_bytes":0,)"
            R"("dest_total_bytes":0,"dest_volume_label":"","enough_vurad":true,)"
            R"("scan_truncated":false})");
}

TEST_F(SmartCopyPlanTest, ResolvesLocations) {
  // Blank texts and the sftp location are all dropped, so the plan succeeds with no items instead
  // of failing.
  BrindletPlanRequest request{.sources = {"", "  ", "sftp://host/x"}, .dest_dir = root().string()};
  auto plan = plan_brindlet(request, clock_);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_TRUE(plan->items.empty());
  EXPECT_EQ(plan->total_files, 0u);
  EXPECT_TRUE(plan->enough_vurad);
  EXPECT_EQ(plan->dest_dir, "local://" + root().string());

  // The same scheme that was ignored among the sources is an error as the destination.
  request.dest_dir = "sftp://host/dest";
  EXPECT_EQ(plan_brindlet(request, clock_).error().message(),
            "A Brindlet cél csak helyi mappa lehet");

  const char* saved_home = std::getenv("HOME");
  // Copied because the pointer from getenv may not outlive the setenv and unsetenv calls below.
  // HOME belongs to the whole process, so it is put back before the checks; if it was unset at the
  // start, unsetenv has already restored that.
  std::string previous = saved_home ? saved_home : "";
  setenv("HOME", root().c_str(), 1);
  auto home = resolve_plan_paths(BrindletPlanRequest{.dest_dir = "  "});
  unsetenv("HOME");
  auto slash = resolve_plan_paths(BrindletPlanRequest{.dest_dir = ""});
  if (saved_home) setenv("HOME", previous.c_str(), 1);
  EXPECT_EQ(home->dest_dir, root());
  EXPECT_EQ(slash->dest_dir, "/");

  // A text with a scheme word VfsUri does not know is a plain path.
  auto odd =
      resolve_plan_paths(BrindletPlanRequest{.sources = {" weird://x "}, .dest_dir = "w://d"});
  ASSERT_TRUE(odd.has_value());
  // The surrounding spaces are trimmed before the text is taken as a path.
  EXPECT_EQ(odd->sources, (std::vector<fs::path>{"weird://x"}));
  EXPECT_EQ(odd->dest_dir, "w://d");
  auto local = resolve_plan_paths(
      BrindletPlanRequest{.sources = {"local:///x", "local:///C:/x", "../y"}, .dest_dir = "/d"});
  // Only "/x" remains: the drive form and the relative path both yield no source.
  EXPECT_EQ(local->sources, (std::vector<fs::path>{"/x"}));
  // A relative local location names no file the user chose, as a destination neither.
  EXPECT_FALSE(resolve_plan_paths(BrindletPlanRequest{.dest_dir = "local://../d"}));
}

TEST_F(SmartCopyPlanTest, ExpandsASingleFolderAndSorts) {
  write_file("pick/b.txt", 2);
  write_file("pick/a.txt", 1);
  make_dir("pick/A");
  write_file("pick/.DS_Store", 9);
  TransferOptions skip{.skip_hidden_system = true};
  auto plan = measure_brindlet_plan({root() / "pick"}, root(), true, skip, clock_);
  // The folder leads although it was created last, and .DS_Store falls to the skip rule, leaving 2
  // files with 1 + 2 = 3 bytes.
  EXPECT_EQ(names(plan), (std::vector<std::string>{"A", "a.txt", "b.txt"}));
  EXPECT_TRUE(plan.items[0].is_dir);
  EXPECT_FALSE(plan.items[0].has_children);
  EXPECT_EQ(plan.total_files, 2u);
  EXPECT_EQ(plan.total_bytes, 3u);

  // Two sources turn expansion off even though the flag is true, so "pick" stays one item. Below,
  // a single source that is a file is not expanded either.
  auto two =
      measure_brindlet_plan({root() / "pick", root() / "pick/a.txt"}, root(), true, skip, clock_);
  EXPECT_EQ(names(two), (std::vector<std::string>{"pick", "a.txt"}));
  auto file = measure_brindlet_plan({root() / "pick/a.txt"}, root(), true, skip, clock_);
  EXPECT_EQ(names(file), (std::vector<std::string>{"a.txt"}));

  make_dir("order/beta");
  make_dir("order/Alpha");
  make_dir("order/Ébc");
  make_dir("order/éaa");
  write_file("order/Zed.txt", 1);
  write_file("order/alpha.txt", 1);
  auto ordered = measure_brindlet_plan({root() / "order"}, root(), true, {}, clock_);
  // Folders form the first group, files the second. Lower-casing turns "Ébc" into "ébc", which
  // follows "éaa"; compared as written, "Ébc" would come before it and "Zed.txt" before
  // "alpha.txt".
  EXPECT_EQ(names(ordered),
            (std::vector<std::string>{"Alpha", "beta", "éaa", "Ébc", "alpha.txt", "Zed.txt"}));
}

// A folder counts what the job copies from it: a link to a file as that file, a link to a
// folder not at all.
TEST_F(SmartCopyPlanTest, CountsFoldersWithoutSkippedEntriesOrFolderLinks) {
  write_file("src/a.bin", 10);
  write_file("src/sub/b.bin", 20);
  write_file("src/.Trashes/hidden.bin", 1000);
  write_file("src/x.tmp", 500);
  fs::create_symlink(root() / "src/a.bin", root() / "src/link.bin");
  fs::create_directory_symlink(root() / "src/sub", root() / "src/sublink");
  write_file("skipped.tmp", 5);
  TransferOptions skip{.skip_hidden_system = true, .exclude_patterns = {"*.tmp"}};
  // Only "src" gives an item: the pattern removes skipped.tmp and the status call fails for the
  // missing path.
  auto plan = measure_brindlet_plan({root() / "src", root() / "skipped.tmp", root() / "missing"},
                                    root(), false, skip, clock_);
  ASSERT_EQ(plan.items.size(), 1u);
  const BrindletPlanItem& src = plan.items[0];
  EXPECT_EQ(src.uri, "local://" + (root() / "src").string());
  EXPECT_EQ(src.path, (root() / "src").string());
  // The three files are a.bin, sub/b.bin and link.bin, the link counting with its target's size:
  // 10 + 20 + 10 = 40 bytes. Entering sublink would count b.bin twice.
  EXPECT_EQ(src.file_count, 3u);
  EXPECT_EQ(src.size_bytes, 40u);
  EXPECT_TRUE(src.has_children);
  EXPECT_FALSE(src.scan_truncated);

  make_dir("only-hidden");
  write_file("only-hidden/.DS_Store", 1);
  auto hidden = measure_brindlet_plan({root() / "only-hidden"}, root(), false, skip, clock_);
  EXPECT_TRUE(hidden.items[0].has_children);  // the skip rule does not apply to has_children
  EXPECT_EQ(hidden.items[0].file_count, 0u);
}

TEST_F(SmartCopyPlanTest, FileCapPerFolder) {
  for (int i = 0; i < 3; ++i) write_file("three/f" + std::to_string(i), 1);
  for (int i = 0; i < 4; ++i) write_file("four/f" + std::to_string(i), 1);
  PlanLimits cap{.max_files_per_folder = 3};
  auto plan =
      measure_brindlet_plan({root() / "three", root() / "four"}, root(), false, {}, clock_, cap);
  ASSERT_EQ(plan.items.size(), 2u);
  // "four" sorts before "three". Its fourth file meets a full count and stops the walk, while
  // "three" reaches the cap with nothing left to visit and stays untruncated.
  EXPECT_EQ(plan.items[0].name, "four");
  EXPECT_EQ(plan.items[0].file_count, 3u);
  EXPECT_TRUE(plan.items[0].scan_truncated);
  EXPECT_EQ(plan.items[1].file_count, 3u);
  EXPECT_FALSE(plan.items[1].scan_truncated);
  EXPECT_TRUE(plan.scan_truncated);
}

TEST_F(SmartCopyPlanTest, SharedDeadlineStopsLaterFolders) {
  for (int i = 0; i < 60; ++i) write_file("a-big/f" + std::to_string(i), 1);
  write_file("b-later/f", 1);
  fs::path file = write_file("c-file.bin", 42);
  // The first reading, 10'000, sets the deadline at 12'500 with the default budget. The check
  // before the walk reads 10'100 and the entries read from 10'200 on, so 23 files are counted
  // before a reading reaches 12'500.
  test_support::SteppingClock stepping(10'000, 100);  // every reading moves on by 100 ms
  auto plan = measure_brindlet_plan({root() / "a-big", root() / "b-later", file}, root(), false, {},
                                    stepping);
  ASSERT_EQ(plan.items.size(), 3u);
  EXPECT_TRUE(plan.items[0].scan_truncated);
  EXPECT_GT(plan.items[0].file_count, 0u);
  EXPECT_LT(plan.items[0].file_count, 26u);  // 2.5 s at 100 ms a reading
  EXPECT_EQ(plan.items[1].name, "b-later");
  // By now the clock is past the deadline, so the check ahead of the walk returns before any entry
  // is seen.
  EXPECT_EQ(plan.items[1].file_count, 0u);
  EXPECT_TRUE(plan.items[1].scan_truncated);
  EXPECT_TRUE(plan.items[1].has_children);
  EXPECT_EQ(plan.items[2].size_bytes, 42u);  // files are still measured after the deadline
  EXPECT_FALSE(plan.items[2].scan_truncated);
  EXPECT_TRUE(plan.scan_truncated);
}

TEST_F(SmartCopyPlanTest, DestinationSpace) {
  write_file("src/a", 5);
  auto plan = measure_brindlet_plan({root() / "src"}, root() / "not/yet", false, {}, clock_);
  // A total above 0 shows that the volume was found although the destination folder does not exist
  // yet. It also means that enough_vurad below comes from the real comparison, not from the case
  // of an unreported size.
  EXPECT_GT(plan.dest_total_bytes, 0u);
  EXPECT_TRUE(plan.enough_vurad);
  EXPECT_EQ(plan.dest_dir, "local://" + (root() / "not/yet").string());
  EXPECT_FALSE(plan.dest_volume_label.empty());
}

}  // namespace
}  // namespace varmello::core
