/*
 * Checks the folder comparison against real files in a sandbox, from glob matching up to whole
 * answers. The CompareTest fixture makes a left and a right folder; a test fills them, adjusts
 * times, rights or the request, then runs compare_directories and checks statuses, counters, order
 * or the error text. Expected results are mostly written as a map from relative path to status, so
 * an extra or lost entry fails as surely as a wrong status. Cases that might block on a pipe or an
 * endless file run on a second thread with a bounded wait.
 */
#include "ops/compare_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "base/listing_failure_test_support.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;

// Rows are name, pattern, expected result. "?" takes exactly one character, so "ab.txt" fails
// "?.txt", while "*" may be empty and also crosses "/". "abcbd" against "a*b?" needs a retry: if
// the star stops before the first "b", "?" takes "c" and "bd" is left over, so the star has to
// grow to "bc". "aaa" fails "a*a*a*a" because four letters are needed however short the stars are.
// The accented row shows that case is ignored beyond ASCII.
TEST(MatchesGlob, WildcardsIgnoringCase) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"photo.JPG", "*.jpg", true},
      {"photo.jpg", "*.png", false},
      {"a.txt", "?.txt", true},
      {"ab.txt", "?.txt", false},
      {"dir/a.txt", "*a.txt", true},
      {"dir/a.txt", "dir/*", true},
      {"", "*", true},
      {"", "", true},
      {"a", "", false},
      {"abc", "a*c*", true},
      {"abcbd", "a*b?", true},
      {"a*b", "a*b", true},
      {"ÁRVÍZ.txt", "árvíz.*", true},
      {"abc", "a*x", false},
      {"aaa", "a*a*a*a", false},
  };
  for (const auto& [name, pattern, expected] : cases) {
    SCOPED_TRACE(name + " ~ " + pattern);
    EXPECT_EQ(matches_glob(name, pattern), expected);
  }
}

class CompareTest : public vfs::test_support::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    left_ = make_dir("left");
    right_ = make_dir("right");
  }
  // The left side is spelled as a URI and the right as a plain path, so tests using this request
  // cover both spellings. The other fields keep their defaults: recursive, hidden entries left
  // out, no pattern and no selection. Tests change fields on the returned copy.
  DirCompareRequest request(CompareMode mode = CompareMode::metadata) {
    DirCompareRequest r;
    r.left_uri = "local://" + left_.string();
    r.right_uri = right_.string();  // a plain path counts as local
    r.mode = mode;
    return r;
  }
  // Times are set after both writes, because writing a file moves its modification time. Only the
  // left path is returned.
  fs::path both(const std::string& relative, const std::string& left_content,
                const std::string& right_content, std::int64_t left_ms, std::int64_t right_ms) {
    fs::path l = write("left/" + relative, left_content);
    fs::path r = write("right/" + relative, right_content);
    set_mtime_ms(l, left_ms);
    set_mtime_ms(r, right_ms);
    return l;
  }
  // Keyed by path, so the order of the items is lost here; tests that care about order walk the
  // items themselves.
  std::map<std::string, CompareEntryStatus> statuses(const DirCompareResponse& response) {
    std::map<std::string, CompareEntryStatus> out;
    for (const auto& item : response.items) out[item.rel_path] = item.status;
    return out;
  }
  fs::path left_;
  fs::path right_;
};

