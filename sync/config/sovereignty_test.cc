#include "sync/config/sovereignty.h"

#include <gtest/gtest.h>

#include "sync/config/config_test_support.h"

namespace varmello::sync {
namespace {

using testing::read_text;
using testing::write_text;
using Mode = NetworkSovereigntyMode;

TEST(ParseModeTest, AcceptsTheTextsAndAliasesOfEachMode) {
  const std::pair<std::string, Mode> cases[] = {
      {"eu_veyrholt", Mode::EuVeyrholt},
      {"EU", Mode::EuVeyrholt},
      {"veyrholt", Mode::EuVeyrholt},
      {"Sovereign", Mode::EuVeyrholt},
      {"default", Mode::EuVeyrholt},
      {"", Mode::EuVeyrholt},
      {"  \t ", Mode::EuVeyrholt},
      {"eu-veyrholt", Mode::EuVeyrholt},
      {"custom_self_hosted", Mode::CustomSelfHosted},
      {"custom", Mode::CustomSelfHosted},
      {"Self-Hosted", Mode::CustomSelfHosted},
      {"BYO", Mode::CustomSelfHosted},
      {"local_only", Mode::LocalOnly},
      {"  Local-Only  ", Mode::LocalOnly},
      {"local", Mode::LocalOnly},
      {"lan_only", Mode::LocalOnly},
      {"OFFLINE", Mode::LocalOnly},
      {"standard", Mode::Standard},
      {"open", Mode::Standard},
      {"bigtech", Mode::Standard},
      {"pn", Mode::Standard},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto mode = parse_network_sovereignty_mode(text);
    ASSERT_TRUE(mode) << mode.error();
    EXPECT_EQ(*mode, expected);
  }
}

TEST(ParseModeTest, QuotesTheFoldedTextOfAnUnknownMode) {
  const std::pair<std::string, std::string> cases[] = {
      {"Foo-Bar", "foo_bar"}, {" eu veyrholt ", "eu veyrholt"}, {"localonly", "localonly"}};
  for (const auto& [text, folded] : cases) {
    SCOPED_TRACE(text);
    auto mode = parse_network_sovereignty_mode(text);
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error().message(),
              "Invalid network sovereignty mode '" + folded +
                  "' (expected 'eu_veyrholt', 'custom_self_hosted', 'local_only', or 'standard')");
  }
}

TEST(ModeNamesTest, TextsAndDebugNames) {
  const std::tuple<Mode, std::string_view, std::string_view> cases[] = {
      {Mode::EuVeyrholt, "eu_veyrholt", "EuVeyrholt"},
      {Mode::CustomSelfHosted, "custom_self_hosted", "CustomSelfHosted"},
      {Mode::LocalOnly, "local_only", "LocalOnly"},
      {Mode::Standard, "standard", "Standard"},
  };
  for (const auto& [mode, text, debug] : cases) {
    EXPECT_EQ(mode_text(mode), text);
    EXPECT_EQ(mode_debug_name(mode), debug);
  }
}

TEST(ModeFromEnvTest, FirstSetVariableDecides) {
  struct Case {
    std::map<std::string, std::string> variables;
    Mode expected;
  };
  const Case cases[] = {
      {{}, Mode::EuVeyrholt},
      {{{"VARMELLO_NETWORK_MODE", "local"}}, Mode::LocalOnly},
      {{{"QUENDRIAL_NETWORK_MODE", "standard"}}, Mode::Standard},
      {{{"VARMELLO_NETWORK_MODE", "nonsense"}, {"QUENDRIAL_NETWORK_MODE", "local"}},
       Mode::EuVeyrholt},
      {{{"VARMELLO_NETWORK_MODE", ""}, {"QUENDRIAL_NETWORK_MODE", "local"}}, Mode::EuVeyrholt},
      {{{"VARMELLO_NETWORK_MODE", std::string("\xff")}, {"QUENDRIAL_NETWORK_MODE", "byo"}},
       Mode::CustomSelfHosted},
  };
  for (const auto& [variables, expected] : cases) {
    EXPECT_EQ(network_sovereignty_mode_from_env(Environment::from_map(variables)), expected);
  }
}

TEST(CustomRelayFromEnvTest, TrimmedFirstSetVariable) {
  EXPECT_EQ(custom_relay_from_env(Environment::from_map({})), std::nullopt);
  EXPECT_EQ(custom_relay_from_env(
                Environment::from_map({{"VARMELLO_CUSTOM_RELAY_URL", " https://r.example "}})),
            "https://r.example");
  EXPECT_EQ(custom_relay_from_env(
                Environment::from_map({{"QUENDRIAL_CUSTOM_RELAY_URL", "https://q.example"}})),
            "https://q.example");
  // A blank first variable ends the search: no relay.
  EXPECT_EQ(custom_relay_from_env(
                Environment::from_map({{"VARMELLO_CUSTOM_RELAY_URL", "   "},
                                       {"QUENDRIAL_CUSTOM_RELAY_URL", "https://q.example"}})),
            std::nullopt);
}

TEST(PickByoTest, Rules) {
  const std::tuple<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "DEFAULT"},
      {"", "DEFAULT"},
      {"   ", "DEFAULT"},
      {"none", ""},
      {" OFF ", ""},
      {"Off", ""},
      {" https://relay.example/ ", "https://relay.example"},
      {"https://relay.example///", "https://relay.example"},
      {"///", ""},
      {"https://relay.example/path", "https://relay.example/path"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value.value_or("(absent)"));
    EXPECT_EQ(pick_byo(value, "DEFAULT"), expected);
  }
}

