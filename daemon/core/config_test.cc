/*
 * Checks the choice of configuration folder against real folders in a temporary home, and the
 * token and path helpers on their own. The fixture's env() builds an environment from a map with
 * HOME pointing at that temporary folder, so neither the variables nor the home folder of the
 * person running the tests affect the folder rules. Tests that need files create them through
 * touch() or create_directories before asking for the folder.
 */
#include "daemon/core/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/ids.h"
#include "sync/config/environment.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps tests that run at the same time from sharing a home, since each one
    // deletes its folder at the end.
    home_ = fs::temp_directory_path() / ("daemon-config-" + base::random_hex(16));
    fs::create_directories(home_);
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path primary() const { return home_ / ".config" / "quendrial"; }
  fs::path legacy() const { return home_ / ".config" / "varmello2"; }
  static void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is written and closed by the end of this statement
    // and is on disk for the next check.
    std::ofstream(file) << "x";
  }
  sync::Environment env(std::map<std::string, std::string> variables) const {
    // emplace does not overwrite, so a HOME given by the caller would win over the temporary one.
    variables.emplace("HOME", home_.string());
    return sync::Environment::from_map(std::move(variables));
  }

  // Made in SetUp and removed with its contents in TearDown. The path helpers only join names to
  // it, so primary() and legacy() need not exist.
  fs::path home_;
};

TEST_F(ConfigDirTest, EnvironmentVariablesComeFirst) {
  struct Case {
    std::map<std::string, std::string> variables;
    fs::path expected;
  };
  // No folder exists under the temporary home here, so the cases that fall through to the disk
  // rules end at the primary folder.
  const std::vector<Case> cases = {
      // Surrounding spaces of a non-blank value are kept.
      {{{"QUENDRIAL_CONFIG_DIR", " /srv/q "}, {"VARMELLO2_CONFIG_DIR", "/srv/v"}}, " /srv/q "},
      // A blank primary value means "the default": the legacy variable is not consulted.
      {{{"QUENDRIAL_CONFIG_DIR", "   "}, {"VARMELLO2_CONFIG_DIR", "/srv/v"}}, primary()},
      {{{"VARMELLO2_CONFIG_DIR", "/srv/v"}}, "/srv/v"},
      {{{"VARMELLO2_CONFIG_DIR", " "}}, primary()},
      {{}, primary()},
  };
  for (const auto& [variables, expected] : cases) {
    SCOPED_TRACE(expected.string());
    EXPECT_EQ(config_base_dir(env(variables)), expected);
  }
}

TEST_F(ConfigDirTest, LegacyFolderRule) {
  // An empty legacy folder wins over a primary folder without data.
  fs::create_directories(primary());
  fs::create_directories(legacy());
  // Neither folder holds data at this point, so the mere existence of the legacy folder decides.
  EXPECT_EQ(config_base_dir(env({})), legacy());
  // A primary folder whose "catalog.db" is a directory still holds no data.
  fs::create_directories(primary() / "vault" / "catalog.db");
  EXPECT_FALSE(dir_has_initialized_data(primary()));
  EXPECT_EQ(config_base_dir(env({})), legacy());
  // Data in the primary folder wins over data in the legacy one.
  touch(legacy() / "vault" / "catalog.db");
  touch(primary() / "profiles" / "registry.json");
  // Both folders hold data now, each by a different marker, and the primary one is tested first.
  EXPECT_EQ(config_base_dir(env({})), primary());
}

TEST_F(ConfigDirTest, InitializedDataMarkers) {
  // The folder does not exist yet, which counts as holding no data and is not an error.
  EXPECT_FALSE(dir_has_initialized_data(primary()));
  // An empty "workspaces" directory is enough, as only its type is tested.
  fs::create_directories(primary() / "workspaces");
  EXPECT_TRUE(dir_has_initialized_data(primary()));
}

TEST(ConfigDir, WithoutHomeTheFolderIsRelative) {
  // An empty map has neither HOME nor USERPROFILE, which leaves "." as the home folder.
  EXPECT_EQ(config_base_dir(sync::Environment::from_map({})),
            fs::path(".") / ".config" / "quendrial");
  EXPECT_EQ(config_base_dir(sync::Environment::from_map({{"USERPROFILE", "/u"}})),
            fs::path("/u/.config/quendrial"));
}

TEST(UpdaterBaseDir, IsTheParentOfTheWorkspacesFolder) {
  const std::pair<fs::path, fs::path> cases[] = {
      {"/home/a/.config/quendrial/workspaces", "/home/a/.config/quendrial"},
      {"workspaces", ""},
      {"/", "/"},
  };
  for (const auto& [workspaces, expected] : cases) {
    SCOPED_TRACE(workspaces.string());
    EXPECT_EQ(updater_base_dir(workspaces), expected);
  }
}

TEST(SessionToken, FreshLowerCaseHex) {
  std::set<std::string> seen;
  // With 24 random bytes per token a repeat among eight is practically impossible, so a smaller
  // set means the generator returns the same value again.
  for (int i = 0; i < 8; ++i) {
    const std::string token = generate_session_token();
    ASSERT_EQ(token.size(), 48u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(DaemonConfig, FoldersUnderTheBase) {
  const DaemonConfig config = DaemonConfig::under("/srv/q");
  EXPECT_EQ(config.bind, "127.0.0.1:47832");
  EXPECT_EQ(config.vault_dir, fs::path("/srv/q/vault"));
  EXPECT_EQ(config.workspaces_dir, fs::path("/srv/q/workspaces"));
  EXPECT_EQ(config.locales_dir, fs::path("/srv/q/locales"));
  EXPECT_EQ(config.snapshots_dir, fs::path("/srv/q/snapshots"));
  EXPECT_EQ(config.api_token.size(), 48u);
  EXPECT_FALSE(config.static_dir);
  EXPECT_FALSE(config.enable_sync);
  EXPECT_FALSE(config.isolated);
}

}  // namespace
}  // namespace varmello::daemon
