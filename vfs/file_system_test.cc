/*
 * Tests the path-name helpers, the time conversion, the tree walk, and the refusal of anything but
 * regular files by base::open_regular_file. The path and time tests work on values alone, while
 * the others create real entries in the folder their fixture provides.
 */
#include "vfs/file_system.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/regular_file.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using test_support::SandboxedTest;

TEST(PathNames, FinalNameAndParent) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
    std::optional<std::string> parent;
  };
  // An empty parent and no parent are different results: "rel" lies in the empty path, "/" lies in
  // nothing. For "/home/u/.." the parent is found in the text alone, without resolving the "..".
  const std::vector<Case> cases = {
      {"/home/u/a.txt", "a.txt", "/home/u"},
      {"/home/u/docs/", "docs", "/home/u"},
      {"/home/u/docs/.", "docs", "/home/u"},
      {"/home/u/..", std::nullopt, "/home/u"},
      {"/a", "a", "/"},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"rel", "rel", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(final_name_bytes(c.path), c.name);
    auto parent = parent_folder(c.path);
    EXPECT_EQ(parent ? std::optional<std::string>(parent->native()) : std::nullopt, c.parent);
  }
}

TEST(NamedEntry, DropsTrailingSlashesAndDots) {
  // "/." loses all its characters in the stripping and has to come back as "/", while the empty
  // path must stay empty.
  const std::pair<std::string, std::string> cases[] = {{"/a/link/", "/a/link"},
                                                       {"/a/link/./", "/a/link"},
                                                       {"/a/link//.", "/a/link"},
                                                       {"/a/b", "/a/b"},
                                                       {"/", "/"},
                                                       {"/.", "/"},
                                                       {"rel/", "rel"},
                                                       {".", "."},
                                                       {"", ""}};
  for (const auto& [path, entry] : cases) {
    SCOPED_TRACE(path);
    // Compares the text itself, since comparing paths goes by components and would take "a//b" and
    // "a/b" as equal.
    EXPECT_EQ(named_entry(path).native(), entry);
  }
}

TEST(ModifiedMs, WholeMillisecondsAndZeroBefore1970) {
  struct stat info = {};
  info.st_mtim.tv_sec = 1'700'000'000;
  // The last 999'999 nanoseconds are just short of another millisecond, so rounding instead of
  // cutting off would give 124.
  info.st_mtim.tv_nsec = 123'999'999;
  EXPECT_EQ(modified_ms(info), 1'700'000'000'123u);
  // The nanoseconds stay set, so the result also shows that they add nothing to a time before
  // 1970.
  info.st_mtim.tv_sec = -5;
  EXPECT_EQ(modified_ms(info), 0u);
}

class OpenRegularFileTest : public SandboxedTest {};

TEST_F(OpenRegularFileTest, RefusesPipesWithoutWaiting) {
  auto fifo = make_fifo("pipe");
  // A blocking open of a FIFO without a writer would never return; run it on a helper thread
  // so that a regression fails the test instead of hanging it.
  auto result = std::async(std::launch::async, [&] { return base::open_regular_file(fifo); });
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto opened = result.get();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "Not a regular file: " + fifo.string());
  EXPECT_FALSE(base::open_regular_file(make_dir("folder")));
  // An ordinary file must still open, or a function that refuses everything would pass the checks
  // above.
  EXPECT_TRUE(base::open_regular_file(write("file", "x")));
}

// A special file is judged before it is opened (opening a device can itself act): a socket,
// which cannot be opened at all, gets the same refusal as a pipe instead of an open failure.
TEST_F(OpenRegularFileTest, RefusesSpecialFilesBeforeOpeningThem) {
  const fs::path socket_path = root() / "sock";
  base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener.valid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy below also writes the terminating zero into the fixed array.
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // bind alone creates the socket's entry in the folder; nothing has to listen or connect.
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  auto opened = base::open_regular_file(socket_path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "Not a regular file: " + socket_path.string());
}

class WalkTreeTest : public SandboxedTest {};

TEST_F(WalkTreeTest, DepthFirstFoldersBeforeContentLinksNotEntered) {
  write("a/b/c.txt", "1");
  write("a/d.txt", "2");
  write("e.txt", "3");
  // If the walk followed this link, entries such as "link/b@2" would turn up in the set below.
  std::filesystem::create_directory_symlink(root() / "a", root() / "link");

  std::vector<std::string> seen;
  ASSERT_TRUE(walk_tree(root(), 0, [&](const WalkEntry& entry) {
    seen.push_back(entry.relative + "@" + std::to_string(entry.depth));
    EXPECT_EQ(entry.path, root() / entry.relative);
    return WalkStep::enter;
  }));
  // The order within a folder is up to the file system, so the entries are compared as a set. The
  // order checks further down ask only that a folder comes before its content.
  std::set<std::string> all(seen.begin(), seen.end());
  EXPECT_EQ(all, (std::set<std::string>{"a@1", "a/b@2", "a/b/c.txt@3", "a/d.txt@2", "e.txt@1",
                                        "link@1"}));
  // A missing text gives the position past the end, so a folder that was not visited cannot pass
  // as coming first.
  auto position = [&](const std::string& text) {
    return std::find(seen.begin(), seen.end(), text) - seen.begin();
  };
  EXPECT_LT(position("a@1"), position("a/b@2"));
  EXPECT_LT(position("a/b@2"), position("a/b/c.txt@3"));

  // Limited depth and skipped folders.
  std::vector<std::string> shallow;
  // With a limit of 1, "a" is still visited but its content is not, although the visitor asks to
  // enter.
  walk_tree(root(), 1, [&](const WalkEntry& entry) {
    shallow.push_back(entry.relative);
    return WalkStep::enter;
  });
  EXPECT_EQ(std::set<std::string>(shallow.begin(), shallow.end()),
            (std::set<std::string>{"a", "e.txt", "link"}));
  // A root that cannot be opened gives false, which sets it apart from an empty folder.
  EXPECT_FALSE(walk_tree(root() / "missing", 0, [](const WalkEntry&) { return WalkStep::enter; }));
}

}  // namespace
}  // namespace varmello::vfs
