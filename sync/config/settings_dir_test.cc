/*
 * Checks how the settings directory is chosen, how file names are joined to it, and what the log
 * leaves on disk. The path tests pass a hand-made Environment and touch no files, so made-up
 * folders such as /m will do. The log tests need real folders and work below root().
 */
#include "sync/config/settings_dir.h"

#include <gtest/gtest.h>

#include <optional>

#include "sync/config/config_test_support.h"

namespace varmello::sync {
namespace {

using testing::read_text;

TEST(ConfigDirTest, FollowsTheVariablesInOrder) {
  // An expected value of nullopt means that config_dir must fail.
  struct Case {
    std::map<std::string, std::string> variables;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{{"VARMELLO_CONFIG_DIR", " /tmp/cfg "}, {"HOME", "/home/a"}}, " /tmp/cfg "},
      {{{"VARMELLO_CONFIG_DIR", "   "}, {"VARMELLO_MOBILE_HOME", "/m"}}, "/m/.varmello-sync"},
      {{{"VARMELLO_MOBILE_HOME", "/m"}, {"HOME", "/home/a"}}, "/m/.varmello-sync"},
      {{{"VARMELLO_MOBILE_HOME", ""}, {"HOME", "/home/a"}}, "/home/a/.config/varmello"},
      {{{"USERPROFILE", "/users/b"}}, "/users/b/.config/varmello"},
      {{{"VARMELLO_CONFIG_DIR", std::string("/bad\xff")}, {"HOME", "/h"}}, "/h/.config/varmello"},
      {{}, std::nullopt},
  };
  // The rows also pin what counts as unset. " /tmp/cfg " keeps its spaces, whereas a blank value
  // or one with the byte 0xff, which is not valid UTF-8, is passed over for the next variable.
  for (const auto& [variables, expected] : cases) {
    SCOPED_TRACE(expected.value_or("(error)"));
    auto directory = config_dir(Environment::from_map(variables));
    if (expected) {
      ASSERT_TRUE(directory) << directory.error();
      EXPECT_EQ(directory->native(), *expected);
    } else {
      ASSERT_FALSE(directory);
      EXPECT_EQ(directory.error().message(), "Could not determine home directory");
    }
  }
}

TEST(ConfigDirTest, FilePathsJoinTheDirectoryOrFailWithIt) {
  Environment env = Environment::from_map({{"VARMELLO_CONFIG_DIR", "/s"}});
  EXPECT_EQ(peers_file_path(env)->native(), "/s/peers.json");
  EXPECT_EQ(state_file_path(env)->native(), "/s/state.json");
  EXPECT_EQ(permissions_file_path(env)->native(), "/s/permissions.json");
  EXPECT_EQ(dashboard_url_file_path(env)->native(), "/s/dashboard_url.txt");
  EXPECT_EQ(peer_snapshots_file_path(env)->native(), "/s/peer_snapshots.json");
  // With no variables there is no directory, and the error must arrive unchanged through the path
  // function.
  auto failed = peers_file_path(Environment::from_map({}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Could not determine home directory");
}

class LogLineTest : public testing::SandboxTest {};

TEST_F(LogLineTest, AppendsTimeStampedLinesCreatingTheDirectory) {
  std::filesystem::path directory = root() / "not" / "yet";
  Environment env = Environment::from_map({{"VARMELLO_CONFIG_DIR", directory.native()}});
  append_log_line("first", env);
  append_log_line("second", env);
  std::string text = read_text(directory / "varmello.log");
  // "[YYYY-MM-DD HH:MM:SS] first\n" twice.
  ASSERT_EQ(text.size(), 2 * (22 + 6) + 1);
  EXPECT_EQ(text[0], '[');
  // The stamp fills positions 1 to 19 after the bracket, so the closing bracket is at 20. The
  // first line has 22 + 6 = 28 characters and the second, one letter longer, 29.
  EXPECT_EQ(text.substr(20, 8), "] first\n");
  EXPECT_EQ(text[5], '-');
  EXPECT_EQ(text[14], ':');
  EXPECT_TRUE(text.ends_with("] second\n"));
}

// A regular file stands where a parent folder is needed, so the directory cannot be made, whatever
// rights the test runs with.
TEST_F(LogLineTest, DropsTheLineWhenTheDirectoryCannotBeCreated) {
  testing::write_text(root() / "file", "x");
  Environment env =
      Environment::from_map({{"VARMELLO_CONFIG_DIR", (root() / "file" / "d").native()}});
  append_log_line("lost", env);  // must not throw or crash
  EXPECT_FALSE(std::filesystem::exists(root() / "file" / "d"));
}

}  // namespace
}  // namespace varmello::sync