TEST_F(CompareTest, EmptyFoldersAndOneSidedEntries) {
  auto empty = compare_directories(request());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->items.empty());
  EXPECT_EQ(empty->summary, CompareSummary{});
  EXPECT_FALSE(empty->truncated);
  EXPECT_EQ(empty->left_uri, "local://" + left_.string());
  EXPECT_EQ(empty->right_uri, right_.string());

  write("left/only.txt", "abc");
  write("right/sub/other.txt", "x");
  auto response = compare_directories(request());
  ASSERT_TRUE(response);
  // A folder found on one side is an item of its own beside its content: only.txt, sub and
  // sub/other.txt make three.
  ASSERT_EQ(response->items.size(), 3u);
  const DirCompareItem& only = response->items[0];
  EXPECT_EQ(only.rel_path, "only.txt");
  EXPECT_EQ(only.status, CompareEntryStatus::only_left);
  EXPECT_EQ(only.left_uri, "local://" + (left_ / "only.txt").string());
  // The missing side points at its folder.
  EXPECT_EQ(only.right_uri, "local://" + right_.string());
  EXPECT_EQ(only.left_size, 3u);
  // A missing side has no size and no time, rather than zeros that could be taken for an empty
  // file.
  EXPECT_EQ(only.right_size, std::nullopt);
  EXPECT_EQ(only.right_modified_ms, std::nullopt);
  EXPECT_EQ(response->items[1].rel_path, "sub");
  EXPECT_TRUE(response->items[1].is_dir);
  EXPECT_EQ(response->items[1].left_uri, "local://" + left_.string());
  EXPECT_EQ(response->items[2].rel_path, "sub/other.txt");
  // sub and sub/other.txt both count as only_right. Counters not named in the initializer are
  // zero, so this also checks that nothing was equal or different.
  EXPECT_EQ(response->summary, (CompareSummary{.only_left = 1, .only_right = 2}));
}

// Times up to and including 2000 ms apart count as the same: edge.txt at 2000 is equal,
// right_newer.txt at 2001 is newer_right.
TEST_F(CompareTest, MetadataModeTimesAndSizes) {
  const std::int64_t t = 1'700'000'000'000;
  // The contents differ but have the same length, and 1500 ms is within the tolerance, so this
  // mode reports equal without noticing the bytes.
  both("close.txt", "aaa", "bbb", t, t + 1500);
  both("left_newer.txt", "aaa", "aaa", t + 2500, t);
  both("right_newer.txt", "aaa", "aaa", t, t + 2001);
  both("edge.txt", "aaa", "aaa", t + 2000, t);
  // The times are close enough, so the length alone, 3 against 4, makes this pair different.
  both("sizes.txt", "aaa", "aaaa", t, t + 1000);
  make_dir("left/folder_vs_file");
  write("right/folder_vs_file", "x");
  make_dir("left/dirs");
  make_dir("right/dirs");

  auto response = compare_directories(request());
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(statuses(*response), (std::map<std::string, CompareEntryStatus>{
                                     {"close.txt", CompareEntryStatus::equal},
                                     {"left_newer.txt", CompareEntryStatus::newer_left},
                                     {"right_newer.txt", CompareEntryStatus::newer_right},
                                     {"edge.txt", CompareEntryStatus::equal},
                                     {"sizes.txt", CompareEntryStatus::different},
                                     {"folder_vs_file", CompareEntryStatus::different},
                                     {"dirs", CompareEntryStatus::equal},
                                 }));
  // The newer files are counted under different: left_newer.txt, right_newer.txt, sizes.txt and
  // folder_vs_file make 4. The 3 equal ones are close.txt, edge.txt and dirs.
  EXPECT_EQ(response->summary, (CompareSummary{.different = 4, .equal = 3}));
  for (const auto& item : response->items) {
    SCOPED_TRACE(item.rel_path);
    // A folder facing a file is not reported as a folder, although its left side is one.
    EXPECT_EQ(item.is_dir, item.rel_path == "dirs");
  }

  DirCompareRequest sizes_only = request();
  // Without dates only the size is left to judge by: the pair 2500 ms apart turns equal, the pair
  // of unequal lengths stays different.
  sizes_only.ignore_date = true;
  auto ignored = compare_directories(sizes_only);
  ASSERT_TRUE(ignored);
  // The map's [] would insert a missing path with the enum's zero value, only_left, so a lost
  // entry still fails this check.
  EXPECT_EQ(statuses(*ignored)["left_newer.txt"], CompareEntryStatus::equal);
  EXPECT_EQ(statuses(*ignored)["sizes.txt"], CompareEntryStatus::different);
}

