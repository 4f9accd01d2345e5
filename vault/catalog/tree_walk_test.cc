#include "vault/catalog/tree_walk.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/mount_namespace_test_support.h"
#include "vault/catalog/catalog_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

class TreeWalkTest : public testing::CatalogTest {
 protected:
  std::vector<std::string> walk(const std::function<WalkAction(const WalkedEntry&)>& decide) {
    std::vector<std::string> seen;
    walk_catalog_tree(dir() / "root", [&](const WalkedEntry& entry) {
      const WalkAction action = decide(entry);
      if (action == WalkAction::keep) seen.push_back(entry.rel_path);
      return action;
    });
    return seen;
  }
};

TEST_F(TreeWalkTest, YieldsEachFolderBeforeItsContentsAndNeverFollowsLinks) {
  put_file(dir() / "root/a/b/c.txt", "c");
  put_file(dir() / "root/d.txt", "d");
  put_file(dir() / "outside/secret.txt", "s");
  fs::create_symlink(dir() / "outside", dir() / "root/link");
  std::map<std::string, std::size_t> position;
  std::map<std::string, bool> is_dir;
  std::size_t next = 0;
  walk_catalog_tree(dir() / "root", [&](const WalkedEntry& entry) {
    position[entry.rel_path] = next++;
    is_dir[entry.rel_path] = entry.is_dir();
    EXPECT_EQ(entry.path, (dir() / "root" / entry.rel_path).string());
    return WalkAction::keep;
  });
  EXPECT_EQ(position.size(), 5u);  // a, a/b, a/b/c.txt, d.txt, link
  EXPECT_LT(position["a"], position["a/b"]);
  EXPECT_LT(position["a/b"], position["a/b/c.txt"]);
  EXPECT_TRUE(is_dir["a/b"]);
  EXPECT_FALSE(is_dir["link"]);  // a link to a folder is an entry of its own
  EXPECT_FALSE(position.contains("link/secret.txt"));
}

TEST_F(TreeWalkTest, AFolderAboveOneSwappedForALinkLeadsNowhereOutside) {
  put_file(dir() / "root/a/b/c.txt", "c");
  put_file(dir() / "outside/b/secret.txt", "s");
  // Without read-ahead each folder is listed when the visitor reaches it: "a" is swapped for a
  // link to a folder outside after "a" was listed and before "a/b" is.
  WalkOptions options;
  options.read_ahead_entries = 0;
  std::vector<std::string> seen;
  walk_catalog_tree(
      dir() / "root",
      [&](const WalkedEntry& entry) {
        seen.push_back(entry.rel_path);
        if (entry.rel_path == "a/b") {
          fs::rename(dir() / "root/a", dir() / "moved-a");
          fs::create_directory_symlink(dir() / "outside", dir() / "root/a");
        }
        return WalkAction::keep;
      },
      options);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/b"}));
}

TEST_F(TreeWalkTest, AFolderMountedBelowItselfIsYieldedButNotEntered) {
  // A bind mount of a folder below itself shows the tree again inside it, and again inside that:
  // the mount point is recorded as a folder and left unentered. A folder mounted beside itself
  // (no loop) is walked in full under both paths.
  struct Case {
    const char* name;
    const char* source;  // below root
    const char* target;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"root below itself", "", "a/loop", {"a", "a/f.txt", "a/loop", "b", "b/g.txt"}},
      {"folder below itself", "a", "a/loop", {"a", "a/f.txt", "a/loop", "b", "b/g.txt"}},
      {"folder beside itself",
       "b",
       "a/loop",
       {"a", "a/f.txt", "a/loop", "a/loop/g.txt", "b", "b/g.txt"}},
  };
  for (const Case& test : cases) {
    const fs::path root = dir() / test.name / "root";
    put_file(root / "a/f.txt", "f");
    put_file(root / "b/g.txt", "g");
    fs::create_directories(root / "a/loop");
    // The child answers how many entries were not the expected ones (at most 100: the walk is
    // stopped after 100 entries of a loop).
    auto code = base::testing::exit_code_with_mounts(
        {{.source = root / test.source, .target = root / test.target}}, [&] {
          std::vector<std::string> seen;
          walk_catalog_tree(root, [&](const WalkedEntry& entry) {
            seen.push_back(entry.rel_path);
            return seen.size() >= 100 ? WalkAction::stop : WalkAction::keep;
          });
          std::sort(seen.begin(), seen.end());
          if (seen == test.expected) return 0;
          return static_cast<int>(std::max<std::size_t>(seen.size(), 1));
        });
    if (!code) GTEST_SKIP() << "no user and mount namespace on this machine";
    EXPECT_EQ(*code, 0) << test.name << ": the walk yielded " << *code << " entries";
  }
}

