#include "sync/engine/ignore_rules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sync/engine/engine_test_support.h"

namespace varmello::sync {
namespace {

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

}  // namespace
}  // namespace varmello::sync
