#include "base/path_within.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

// A scratch tree:
//   user/            the folder a user gave, with "sub/" and "file.txt"
//   user/out   ->    ../outside (a link leading out of it)
//   user/dangling -> ../outside/new.txt (a link to a name that does not exist yet)
//   user/absolute -> <root>/outside (the same, written absolute)
//   outside/, vault/, Vault2/
class PathWithinTest : public testing::SandboxedTest {
 protected:
  void SetUp() override {
    base_ = fs::canonical(root());
    fs::create_directories(base_ / "user" / "sub");
    fs::create_directories(base_ / "outside");
    fs::create_directories(base_ / "vault");
    fs::create_directories(base_ / "Vault2");
    std::ofstream(base_ / "user" / "file.txt") << "x";
    fs::create_symlink("../outside", base_ / "user" / "out");
    fs::create_symlink("../outside/new.txt", base_ / "user" / "dangling");
    fs::create_symlink(base_ / "outside", base_ / "user" / "absolute");
  }
  fs::path base_;
};

TEST_F(PathWithinTest, CanonicalFormResolvesEveryLinkOnTheWay) {
  struct Case {
    std::string given;     // below the scratch root
    std::string expected;  // below the scratch root
  } cases[] = {
      {"user", "user"},
      {"user/", "user"},
      {"user//sub/./", "user/sub"},
      {"user/sub/../file.txt", "user/file.txt"},
      {"user/out/x", "outside/x"},
      {"user/absolute/x", "outside/x"},
      {"user/out/../vault", "vault"},  // ".." after a link leaves the link's target
      {"user/sub/missing", "user/sub/missing"},
      {"user/sub/missing/", "user/sub/missing/"},
      {"user/sub/missing/deeper/..", "user/sub/missing"},
      // ".." after a missing name goes back to a folder that exists; a link met after it is
      // resolved, not kept as a name inside the user's folder.
      {"user/missing/../out/x", "outside/x"},
      {"user/missing/deeper/../../absolute", "outside"},
      // A link to a name that does not exist yet: writing the path creates that name.
      {"user/dangling", "outside/new.txt"},
      {"user/missing/../dangling", "outside/new.txt"},
      {"vault/../vault/", "vault"},
      {"Vault2", "Vault2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(canonical_or_normal(base_ / c.given), (base_ / c.expected).lexically_normal());
  }
}

TEST_F(PathWithinTest, CanonicalFormOfAMissingNameMatchesWhereItLeadsOnceMade) {
  const fs::path given = base_ / "user" / "later" / ".." / "out" / "x";
  const fs::path judged = canonical_or_normal(given);
  fs::create_directory(base_ / "user" / "later");
  std::ofstream(given) << "x";
  EXPECT_EQ(judged, fs::canonical(given));
  EXPECT_FALSE(path_is_within(judged, base_ / "user"));
}

TEST_F(PathWithinTest, RelativeAndProcPathsAreMadeAbsoluteAndResolved) {
  const fs::path before = fs::current_path();
  fs::current_path(base_ / "user");
  EXPECT_EQ(canonical_or_normal("out/x"), base_ / "outside" / "x");
  EXPECT_EQ(canonical_or_normal("/proc/self/cwd/sub"), base_ / "user" / "sub");
  fs::current_path(before);
  EXPECT_EQ(canonical_or_normal(fs::path("/proc/self/root") / base_.relative_path() / "vault"),
            base_ / "vault");
}

// The system calls end a path at its first NUL byte, so the path is judged as far as they read
// it: "vault/key<NUL>/../../user/file.txt" opens the vault's key, not the user's file.
TEST_F(PathWithinTest, APathIsJudgedUpToItsFirstNulByte) {
  std::ofstream(base_ / "vault" / "key") << "secret";
  const std::string tail("key\0/../../user/file.txt", 24);
  const fs::path given = base_ / "vault" / tail;
  EXPECT_EQ(canonical_or_normal(given), base_ / "vault" / "key");
  EXPECT_FALSE(path_is_within(canonical_or_normal(given), base_ / "user"));
  EXPECT_EQ(canonical_or_normal(base_ / std::string("user\0", 5)), base_ / "user");
}

TEST_F(PathWithinTest, ALoopOfLinksFallsBackToTheLexicalForm) {
  fs::create_symlink("loop", base_ / "user" / "loop");
  EXPECT_EQ(canonical_or_normal(base_ / "user" / "loop" / ".." / "x"), base_ / "user" / "x");
}

TEST(PathIsWithin, ComparesWholeComponents) {
  struct Case {
    const char* target;
    const char* folder;
    bool within;
  } cases[] = {
      {"/home/u/vault", "/home/u/vault", true},
      {"/home/u/vault/keys", "/home/u/vault", true},
      {"/home/u/vault/keys", "/home/u/vault/", true},
      {"/home/u/Vault2", "/home/u/vault", false},
      {"/home/u/vault2", "/home/u/vault", false},
      {"/home/u/Vault", "/home/u/vault", false},
      {"/home/u", "/home/u/vault", false},
      {"/etc/passwd", "/", true},
      {"relative/x", "/home/u", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " in " + c.folder);
    EXPECT_EQ(path_is_within(c.target, c.folder), c.within);
  }
}

}  // namespace
}  // namespace varmello::base