TEST(EffectiveEndpointsTest, PerMode) {
  NetworkSovereigntyProfile profile;
  profile.relay_url = "https://mine.example";
  profile.registry_url = "https://reg.example/";
  profile.stun_url = "stun:mine.example";

  profile.mode = Mode::EuVeyrholt;
  EffectiveSovereigntyEndpoints eu = profile.effective_endpoints();
  EXPECT_EQ(eu, hosted_eu_endpoints());
  EXPECT_TRUE(eu.relay_url.starts_with("https://"));
  EXPECT_TRUE(eu.pkarr_url.ends_with("/pkarr"));
  EXPECT_EQ(eu.dns_origin.find("://"), std::string::npos);
  EXPECT_TRUE(eu.ice_api_url.ends_with("/api/v1/ice-servers"));
  EXPECT_TRUE(eu.stun_url.starts_with("stun:") && eu.stun_url.ends_with(":3478"));
  EXPECT_EQ(eu.turn_url, std::nullopt);
  EXPECT_TRUE(eu.signal_ws_url.starts_with("wss://") && eu.signal_ws_url.ends_with("/call"));
  EXPECT_TRUE(eu.registry_url.ends_with("/index.json"));
  EXPECT_TRUE(eu.updates_url.ends_with("/releases.json"));

  profile.mode = Mode::LocalOnly;
  EffectiveSovereigntyEndpoints local = profile.effective_endpoints();
  EXPECT_EQ(local.mode, Mode::LocalOnly);
  for (const std::string* field :
       {&local.relay_url, &local.pkarr_url, &local.dns_origin, &local.ice_api_url, &local.stun_url,
        &local.signal_ws_url, &local.registry_url, &local.updates_url, &local.models_base_url}) {
    EXPECT_EQ(*field, "");
  }
  EXPECT_EQ(local.turn_url, std::nullopt);

  profile.mode = Mode::Standard;
  EffectiveSovereigntyEndpoints standard = profile.effective_endpoints();
  EXPECT_EQ(standard, standard_endpoints());
  EXPECT_EQ(standard.relay_url, "");
  EXPECT_EQ(standard.pkarr_url, "");
  EXPECT_EQ(standard.dns_origin, "");
  EXPECT_EQ(standard.ice_api_url, "");
  EXPECT_TRUE(standard.stun_url.starts_with("stun:"));
  EXPECT_EQ(standard.signal_ws_url, eu.signal_ws_url);
  EXPECT_EQ(standard.updates_url,
            "https://api.github.com/repos/vurad/quendrial/releases?per_page=20");

  for (Mode mode : {Mode::EuVeyrholt, Mode::CustomSelfHosted, Mode::LocalOnly, Mode::Standard}) {
    profile.mode = mode;
    EXPECT_TRUE(profile.effective_endpoints().zero_lock_in);
  }
}

TEST(EffectiveEndpointsTest, CustomModeTakesTheUsersServers) {
  NetworkSovereigntyProfile profile;
  profile.mode = Mode::CustomSelfHosted;
  EffectiveSovereigntyEndpoints expected = hosted_eu_endpoints();
  expected.mode = Mode::CustomSelfHosted;
  EXPECT_EQ(profile.effective_endpoints(), expected);  // no URLs: the hosted EU set

  profile.relay_url = "  https://relay.mine/ ";
  profile.pkarr_url = "OFF";
  profile.dns_origin = "   ";
  profile.registry_url = " https://reg.mine/ ";
  profile.updates_url = "none";
  profile.turn_url = "none";
  profile.models_base_url = "///";
  EffectiveSovereigntyEndpoints custom = profile.effective_endpoints();
  EXPECT_EQ(custom.relay_url, "https://relay.mine");
  EXPECT_EQ(custom.pkarr_url, "");
  EXPECT_EQ(custom.dns_origin, expected.dns_origin);
  EXPECT_EQ(custom.registry_url, "https://reg.mine/");  // slashes kept
  EXPECT_EQ(custom.updates_url, "");
  EXPECT_EQ(custom.turn_url, "none");
  EXPECT_EQ(custom.models_base_url, "");

  for (std::string off : {"off", "OfF", "  ", ""}) {
    profile.turn_url = off;
    EXPECT_EQ(profile.effective_endpoints().turn_url, std::nullopt) << off;
  }
  profile.turn_url = " turn:t.mine:3478 ";
  EXPECT_EQ(profile.effective_endpoints().turn_url, "turn:t.mine:3478");
}

