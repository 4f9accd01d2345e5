/*
 * Runs the duplicate search and the file hash on small trees whose sizes and contents are chosen
 * so that the groups, their order and the wasted bytes can be worked out by hand. The fixture's
 * scan() searches the tree folder by its URI; tests of an unusual root call find_duplicates
 * directly. One digest is also compared with that of a separate program.
 */
#include "ops/duplicates.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "base/process.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;

class DuplicatesTest : public vfs::test_support::SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    tree_ = make_dir("tree");
  }
  // The defaults are those of a plain search: no minimum size and hidden entries skipped.
  base::Result<DuplicateScanResponse> scan(std::optional<std::uint64_t> min_size = {},
                                           HiddenFiles hidden = HiddenFiles::skip) {
    return find_duplicates("local://" + tree_.string(), min_size, hidden);
  }
  // A set drops the order and merges equal names from different folders, so tests that need the
  // number of copies look at files.size().
  std::set<std::string> names(const DuplicateGroup& group) {
    std::set<std::string> out;
    for (const auto& file : group.files) out.insert(file.name);
    return out;
  }
  fs::path tree_;
};

TEST_F(DuplicatesTest, GroupsBySizeThenDigestMostWasteFirst) {
  std::string thousand(1000, 'k');
  write("tree/a.bin", thousand);
  write("tree/sub/b.bin", thousand);
  write("tree/sub/deep/c.bin", thousand);
  write("tree/big1", std::string(500, 'q'));
  write("tree/big2", std::string(500, 'q'));
  write("tree/small1", "0123456789");
  write("tree/small2", "0123456789");
  write("tree/same-size-1", std::string(10, 'x'));  // shares a size, not the content
  write("tree/unique", "u");
  write("tree/empty1", "");
  write("tree/empty2", "");
  // The link has the same content as a.bin but is not followed: it joins no group and is missing
  // from the 11 scanned files.
  fs::create_symlink(tree_ / "a.bin", tree_ / "link.bin");

  auto response = scan();
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->root_uri, "local://" + tree_.string());
  EXPECT_EQ(response->scanned_files, 11u);
  // The two empty files form no group, and same-size-1 is hashed with small1 and small2 but
  // matches neither.
  ASSERT_EQ(response->total_groups, 3u);
  ASSERT_EQ(response->groups.size(), 3u);
  const DuplicateGroup& first = response->groups[0];
  EXPECT_EQ(first.size, 1000u);
  // Three copies of 1000 bytes waste two of them. The groups come in the order 2000, 500 and 10
  // wasted bytes.
  EXPECT_EQ(first.wasted_bytes, 2000u);
  EXPECT_EQ(names(first), (std::set<std::string>{"a.bin", "b.bin", "c.bin"}));
  EXPECT_EQ(response->groups[1].size, 500u);
  EXPECT_EQ(response->groups[2].size, 10u);
  EXPECT_EQ(names(response->groups[2]), (std::set<std::string>{"small1", "small2"}));
  EXPECT_EQ(response->total_wasted_bytes, 2000u + 500u + 10u);

  // An independent check of the digest, which needs the b3sum program on the machine. It prints
  // the digest with a line end, hence the added "\n" below.
  auto oracle =
      base::run_process({.program = "b3sum", .args = {"--no-names", (tree_ / "a.bin").string()}});
  ASSERT_TRUE(oracle && oracle->success());
  EXPECT_EQ(first.blake3 + "\n", oracle->stdout_text);
  for (const auto& file : first.files) {
    EXPECT_EQ(file.uri, "local://" + file.path);
    EXPECT_TRUE(file.path.starts_with(tree_.string()));
    EXPECT_GT(file.modified_ms, 0u);
  }
}

TEST_F(DuplicatesTest, MinimumSizeHiddenEntriesAndNoDuplicates) {
  write("tree/x1", "abc");
  write("tree/x2", "abc");
  write("tree/.hidden", "abc");
  write("tree/.secret/y", "abc");
  write("tree/visible/z", "zz");

  auto defaults = scan();
  ASSERT_TRUE(defaults);
  // x1, x2 and visible/z. The file .secret/y has a visible name, but its folder is hidden.
  EXPECT_EQ(defaults->scanned_files, 3u);
  ASSERT_EQ(defaults->groups.size(), 1u);
  EXPECT_EQ(defaults->groups[0].files.size(), 2u);

  auto with_hidden = scan(std::nullopt, HiddenFiles::include);
  ASSERT_TRUE(with_hidden);
  EXPECT_EQ(with_hidden->scanned_files, 5u);
  EXPECT_EQ(with_hidden->groups[0].files.size(), 4u);
  // Four copies of 3 bytes: (4 - 1) * 3 = 9.
  EXPECT_EQ(with_hidden->groups[0].wasted_bytes, 9u);

  // The files have 2 or 3 bytes, so a minimum of 4 leaves no candidates while the walk still
  // counts them.
  auto large_only = scan(4);
  ASSERT_TRUE(large_only);
  EXPECT_EQ(large_only->scanned_files, 3u);  // counted, never hashed
  EXPECT_TRUE(large_only->groups.empty());
  EXPECT_EQ(large_only->total_groups, 0u);
  EXPECT_EQ(large_only->total_wasted_bytes, 0u);
}

// The rule for hidden names applies to the starting folder too, even though the caller named it. A
// minimum of 0 behaves like none.
TEST_F(DuplicatesTest, HiddenRootFolderYieldsNothing) {
  write(".stash/a", "same");
  write(".stash/b", "same");
  auto hidden_root = find_duplicates((root() / ".stash").string(), 0, HiddenFiles::skip);
  ASSERT_TRUE(hidden_root);
  EXPECT_EQ(hidden_root->scanned_files, 0u);
  EXPECT_TRUE(hidden_root->groups.empty());
  auto shown = find_duplicates((root() / ".stash").string(), 0, HiddenFiles::include);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->groups.size(), 1u);
}

TEST_F(DuplicatesTest, SpecialFilesNeverHang) {
  make_fifo("tree/pipe1");
  make_fifo("tree/pipe2");
  write("tree/a", "x");
  // Opening a pipe without a writer could block for good, so the search runs on a second thread
  // and the wait ends after ten seconds.
  auto response = std::async(std::launch::async, [&] { return scan(); });
  ASSERT_EQ(response.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto result = response.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->scanned_files, 1u);
  // The search never gets as far as hashing a pipe, since it collects regular files only; this
  // call checks that the hash refuses one by itself.
  EXPECT_FALSE(hash_file_blake3(tree_ / "pipe1"));
}

TEST_F(DuplicatesTest, Refusals) {
  EXPECT_EQ(find_duplicates("peer://x/y", 0, HiddenFiles::skip).error().message(),
            "Duplicate scan requires local:// path");
  auto file = write("f", "x");
  // An existing file is refused as a root just like a missing path, since only a folder can be
  // searched.
  EXPECT_EQ(find_duplicates(file.string(), 0, HiddenFiles::skip).error().message(),
            "A célútvonal nem létező mappa: " + file.string());
  EXPECT_EQ(find_duplicates("", 0, HiddenFiles::skip).error().message(), "Empty VFS URI");
}

}  // namespace
}  // namespace varmello::ops