TEST_F(TreeWalkTest, ExcludedFolderTakesItsSubtreeAndStopEndsTheWalk) {
  put_file(dir() / "root/skip/inner.txt", "x");
  put_file(dir() / "root/keep/inner.txt", "y");
  auto kept = walk([](const WalkedEntry& entry) {
    return entry.name == "skip" ? WalkAction::exclude : WalkAction::keep;
  });
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "keep/inner.txt"), 1);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "skip"), 0);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "skip/inner.txt"), 0);

  std::size_t visits = 0;
  walk([&](const WalkedEntry&) { return ++visits == 2 ? WalkAction::stop : WalkAction::keep; });
  EXPECT_EQ(visits, 2u);
}

TEST_F(TreeWalkTest, NamesWithInvalidUtf8ReadAlikeAndAreKeptOnce) {
  fs::create_directories(dir() / "root");
  put_file(dir() / "root" / "a\xff", "1");
  put_file(dir() / "root" / "a\xfe", "2");
  put_file(dir() / "root" / "plain", "3");
  RelPathDeduplicator deduplicator;
  std::vector<std::string> kept;
  walk_catalog_tree(dir() / "root", [&](const WalkedEntry& entry) {
    if (deduplicator.first_time(entry)) kept.push_back(entry.rel_path);
    return WalkAction::keep;
  });
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"a\xEF\xBF\xBD", "plain"}));
}

// Folders are listed ahead of the visitor on several threads; whatever the read-ahead, the
// visitor must see every entry once, each folder before its contents, and a filtered folder
// with none of its contents.
TEST_F(TreeWalkTest, ParallelListingKeepsWalkOrderForAnyReadAhead) {
  std::set<std::string> expected;
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 6; ++b) {
      const std::string folder = "a" + std::to_string(a) + "/b" + std::to_string(b);
      for (int f = 0; f < 4; ++f) {
        put_file(dir() / "root" / folder / ("f" + std::to_string(f)), "x");
        expected.insert(folder + "/f" + std::to_string(f));
      }
      expected.insert(folder);
    }
    expected.insert("a" + std::to_string(a));
  }
  put_file(dir() / "root/skipped/deep/file", "x");
  for (std::size_t read_ahead : {std::size_t{0}, std::size_t{5}, SIZE_MAX}) {
    SCOPED_TRACE(read_ahead);
    WalkOptions options;
    options.read_ahead_entries = read_ahead;
    options.excluded = [](const WalkedEntry& entry) { return entry.name == "skipped"; };
    std::vector<std::string> order;
    walk_catalog_tree(
        dir() / "root",
        [&](const WalkedEntry& entry) {
          const std::size_t slash = entry.rel_path.rfind('/');
          if (slash != std::string::npos) {
            // The parent folder came earlier.
            EXPECT_NE(std::find(order.begin(), order.end(), entry.rel_path.substr(0, slash)),
                      order.end())
                << entry.rel_path;
          }
          order.push_back(entry.rel_path);
          return WalkAction::keep;
        },
        options);
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), expected);
    EXPECT_EQ(order.size(), expected.size());
  }
}

