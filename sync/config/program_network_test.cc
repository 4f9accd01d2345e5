#include "sync/config/program_network.h"

#include <gtest/gtest.h>

#include "sync/config/config_test_support.h"

namespace varmello::sync {
namespace {

using Mode = NetworkSovereigntyMode;

class ProgramNetworkTest : public testing::SandboxTest {
 protected:
  std::filesystem::path app_dir() const { return root() / "app"; }
  std::filesystem::path sync_dir() const { return root() / "sync"; }
  Environment env(std::map<std::string, std::string> extra = {}) const {
    extra["VARMELLO_CONFIG_DIR"] = sync_dir().native();
    return Environment::from_map(std::move(extra));
  }
  void save_mode(const std::filesystem::path& folder, Mode mode) {
    NetworkSovereigntyProfile profile;
    profile.mode = mode;
    profile.pkarr_url = "https://pkarr.mine.example";
    ASSERT_TRUE(save_network_sovereignty_profile(folder, profile));
  }
};

// One mode for the guard, the peer node and the engine: the saved profile's, where a local-only
// mode in the sync settings wins (in both directions of the mismatch, local-only holds).
TEST_F(ProgramNetworkTest, TheSavedProfileGovernsAndALocalOnlySyncSettingWins) {
  struct Case {
    std::optional<Mode> saved;       // the app's profile (the sovereignty routes')
    std::string sync_env_line;       // a line of the sync ".env"
    std::optional<Mode> sync_saved;  // the sync settings directory's own profile
    Mode expected;
  };
  const Case cases[] = {
      {std::nullopt, "", std::nullopt, Mode::EuVeyrholt},
      {Mode::LocalOnly, "", std::nullopt, Mode::LocalOnly},
      {Mode::LocalOnly, "VARMELLO_NETWORK_MODE=standard", Mode::Standard, Mode::LocalOnly},
      {Mode::Standard, "", std::nullopt, Mode::Standard},
      {Mode::Standard, "VARMELLO_NETWORK_MODE=local_only", std::nullopt, Mode::LocalOnly},
      {Mode::Standard, "QUENDRIAL_NETWORK_MODE=offline", std::nullopt, Mode::LocalOnly},
      {Mode::Standard, "", Mode::LocalOnly, Mode::LocalOnly},
      // The sync settings never open anything up.
      {Mode::EuVeyrholt, "VARMELLO_NETWORK_MODE=standard", Mode::Standard, Mode::EuVeyrholt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sync_env_line + " " + std::to_string(c.saved ? int(*c.saved) : -1) + " " +
                 std::to_string(c.sync_saved ? int(*c.sync_saved) : -1));
    std::filesystem::remove_all(app_dir());
    std::filesystem::remove_all(sync_dir());
    std::filesystem::create_directories(sync_dir());
    if (c.saved) save_mode(app_dir(), *c.saved);
    if (c.sync_saved) save_mode(sync_dir(), *c.sync_saved);
    testing::write_text(sync_dir() / ".env", "VARMELLO_KEY=VL-AAAA\n" + c.sync_env_line + "\n");
    NetworkSovereigntyProfile profile = load_program_network_profile(app_dir(), env());
    EXPECT_EQ(profile.mode, c.expected);
    EXPECT_EQ(sync_settings_say_local_only(env()),
              c.sync_env_line.find("local") != std::string::npos ||
                  c.sync_env_line.find("offline") != std::string::npos ||
                  c.sync_saved == Mode::LocalOnly);
    if (c.saved) {
      EXPECT_EQ(profile.pkarr_url, "https://pkarr.mine.example");
    }
  }
}

TEST_F(ProgramNetworkTest, TheEnvironmentStillForcesTheMode) {
  save_mode(app_dir(), Mode::EuVeyrholt);
  EXPECT_EQ(
      load_program_network_profile(app_dir(), env({{"VARMELLO_NETWORK_MODE", "local_only"}})).mode,
      Mode::LocalOnly);
  // Without a sync settings directory the saved profile alone counts.
  EXPECT_EQ(load_program_network_profile(app_dir(), Environment::from_map({})).mode,
            Mode::EuVeyrholt);
}

}  // namespace
}  // namespace varmello::sync