TEST(ProfileRecordTest, WritesEveryKeyInOrderAndReadsDefaults) {
  NetworkSovereigntyProfile profile;
  profile.mode = Mode::CustomSelfHosted;
  profile.relay_url = "https://r";
  profile.mesh_hub_enabled = true;
  EXPECT_EQ(base::json::to_json(profile),
            R"({"mode":"custom_self_hosted","relay_url":"https://r","pkarr_url":null,)"
            R"("dns_origin":null,"ice_api_url":null,"stun_url":null,"turn_url":null,)"
            R"("signal_ws_url":null,"registry_url":null,"updates_url":null,)"
            R"("models_base_url":null,"mesh_hub_enabled":true})");
  auto back = base::json::read_json<NetworkSovereigntyProfile>(base::json::to_json(profile));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, profile);
  auto empty = base::json::read_json<NetworkSovereigntyProfile>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, NetworkSovereigntyProfile{});
}

class ProfileFileTest : public testing::SandboxTest {
 protected:
  std::filesystem::path file() const { return root() / "network_sovereignty.json"; }
  Environment no_env = Environment::from_map({});
};

TEST_F(ProfileFileTest, MissingFileGivesTheDefaultProfile) {
  LoadedNetworkProfile loaded = read_network_sovereignty_profile(root(), no_env);
  EXPECT_EQ(loaded.source, ProfileSource::missing);
  EXPECT_EQ(loaded.profile, NetworkSovereigntyProfile{});
  write_text(file(), R"({"unknown": 1, "mode": "standard"})");
  EXPECT_EQ(load_network_sovereignty_profile(root(), no_env).mode, Mode::Standard);
  write_text(file(), "{}");
  EXPECT_EQ(load_network_sovereignty_profile(root(), no_env), NetworkSovereigntyProfile{});
}

TEST_F(ProfileFileTest, DamagedFileStaysOnTheLocalNetwork) {
  const std::string damaged[] = {
      "",
      R"({"mode": "local_only", "relay_)",
      R"({"mode": "standard", "mode": "standard"})",
      R"({"mode": "LOCAL_ONLY"})",
      R"({"mode": "local_only", "mesh_hub_enabled": "yes"})",
      std::string("{\"mode\": \"standard\", \"relay_url\": \"\xff\"}"),
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    write_text(file(), text);
    LoadedNetworkProfile loaded = read_network_sovereignty_profile(root(), no_env);
    EXPECT_EQ(loaded.source, ProfileSource::unreadable);
    EXPECT_EQ(loaded.profile.mode, Mode::LocalOnly);
    EXPECT_EQ(loaded.profile.effective_endpoints().relay_url, "");
    EXPECT_EQ(read_text(file()), text);  // never rewritten by a read
  }
}