// The read-ahead bounds how far the walk threads are ahead of the visitor, not how much they
// list in all, and they list the folders in the order the visitor enters them: deep into a walk
// far longer than the read-ahead, the folder the visitor is about to enter is still listed by
// the walk threads (the filter sees its entries there).
TEST_F(TreeWalkTest, ReadAheadKeepsListingAheadDeepIntoALongWalk) {
  for (int a = 0; a < 4; ++a) {
    for (int d = 0; d < 10; ++d) {
      const fs::path folder =
          dir() / "root" / ("a" + std::to_string(a)) / ("d" + std::to_string(d));
      for (int f = 0; f < 10; ++f) put_file(folder / ("f" + std::to_string(f)), "x");
      put_file(folder / "sub/file", "x");
    }
  }
  const std::thread::id visitor = std::this_thread::get_id();
  std::mutex mutex;
  std::set<std::string> listed_by_walk_threads;  // folders the walk threads listed
  WalkOptions options;
  options.read_ahead_entries = 200;
  options.excluded = [&](const WalkedEntry& entry) {
    // "aA/dD/sub" is judged where "aA/dD" is listed.
    const std::size_t slash = entry.rel_path.rfind('/');
    if (slash != std::string::npos && std::this_thread::get_id() != visitor) {
      std::lock_guard guard(mutex);
      listed_by_walk_threads.insert(entry.rel_path.substr(0, slash));
    }
    return false;
  };
  std::vector<std::string> late;
  int folders = 0;
  walk_catalog_tree(
      dir() / "root",
      [&](const WalkedEntry& entry) {
        const bool d_folder =
            entry.is_dir() && std::count(entry.rel_path.begin(), entry.rel_path.end(), '/') == 1;
        // Past the first 20 (240 entries in, more than the read-ahead), each must come from
        // the walk threads too.
        if (d_folder && ++folders > 20 && late.size() < 3) {
          const bool ahead = base::testing::eventually(
              [&] {
                std::lock_guard guard(mutex);
                return listed_by_walk_threads.contains(entry.rel_path);
              },
              std::chrono::seconds(5));
          if (!ahead) late.push_back(entry.rel_path);
        }
        return WalkAction::keep;
      },
      options);
  EXPECT_EQ(folders, 40);
  EXPECT_EQ(late, std::vector<std::string>{});
}

// A walk holds the folders on its way down and those listed ahead of the visitor, not every
// folder it has gone past: the heap in use during a walk of 4,368 folders stays within what a
// read-ahead of 64 entries needs (on the order of 100 KiB), where keeping each folder it has
// left costs some 500 bytes a folder (over 2 MiB here). A folder left out with everything
// below it is let go as well.
TEST_F(TreeWalkTest, HeapInUseStaysWithinTheReadAheadNotTheTree) {
  const std::string long_name = "a-folder-with-a-rather-long-name-";
  for (int a = 0; a < 16; ++a) {
    for (int b = 0; b < 16; ++b) {
      for (int c = 0; c < 16; ++c) {
        fs::create_directories(dir() / "root" / (long_name + std::to_string(a)) /
                               (long_name + std::to_string(b)) / (long_name + std::to_string(c)));
      }
    }
  }
  const std::size_t folders = 16 + 16 * 16 + 16 * 16 * 16;
  const auto heap_in_use = [] { return mallinfo2().uordblks; };
  WalkOptions options;
  options.read_ahead_entries = 64;
  const std::string left_out = long_name + "3";
  std::size_t visited = 0;
  std::size_t peak_growth = 0;
  const std::size_t before = heap_in_use();
  walk_catalog_tree(
      dir() / "root",
      [&](const WalkedEntry& entry) {
        ++visited;
        if (visited % 64 == 0) {
          const std::size_t now = heap_in_use();
          if (now > before) peak_growth = std::max(peak_growth, now - before);
        }
        return entry.rel_path == left_out ? WalkAction::exclude : WalkAction::keep;
      },
      options);
  // Everything but the 272 folders below the one left out.
  EXPECT_EQ(visited, folders - 16 - 16 * 16);
  EXPECT_LT(peak_growth, std::size_t{512} * 1024)
      << "the walk kept " << peak_growth << " bytes of heap for " << visited << " entries";
}

TEST(ExtensionTest, PartAfterTheLastDotLowerCased) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Photo.JPG", "jpg"}, {"archive.tar.gz", "gz"}, {".bashrc", ""}, {"README", ""},
      {"name.", ""},        {".hidden.TXT", "txt"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(extension_of(name), expected);
  }
}

TEST(ModifiedTimeTest, MillisecondsRoundedDownAndZeroBeforeTheEpoch) {
  struct stat status {};
  status.st_mtim.tv_sec = 1'700'000'000;
  status.st_mtim.tv_nsec = 123'999'999;
  EXPECT_EQ(modified_ms_of(status), 1'700'000'000'123u);
  status.st_mtim.tv_sec = -5;
  EXPECT_EQ(modified_ms_of(status), 0u);
}

}  // namespace
}  // namespace varmello::vault