TEST_F(CompareTest, ContentModes) {
  const std::int64_t t = 1'700'000'000'000;
  // The times are almost 100 seconds apart, far beyond the tolerance of the metadata mode, yet
  // equal content must win.
  both("same.bin", "identical", "identical", t, t + 99'999);
  both("changed.bin", "content-a", "content-b", t, t);
  std::string big(300'000, 'z');
  std::string big_changed = big;
  big_changed[200'000] = 'y';  // differs in the second block
  // The lengths are equal and the first 200'000 bytes agree, so a compare that stopped after a
  // leading part would call these files equal.
  both("big.bin", big, big_changed, t, t);
  both("sizes.bin", "a", "bb", t, t);
  ::chmod((left_ / "sizes.bin").c_str(), 0);  // never read: sizes decide
  for (CompareMode mode : {CompareMode::blake3, CompareMode::byte_exact}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto response = compare_directories(request(mode));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->mode, mode);
    EXPECT_EQ(statuses(*response), (std::map<std::string, CompareEntryStatus>{
                                       {"same.bin", CompareEntryStatus::equal},
                                       {"changed.bin", CompareEntryStatus::different},
                                       {"big.bin", CompareEntryStatus::different},
                                       {"sizes.bin", CompareEntryStatus::different},
                                   }));
  }
}

TEST_F(CompareTest, SpecialFilesAreNeverReadByContentModes) {
  make_fifo("left/pipe");
  make_fifo("right/pipe");
  for (CompareMode mode : {CompareMode::blake3, CompareMode::byte_exact}) {
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The compare therefore runs on its own thread, and a wait that runs out is reported as a
    // failure.
    auto response =
        std::async(std::launch::async, [&] { return compare_directories(request(mode)); });
    ASSERT_EQ(response.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = response.get();
    ASSERT_TRUE(result) << result.error();
    // Equality of two pipes cannot be shown without reading them, so the pair is reported as
    // different.
    EXPECT_EQ(statuses(*result)["pipe"], CompareEntryStatus::different);
  }
}

// A file of the system's own may report 0 bytes and stream without end: the content modes read
// it only a little past its size, directly or through links in the compared folders.
TEST_F(CompareTest, AFileThatStreamsPastItsSizeIsReadOnlyToTheLimit) {
  const fs::path pagemap = "/proc/self/pagemap";
  if (::access(pagemap.c_str(), R_OK) != 0) GTEST_SKIP() << "no readable " << pagemap;
  // Both links lead to the same file, and still the expected status is different: the reading
  // stops at the limit before the end is reached, so equality is never established.
  fs::create_symlink(pagemap, left_ / "map.bin");
  fs::create_symlink(pagemap, right_ / "map.bin");
  for (CompareMode mode : {CompareMode::blake3, CompareMode::byte_exact}) {
    SCOPED_TRACE(static_cast<int>(mode));
    DirCompareRequest through_links = request(mode);
    DirCompareRequest direct = request(mode);
    direct.left_uri = "local:///proc/self";
    direct.right_uri = "local:///proc/self";
    // Both sides are the same live folder with many other entries; the pattern keeps the compare
    // to the one file of interest.
    direct.pattern = "pagemap";
    for (const DirCompareRequest& compare : {through_links, direct}) {
      SCOPED_TRACE(compare.left_uri);
      auto pending = std::async(std::launch::async, [&] { return compare_directories(compare); });
      // Reading the whole map would take hours; the limit is read in well under a second.
      ASSERT_EQ(pending.wait_for(std::chrono::minutes(2)), std::future_status::ready);
      auto result = pending.get();
      ASSERT_TRUE(result) << result.error();
      const auto found = statuses(*result);
      // Only the direct request has a pattern, which tells the two runs apart and gives the name
      // to look for.
      const std::string name = compare.pattern ? "pagemap" : "map.bin";
      ASSERT_TRUE(found.contains(name));
      EXPECT_EQ(found.at(name), CompareEntryStatus::different);
    }
  }
}

// The right folder stays empty, so what a request lets through shows up as one-sided entries. The
// files are empty too, since only their paths matter.
TEST_F(CompareTest, RecursionHiddenPatternsAndSelection) {
  write("left/a.txt", "");
  write("left/b.jpg", "");
  write("left/sub/c.txt", "");
  write("left/sub/deeper/d.JPG", "");
  write("left/.hidden", "");
  write("left/.git/config", "");
  write("left/other/e.txt", "");

  DirCompareRequest flat = request();
  flat.recursive = false;
  auto shallow = compare_directories(flat);
  ASSERT_TRUE(shallow);
  // Without recursion the subfolders are still listed as entries, only their content is not.
  EXPECT_EQ(statuses(*shallow).size(), 4u);  // a.txt, b.jpg, other, sub

  DirCompareRequest hidden = request();
  hidden.show_hidden = true;
  auto with_hidden = compare_directories(hidden);
  ASSERT_TRUE(with_hidden);
  EXPECT_TRUE(statuses(*with_hidden).contains(".git/config"));
  EXPECT_FALSE(statuses(*compare_directories(request())).contains(".git"));

  struct Case {
    std::string pattern;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"*.jpg", {"b.jpg", "other", "sub", "sub/deeper", "sub/deeper/d.JPG"}},
      {" *.JPG ; sub/*.txt ",
       {"b.jpg", "other", "sub", "sub/c.txt", "sub/deeper", "sub/deeper/d.JPG"}},
      {"   ",
       {"a.txt", "b.jpg", "other", "other/e.txt", "sub", "sub/c.txt", "sub/deeper",
        "sub/deeper/d.JPG"}},
      {"*.*",
       {"a.txt", "b.jpg", "other", "other/e.txt", "sub", "sub/c.txt", "sub/deeper",
        "sub/deeper/d.JPG"}},
      {"nothing", {"other", "sub", "sub/deeper"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    DirCompareRequest r = request();
    r.pattern = c.pattern;
    auto response = compare_directories(r);
    ASSERT_TRUE(response);
    std::vector<std::string> paths;
    for (const auto& item : response->items) paths.push_back(item.rel_path);
    EXPECT_EQ(paths, c.expected);
  }

  DirCompareRequest selected = request();
  // Slashes around a selected path are ignored, and selecting a folder takes in everything below
  // it. "su" must select nothing: a selected path covers whole path components, so it is no prefix
  // match for "sub".
  selected.selected_rel_paths = std::vector<std::string>{"/sub/", "a.txt", "su"};
  auto narrowed = compare_directories(selected);
  ASSERT_TRUE(narrowed);
  std::vector<std::string> paths;
  for (const auto& item : narrowed->items) paths.push_back(item.rel_path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "sub", "sub/c.txt", "sub/deeper",
                                             "sub/deeper/d.JPG"}));
  DirCompareRequest slashes = request();
  // A selection that names nothing yields an empty result; falling back to the whole folder would
  // compare entries nobody selected.
  slashes.selected_rel_paths = std::vector<std::string>{"//"};
  EXPECT_TRUE(compare_directories(slashes)->items.empty());
}

TEST_F(CompareTest, EntryLimitTruncates) {
  for (int i = 0; i < 10'000; ++i) write("left/f" + std::to_string(i), "");
  auto exact = scan_side(left_, true, false);
  EXPECT_EQ(exact.entries.size(), 10'000u);
  // Reaching the limit already sets the flag: exactly 10'000 entries count as truncated, not only
  // the 10'001st.
  EXPECT_TRUE(exact.truncated);
  write("left/one-more", "");
  auto response = compare_directories(request());
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->truncated);
  // One more file raises neither the number of items nor an error; the answer is cut at the limit
  // and says so.
  EXPECT_EQ(response->items.size(), 10'000u);
  write("right/x", "");
  EXPECT_FALSE(scan_side(right_, true, false).truncated);
}

// A folder that cannot be listed on one side hides its content, it does not remove it: the
// other side's files below it are no "only_right" (a mirror would plan their deletion), and a
// side whose own folder cannot be read is refused rather than compared as empty.
TEST_F(CompareTest, AFolderThatCannotBeListedIsNoEmptyFolder) {
  write("left/box/a.txt", "a");
  write("left/free.txt", "f");
  write("right/box/a.txt", "a");
  write("right/box/b.txt", "b");
  write("right/free.txt", "f");
  write("right/extra.txt", "e");
  // With no rights on left/box its listing fails, while the entry box itself is still seen in the
  // readable parent.
  fs::permissions(left_ / "box", fs::perms::none);
  EXPECT_TRUE(base::testing::where_permissions_apply([&] {
    auto compared = compare_directories(request());
    if (!compared) return false;
    // This local map hides the fixture's statuses() method inside the lambda.
    std::map<std::string, CompareEntryStatus> statuses;
    for (const auto& item : compared->items) statuses[item.rel_path] = item.status;
    // The two folders are both there; what lies below the unreadable one is not compared.
    return statuses ==
               std::map<std::string, CompareEntryStatus>{
                   {"box", CompareEntryStatus::equal},
                   {"extra.txt", CompareEntryStatus::only_right},
                   {"free.txt", CompareEntryStatus::equal}} &&
           compared->summary.only_right == 1;
  }));
  // The same hold from the right: the left's files below an unreadable right folder are no
  // "only_left".
  fs::permissions(left_ / "box", fs::perms::owner_all);
  fs::permissions(right_ / "box", fs::perms::none);
  EXPECT_TRUE(base::testing::where_permissions_apply([&] {
    auto compared = compare_directories(request());
    return compared && compared->summary.only_left == 0 && compared->summary.only_right == 1;
  }));
  // The rights are given back so that the last part fails because of the left folder alone.
  fs::permissions(right_ / "box", fs::perms::owner_all);

  fs::permissions(left_, fs::perms::none);
  // The message names the folder that failed, so a caller can tell which side was unreadable.
  const std::string expected = std::string(kUnreadableCompareFolderPrefix) + left_.native();
  EXPECT_TRUE(base::testing::where_permissions_apply([&] {
    auto compared = compare_directories(request());
    return !compared && compared.error().message() == expected;
  }));
  fs::permissions(left_, fs::perms::owner_all);
}

// A listing that breaks off part-way (a failing disk, a network share gone) is a folder read in
// part: what it did not reach is no "only on the other side", which a mirror would delete.
TEST_F(CompareTest, AListingThatBreaksOffPartWayIsNoFolderWithFewerFiles) {
  // Both sides hold the same ten files. Whichever of them the broken listing delivers before it
  // stops, the others must not turn up as only_right.
  for (int i = 0; i < 10; ++i) {
    const std::string name = "box/f" + std::to_string(i) + ".txt";
    write("left/" + name, "x");
    write("right/" + name, "x");
  }
  write("left/free.txt", "f");
  write("right/free.txt", "f");
  write("right/extra.txt", "e");
  {
    base::testing::ListingFailure failing(left_ / "box", 1);
    auto compared = compare_directories(request());
    ASSERT_TRUE(compared) << compared.error();
    // Proves that the failure really struck; otherwise the counts below would hold for an
    // undisturbed compare as well.
    EXPECT_GT(failing.failures(), 0u);
    EXPECT_EQ(compared->summary.only_right, 1u);  // extra.txt
    EXPECT_EQ(compared->summary.only_left, 0u);
    EXPECT_EQ(statuses(*compared).at("free.txt"), CompareEntryStatus::equal);
  }
  {
    // Here the compared folder itself breaks off. Its partial content is not used, and the refusal
    // is the same as for a folder that cannot be opened.
    base::testing::ListingFailure failing(left_, 1);
    auto compared = compare_directories(request());
    ASSERT_FALSE(compared);
    EXPECT_EQ(compared.error().message(),
              std::string(kUnreadableCompareFolderPrefix) + left_.native());
  }
}

// Each refusal is told apart by its text. The local check names the side at fault, while the
// message for a missing folder speaks of both paths.
TEST_F(CompareTest, Refusals) {
  DirCompareRequest remote = request();
  remote.left_uri = "sftp://host/x";
  EXPECT_EQ(compare_directories(remote).error().message(), "Left directory must be local://");
  DirCompareRequest archive = request();
  archive.right_uri = "archive:///a.zip!/";
  EXPECT_EQ(compare_directories(archive).error().message(), "Right directory must be local://");
  DirCompareRequest missing = request();
  missing.right_uri = (root() / "gone").string();
  EXPECT_EQ(compare_directories(missing).error().message(),
            "Mindkét összehasonlítandó útvonalnak létező mappának kell lennie.");
  DirCompareRequest bad = request();
  bad.left_uri = "bogus://x";
  // An unknown scheme is reported as such, unlike sftp above, which is recognized and then refused
  // for not being local.
  EXPECT_EQ(compare_directories(bad).error().message(), "Unsupported VFS scheme: bogus");
}

}  // namespace
}  // namespace varmello::ops