TEST_F(ProfileFileTest, EnvironmentOverridesModeAndRelay) {
  write_text(file(), R"({"mode": "custom_self_hosted", "relay_url": "https://file"})");
  auto load = [&](std::map<std::string, std::string> variables) {
    return load_network_sovereignty_profile(root(), Environment::from_map(std::move(variables)));
  };
  EXPECT_EQ(load({{"VARMELLO_NETWORK_MODE", "local"}}).mode, Mode::LocalOnly);
  EXPECT_EQ(load({{"VARMELLO_NETWORK_MODE", "bogus"}, {"QUENDRIAL_NETWORK_MODE", "local"}}).mode,
            Mode::CustomSelfHosted);
  EXPECT_EQ(load({{"VARMELLO_NETWORK_MODE", ""}}).mode, Mode::EuVeyrholt);
  EXPECT_EQ(load({{"QUENDRIAL_NETWORK_MODE", "open"}}).mode, Mode::Standard);
  EXPECT_EQ(load({{"VARMELLO_CUSTOM_RELAY_URL", " https://env "}}).relay_url, "https://env");
  EXPECT_EQ(load({{"VARMELLO_CUSTOM_RELAY_URL", " "}, {"QUENDRIAL_CUSTOM_RELAY_URL", "https://q"}})
                .relay_url,
            "https://file");
}

TEST_F(ProfileFileTest, SaveWritesPrettyJsonThroughATemporaryFile) {
  NetworkSovereigntyProfile profile;
  profile.mode = Mode::LocalOnly;
  profile.stun_url = "stun:x";
  std::filesystem::path folder = root() / "new" / "folder";
  ASSERT_TRUE(save_network_sovereignty_profile(folder, profile));
  std::string text = read_text(folder / "network_sovereignty.json");
  EXPECT_EQ(text, base::json::to_json_pretty(profile));
  EXPECT_TRUE(text.starts_with("{\n  \"mode\": \"local_only\",\n  \"relay_url\": null,"));
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_FALSE(std::filesystem::exists(folder / "network_sovereignty.json.tmp"));
  EXPECT_EQ(load_network_sovereignty_profile(folder, no_env), profile);
}

// The users' servers may carry their passwords in the URLs: the file is the owner's alone, also
// in a folder others may enter and over an older file that others could read.
TEST_F(ProfileFileTest, SaveIsOwnerOnly) {
  NetworkSovereigntyProfile profile;
  profile.mode = Mode::CustomSelfHosted;
  profile.pkarr_url = "https://alice:hunter2@pkarr.example/pkarr";
  std::filesystem::permissions(
      root(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  write_text(file(), "{}");
  std::filesystem::permissions(
      file(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  ASSERT_TRUE(save_network_sovereignty_profile(root(), profile));
  EXPECT_EQ(std::filesystem::status(file()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(load_network_sovereignty_profile(root(), no_env), profile);
}

TEST_F(ProfileFileTest, SaveKeepsADamagedFileAside) {
  write_text(file(), "{garbled");
  ASSERT_TRUE(save_network_sovereignty_profile(root(), NetworkSovereigntyProfile{}));
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root())) {
    if (entry.path().filename().native().starts_with("network_sovereignty.json.corrupt-")) {
      EXPECT_EQ(read_text(entry.path()), "{garbled");
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST_F(ProfileFileTest, SaveLeavesAFileThatCannotBeReadAsItIs) {
  // A folder in the file's place, then a symbolic link to itself: reads that fail, not damage.
  std::filesystem::create_directory(file());
  EXPECT_FALSE(save_network_sovereignty_profile(root(), NetworkSovereigntyProfile{}));
  EXPECT_TRUE(std::filesystem::is_directory(file()));
  std::filesystem::remove(file());
  std::filesystem::create_symlink(file().filename(), file());
  EXPECT_FALSE(save_network_sovereignty_profile(root(), NetworkSovereigntyProfile{}));
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(file())));
  for (const auto& entry : std::filesystem::directory_iterator(root())) {
    EXPECT_FALSE(entry.path().filename().native().starts_with("network_sovereignty.json.corrupt-"));
  }
}

TEST_F(ProfileFileTest, ActiveProfileFallsBackToTheSavedSettingsWhenMissing) {
  std::filesystem::path settings_dir = root() / "sync";
  std::filesystem::path app_dir = root() / "app";
  NetworkSovereigntyProfile chosen;
  chosen.mode = Mode::LocalOnly;
  ASSERT_TRUE(save_network_sovereignty_profile(app_dir, chosen));
  Environment env = Environment::from_map({{"VARMELLO_CONFIG_DIR", settings_dir.native()}});

  // No file in the sync settings directory: the user's saved choice applies.
  LoadedNetworkProfile loaded = read_active_network_sovereignty_profile(env, app_dir);
  EXPECT_EQ(loaded.source, ProfileSource::fallback);
  EXPECT_EQ(loaded.profile.mode, Mode::LocalOnly);
  // Without a fallback folder: the default.
  EXPECT_EQ(read_active_network_sovereignty_profile(env).profile.mode, Mode::EuVeyrholt);

  // A file in the sync settings directory wins.
  NetworkSovereigntyProfile active;
  active.mode = Mode::Standard;
  ASSERT_TRUE(save_network_sovereignty_profile(settings_dir, active));
  EXPECT_EQ(load_active_network_sovereignty_profile(env, app_dir).mode, Mode::Standard);

  // No sync settings directory at all: the fallback folder, then the environment.
  Environment homeless = Environment::from_map({{"VARMELLO_NETWORK_MODE", "byo"}});
  EXPECT_EQ(load_active_network_sovereignty_profile(homeless, app_dir).mode,
            Mode::CustomSelfHosted);
  EXPECT_EQ(load_active_network_sovereignty_profile(Environment::from_map({}), app_dir).mode,
            Mode::LocalOnly);
  EXPECT_EQ(load_active_network_sovereignty_profile(Environment::from_map({})).mode,
            Mode::EuVeyrholt);
}

}  // namespace
}  // namespace varmello::sync
