#include "sync/engine/ignore_rules.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "base/bounded_child_test_support.h"
#include "sync/engine/engine_test_support.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

TEST(IgnoreRules, ParsesTheFileLineByLine) {
  auto rules = IgnoreRules::parse("  ././build/  \r\n# comment\n\n.\\out\\\n*.log");
  EXPECT_EQ(rules.patterns, (std::vector<std::string>{"build/", "out/", "*.log"}));
}

TEST(IgnoreRules, Matching) {
  struct Case {
    const char* pattern;
    const char* path;
    bool ignored;
  };
  const Case cases[] = {
      {"build/", "build", true},
      {"build/", "build/x", true},
      {"build/", "src/build/x", false},
      {"build/", "buildx", false},
      {"*.log", "a.log", true},
      {"*.log", "x/y.log", true},
      {"*.log", "a.logx", false},
      {"*", "anything/at/all", true},
      {"tmp*", "tmpfile", true},
      {"tmp*", "x/tmpfile", true},
      {"tmp*", "tmpdir/a", true},
      {"tmp*", "x/atmp", false},
      {"notes.txt", "notes.txt", true},
      {"notes.txt", "a/notes.txt", true},
      {"notes.txt", "notes.txt/inside", true},
      {"node_modules", "web/node_modules", true},
      {"node_modules", "web/node_modules/x.js", false},
      {"a*b", "a*b", true},  // an inner "*" is an ordinary character
      {"a*b", "axxb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.path);
    IgnoreRules rules{{c.pattern}};
    EXPECT_EQ(rules.matches(c.path), c.ignored);
  }
  // The fixed list applies whatever the patterns say.
  EXPECT_TRUE(IgnoreRules{}.matches(".varmelloignore"));
  EXPECT_TRUE(IgnoreRules{}.matches(".varmello-trash/x"));
  EXPECT_FALSE(IgnoreRules{}.matches("plain.txt"));
}

class IgnoreFileTest : public test_support::EngineSandboxTest {};

TEST_F(IgnoreFileTest, LoadsFromTheSyncFolderAndToleratesBadFiles) {
  EXPECT_TRUE(IgnoreRules::load(root()).patterns.empty());
  write(root() / ".varmelloignore", "secret/\n");
  EXPECT_EQ(IgnoreRules::load(root()).patterns, std::vector<std::string>{"secret/"});
  write(root() / ".varmelloignore", "bad\xff\n");
  EXPECT_TRUE(IgnoreRules::load(root()).patterns.empty());
}

// An ignore file that is no file (a pipe without writer, a socket, a link to an endless device)
// or reads without end cannot be read as text: the rules are empty, at once, and the scan goes
// on.
TEST_F(IgnoreFileTest, SomethingOtherThanAFileGivesNoRules) {
  const fs::path ignore_file = root() / ".varmelloignore";
  auto plant_socket = [&] {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = ignore_file.native();
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
  };
  const std::vector<std::pair<const char*, std::function<void()>>> planted = {
      {"pipe", [&] { ASSERT_EQ(::mkfifo(ignore_file.c_str(), 0600), 0); }},
      {"socket", plant_socket},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", ignore_file); }},
      // A file of the system's own that reports 0 bytes and streams hundreds of gigabytes.
      {"link to /proc/self/pagemap",
       [&] { fs::create_symlink("/proc/self/pagemap", ignore_file); }},
      {"link to a pipe",
       [&] {
         ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
         fs::create_symlink(root() / "pipe", ignore_file);
       }},
  };
  for (const auto& [name, plant] : planted) {
    SCOPED_TRACE(name);
    fs::remove(ignore_file);
    fs::remove(root() / "pipe");
    plant();
    auto patterns = base::testing::answer_within(std::chrono::seconds(30), [&] {
      return std::to_string(IgnoreRules::load(root()).patterns.size());
    });
    EXPECT_EQ(patterns, "0");
  }
  // A link to a file of the system's that reads as text is a file: it is read.
  fs::remove(ignore_file);
  fs::create_symlink("/proc/self/comm", ignore_file);
  EXPECT_EQ(IgnoreRules::load(root()).patterns.size(), 1u);
}

}  // namespace
}  // namespace varmello::sync
