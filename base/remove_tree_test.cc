// Removing a folder through descriptors, with real folders, links and permissions: whatever
// links stand in the tree, or are swapped in while the removal runs, nothing outside it goes.

#include "base/remove_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/sandbox_test_support.h"
#include "base/syscall.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;
using testing::where_permissions_apply;

class RemoveTreeTest : public testing::SandboxedTest {
 protected:
  void SetUp() override {
    tree_ = root() / "tree";
    outside_ = root() / "outside";
    fs::create_directories(tree_);
    fs::create_directories(outside_ / "folder");
    write(outside_ / "kept.txt");
    write(outside_ / "folder" / "kept.txt");
  }
  static void write(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "content";
  }
  void expect_outside_intact() const {
    EXPECT_TRUE(fs::is_regular_file(outside_ / "kept.txt"));
    EXPECT_TRUE(fs::is_regular_file(outside_ / "folder" / "kept.txt"));
  }
  fs::path tree_;
  fs::path outside_;
};

TEST_F(RemoveTreeTest, RemovesTheTreeAndNeverWhatItsLinksPointTo) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> build;
  };
  const fs::path outside = outside_;
  const std::vector<Case> cases = {
      {"nested folders",
       [](const fs::path& top) {
         write(top / "a" / "b" / "c" / "deep.txt");
         write(top / "a" / "sibling.txt");
         fs::create_directories(top / "empty" / "empty");
       }},
      {"link to an outside folder",
       [&](const fs::path& top) {
         write(top / "own.txt");
         fs::create_directory_symlink(outside / "folder", top / "sub" / "to-folder");
       }},
      {"link to an outside file",
       [&](const fs::path& top) { fs::create_symlink(outside / "kept.txt", top / "to-file"); }},
      {"dangling link",
       [](const fs::path& top) {
         fs::create_directories(top / "x");
         fs::create_symlink(top / "missing", top / "x" / "dangling");
       }},
      {"link to the whole outside folder",
       [&](const fs::path& top) {
         fs::create_directories(top);
         fs::create_directory_symlink(outside, top / "up");
       }},
      {"a file alone",
       [](const fs::path& top) {
         fs::remove(top / "sub");
         fs::remove(top);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path top = tree_ / "top";
    fs::create_directories(top / "sub");
    test.build(top);
    if (!fs::exists(fs::symlink_status(top))) write(top);
    ASSERT_TRUE(remove_tree(top)) << remove_tree(top).error().to_string();
    EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
    expect_outside_intact();
  }
}

// The entry named is a link: the link goes, the folder it leads to keeps everything.
TEST_F(RemoveTreeTest, ALinkNamedItselfIsRemovedAlone) {
  fs::create_directory_symlink(outside_ / "folder", tree_ / "link");
  ASSERT_TRUE(remove_tree(tree_ / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree_ / "link")));
  expect_outside_intact();
}

TEST_F(RemoveTreeTest, NothingThereIsSuccess) {
  EXPECT_TRUE(remove_tree(tree_ / "missing"));
  EXPECT_TRUE(remove_tree(root() / "no-folder" / "missing"));
}

// Subfolders replaced by links to an outside folder while the removal runs, after the walk read
// the names of the folder holding them and before it opens them: the links are removed, never
// followed.
TEST_F(RemoveTreeTest, AFolderSwappedForALinkDuringTheRemovalIsNotFollowed) {
  const fs::path top = tree_ / "top";
  write(top / "a" / "one.txt");
  write(top / "b" / "two.txt");
  write(top / "b" / "deeper" / "three.txt");
  const fs::path moved_aside = root() / "moved-aside";
  fs::create_directories(moved_aside);
  std::vector<fs::path> seen;
  auto swap = [&](const fs::path& entry) {
    seen.push_back(entry);
    if (entry == top / "b") {
      fs::rename(entry, moved_aside / entry.filename());
      fs::create_directory_symlink(outside_, entry);
    }
  };
  ASSERT_TRUE(remove_tree(top, swap));
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  expect_outside_intact();
  // The folder moved away left the tree before it was reached, so it was not removed either.
  EXPECT_TRUE(fs::is_regular_file(moved_aside / "b" / "two.txt"));
  EXPECT_NE(std::find(seen.begin(), seen.end(), top / "b"), seen.end());

  // The same swap one level down, after the walk opened the folder that holds it.
  write(top / "c" / "deeper" / "four.txt");
  seen.clear();
  ASSERT_TRUE(remove_tree(top, [&](const fs::path& entry) {
    seen.push_back(entry);
    if (entry == top / "c" / "deeper") {
      fs::rename(entry, moved_aside / "c-deeper");
      fs::create_directory_symlink(outside_, entry);
    }
  }));
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  EXPECT_NE(std::find(seen.begin(), seen.end(), top / "c" / "deeper"), seen.end());
  expect_outside_intact();
}

// A folder that cannot be read stops the removal with the system's permission error naming it;
// nothing outside is touched.
TEST_F(RemoveTreeTest, AnUnreadableFolderFailsWithItsName) {
  const fs::path top = tree_ / "top";
  write(top / "open" / "file.txt");
  fs::create_directories(top / "locked");
  write(top / "locked" / "inside.txt");
  fs::create_directory_symlink(outside_, top / "to-outside");
  // Run as root, the nobody user must be able to reach and change the tree, but not to read
  // "locked".
  if (::geteuid() == 0) {
    for (const fs::path& entry :
         {tree_, top, top / "open", top / "open" / "file.txt", top / "locked"}) {
      ASSERT_EQ(::chown(entry.c_str(), 65534, 65534), 0);
    }
  }
  fs::permissions(top / "locked", fs::perms::owner_write | fs::perms::owner_exec);
  EXPECT_TRUE(where_permissions_apply([&] {
    auto removed = remove_tree(top);
    return !removed && removed.error().kind() == ErrorKind::permission &&
           os_error_code(removed.error()) == EACCES &&
           removed.error().message() == "open " + (top / "locked").native();
  }));
  EXPECT_TRUE(fs::is_regular_file(top / "locked" / "inside.txt"));
  expect_outside_intact();
  fs::permissions(top / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace varmello::base
