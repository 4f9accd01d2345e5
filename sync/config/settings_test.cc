/*
 * Follows the sync settings from text to disk and back: reading .env, merging it with the
 * environment, validating the result, saving it, and changing it later. The fixture writes a .env
 * below root() and loads it with a made-up environment, so the outcome does not depend on the
 * machine's own variables. Later tests start from sample_config and check the returned value as
 * well as the bytes, modes and absence of files. Many of them also pin the order of work, since a
 * refused change must leave the disk as it was.
 */
#include "sync/config/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/encoding.h"
#include "base/text.h"
#include "sync/config/config_test_support.h"
#include "sync/config/settings_dir.h"
#include "sync/config/sync_key.h"

namespace varmello::sync {
namespace {

using testing::file_mode;
using testing::read_text;
using testing::write_text;

// One key in the two forms that Config keeps: grouped with hyphens, and its 22 characters alone.
// Change both constants together, because the tests expect the second to follow from the first.
constexpr std::string_view kKey = "VL-ABCD-EFGH-JKLM-NPQR-STUV";
constexpr std::string_view kCanonical = "VLABCDEFGHJKLMNPQRSTUV";

// A line is split at its first equals sign, then the name and value are trimmed and quotes are
// stripped from the value's ends. A hash sign starts a comment only at the beginning of a line,
// after leading blanks; later in the line it belongs to the value.
TEST(EnvFileTest, ReadingRules) {
  const std::string text =
      "# comment=ignored\n"
      "\n"
      "   \t\n"
      "no equals sign here\n"
      "  VARMELLO_KEY  =  \"'vl-abcd'\"  \r\n"
      "PLAIN=value with spaces = and more\n"
      "HASH=#not a comment\n"
      "INLINE=x # stays\n"
      "QUOTES=\"\"'both'\"\"\n"
      "INNER=a\"b'c\n"
      "EMPTY=\n"
      "TWICE=first\n"
      "TWICE=second\n"
      "  # indented comment=1\n"
      "=no key\n"
      "LAST=no line feed";
  // Quotes inside a value stay, as INNER shows, while both kinds go from the ends. A repeated name
  // keeps its last value, a line without an equals sign is dropped, and "=no key" is stored under
  // the empty name.
  const std::map<std::string, std::string> expected = {
      {"VARMELLO_KEY", "vl-abcd"},
      {"PLAIN", "value with spaces = and more"},
      {"HASH", "#not a comment"},
      {"INLINE", "x # stays"},
      {"QUOTES", "both"},
      {"INNER", "a\"b'c"},
      {"EMPTY", ""},
      {"TWICE", "second"},
      {"", "no key"},
      {"LAST", "no line feed"},
  };
  EXPECT_EQ(parse_env_file(text), expected);
}

// Supplies the environment and the .env file for the tests below. Variables are passed in
// explicitly, so tests do not alter the process environment and cannot disturb one another through
// it.
class SettingsTest : public testing::SandboxTest {
 protected:
  // HOME and HOSTNAME are fixed to make the defaults predictable: the folder becomes
  // /home/u/Varmello and the device name testhost, without running a command.
  std::map<std::string, std::string> base_env() const {
    return {{"HOME", "/home/u"}, {"HOSTNAME", "testhost"}};
  }
  // An extra entry replaces a base entry of the same name. It can blank a variable but not remove
  // it; a test that needs a variable absent builds its map itself.
  Environment env(std::map<std::string, std::string> extra = {}) const {
    auto variables = base_env();
    for (auto& [name, value] : extra) variables[name] = value;
    return Environment::from_map(std::move(variables));
  }
  // The file is written anew on each call, so a loop over cases can use the same folder without
  // leftovers from the case before.
  base::Result<Config> load(const std::string& file_text,
                            std::map<std::string, std::string> extra = {}) {
    write_text(root() / ".env", file_text);
    return Config::load_from(root(), env(std::move(extra)));
  }
  // ASSERT macros cannot be used in a function that returns a value. A failed load is therefore
  // recorded with EXPECT, and a default Config is returned so that the error is never
  // dereferenced.
  Config loaded(const std::string& file_text, std::map<std::string, std::string> extra = {}) {
    auto config = load(file_text, std::move(extra));
    EXPECT_TRUE(config) << config.error();
    return config ? *config : Config{};
  }
};

TEST_F(SettingsTest, LoadsEveryFieldWithDefaults) {
  // The key is written in lower case with mixed separators and two kinds of quotes, to show that
  // both stored forms are rebuilt from it rather than copied.
  Config config = loaded("VARMELLO_KEY = \"'vl-abcd-efgh_jklm npqr-stuv'\"\n");
  EXPECT_EQ(config.key, kKey);
  EXPECT_EQ(config.normalized_key, kCanonical);
  EXPECT_EQ(config.role, Role::Peer);
  EXPECT_EQ(config.sync_dir.native(), "/home/u/Varmello");
  EXPECT_EQ(config.device_name, "testhost");
  EXPECT_EQ(config.sync_interval_secs, 15u);
  // The shared-key mode carries the hyphenated form of the key, not the canonical one.
  EXPECT_EQ(config.auth_mode, AuthMode(PskAuth{std::string(kKey)}));
  EXPECT_EQ(config.update_repo, "vurad/quendrial");
  EXPECT_EQ(config.network_mode, NetworkSovereigntyMode::EuVeyrholt);
  EXPECT_EQ(config.custom_relay_url, std::nullopt);
}

// Besides plain copying, this covers conversions: the role is trimmed and lower-cased, the tilde
// is expanded with HOME from the environment, and a leading plus sign is allowed in the interval.
TEST_F(SettingsTest, ReadsTheFileValues) {
  Config config = loaded(
      "VARMELLO_KEY=VL-ABCD-EFGH-JKLM-NPQR-STUV\n"
      "VARMELLO_ROLE= HOST \n"
      "VARMELLO_SYNC_DIR=~/Shared\n"
      "VARMELLO_DEVICE_NAME=Laptop\n"
      "VARMELLO_SYNC_INTERVAL_SECS=+42\n"
      "VARMELLO_AUTH_MODE=quendrial\n"
      "QUENDRIAL_ISSUER=https://issuer.example\n"
      "VARMELLO_UPDATE_REPO=me/fork\n"
      "VARMELLO_NETWORK_MODE=local\n"
      "QUENDRIAL_CUSTOM_RELAY_URL=https://relay.example\n");
  EXPECT_EQ(config.role, Role::Host);
  EXPECT_EQ(config.sync_dir.native(), "/home/u/Shared");
  EXPECT_EQ(config.device_name, "Laptop");
  EXPECT_EQ(config.sync_interval_secs, 42u);
  // No client id was given, so it is empty; that alone does not fail the load.
  EXPECT_EQ(config.auth_mode, AuthMode(OidcAuth{"https://issuer.example", ""}));
  EXPECT_EQ(config.update_repo, "me/fork");
  EXPECT_EQ(config.network_mode, NetworkSovereigntyMode::LocalOnly);
  EXPECT_EQ(config.custom_relay_url, "https://relay.example");
}

// Values below 3 are raised to 3, and a blank value means the default of 15. The accepted range
// ends at the largest unsigned 64-bit number; one more overflows and is refused, not wrapped or
// clamped.
TEST_F(SettingsTest, IntervalRules) {
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"0", 3},
      {"1", 3},
      {"2", 3},
      {"3", 3},
      {"4", 4},
      {"+20", 20},
      {"", 15},
      {"  ", 15},
      {"18446744073709551615", 18446744073709551615ull},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"12s", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    auto config =
        load("VARMELLO_KEY=" + std::string(kKey) + "\nVARMELLO_SYNC_INTERVAL_SECS=" + value + "\n");
    if (expected) {
      ASSERT_TRUE(config) << config.error();
      EXPECT_EQ(config->sync_interval_secs, *expected);
    } else {
      ASSERT_FALSE(config);
      EXPECT_EQ(config.error().message(), "Invalid VARMELLO_SYNC_INTERVAL_SECS");
      // The parser's own error is kept as the cause, under the one message shared by the bad
      // values.
      EXPECT_NE(config.error().cause(), nullptr);
    }
  }
  // From the environment the value is not trimmed.
  auto spaced =
      load("VARMELLO_KEY=" + std::string(kKey) + "\n", {{"VARMELLO_SYNC_INTERVAL_SECS", " 5"}});
  // The same text in the file would read as 5, because parse_env_file trims a value before it gets
  // here.
  ASSERT_FALSE(spaced);
  EXPECT_EQ(spaced.error().message(), "Invalid VARMELLO_SYNC_INTERVAL_SECS");
}

// A variable overrides the file when it is valid text and not blank. The blank name and the one
// with the byte 0xff both leave FromFile in place, while " Spaced " wins with its spaces kept.
TEST_F(SettingsTest, EnvironmentOverridesNonBlankOnly) {
  const std::string file =
      "VARMELLO_KEY=" + std::string(kKey) + "\nVARMELLO_DEVICE_NAME=FromFile\n";
  EXPECT_EQ(loaded(file, {{"VARMELLO_DEVICE_NAME", "   "}}).device_name, "FromFile");
  EXPECT_EQ(loaded(file, {{"VARMELLO_DEVICE_NAME", " Spaced "}}).device_name, " Spaced ");
  EXPECT_EQ(loaded(file, {{"VARMELLO_DEVICE_NAME", std::string("bad\xff")}}).device_name,
            "FromFile");
  // A key from the environment goes through the same normalisation as one from the file, hence the
  // upper case.
  EXPECT_EQ(loaded(file, {{"VARMELLO_KEY", "vl-zzzz-zzzz-zzzz-zzzz-zzzz"}}).key,
            "VL-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ");
  EXPECT_EQ(loaded(file, {{"VARMELLO_ROLE", "host"}}).role, Role::Host);
}

// "varmello-node" is the name given when no better one was found, so a stored copy of it is looked
// up again. The comparison ignores case and surrounding spaces but needs the whole name:
// varmello-node2 is kept.
TEST_F(SettingsTest, FallbackDeviceNameIsReplaced) {
  const std::string key_line = "VARMELLO_KEY=" + std::string(kKey) + "\n";
  EXPECT_EQ(loaded(key_line + "VARMELLO_DEVICE_NAME=VARMELLO-NODE\n").device_name, "testhost");
  EXPECT_EQ(loaded(key_line + "VARMELLO_DEVICE_NAME=varmello-node2\n").device_name,
            "varmello-node2");
  EXPECT_EQ(loaded(key_line, {{"VARMELLO_DEVICE_NAME", " Varmello-Node "}}).device_name,
            "testhost");
}

// Another spelling is not an error: "Quendrial" in the file or "quendrial " in the environment
// selects the shared key. The file's own trailing blanks would not matter, since they are trimmed
// on reading.
TEST_F(SettingsTest, AuthModeNeedsTheExactWord) {
  const std::string key_line = "VARMELLO_KEY=" + std::string(kKey) + "\n";
  EXPECT_EQ(loaded(key_line + "VARMELLO_AUTH_MODE=Quendrial\n").auth_mode,
            AuthMode(PskAuth{std::string(kKey)}));
  EXPECT_EQ(loaded(key_line, {{"VARMELLO_AUTH_MODE", "quendrial "}}).auth_mode,
            AuthMode(PskAuth{std::string(kKey)}));
  // A missing issuer falls back to kDefaultIssuer, whereas the client id is taken as given.
  EXPECT_EQ(loaded(key_line + "VARMELLO_AUTH_MODE=quendrial\nQUENDRIAL_CLIENT_ID=app\n").auth_mode,
            AuthMode(OidcAuth{std::string(kDefaultIssuer), "app"}));
}

TEST_F(SettingsTest, NetworkModeAndRelayComeFromFileEnvironmentOrProfile) {
  const std::string key_line = "VARMELLO_KEY=" + std::string(kKey) + "\n";
  // The profile lies beside .env and stays there for the rest of the test, so the later checks
  // show which source wins over it.
  write_text(root() / "network_sovereignty.json",
             R"({"mode": "custom_self_hosted", "relay_url": "https://profile"})");
  Config from_profile = loaded(key_line);
  EXPECT_EQ(from_profile.network_mode, NetworkSovereigntyMode::CustomSelfHosted);
  EXPECT_EQ(from_profile.custom_relay_url, "https://profile");

  // An unknown word in VARMELLO_NETWORK_MODE hides the QUENDRIAL_NETWORK_MODE line, and the mode
  // then comes from the profile. Without the unknown word, the next check gets LocalOnly from that
  // same line.
  Config unknown = loaded(key_line + "VARMELLO_NETWORK_MODE=warp\nQUENDRIAL_NETWORK_MODE=local\n");
  EXPECT_EQ(unknown.network_mode, NetworkSovereigntyMode::CustomSelfHosted);
  EXPECT_EQ(loaded(key_line + "QUENDRIAL_NETWORK_MODE=local\n").network_mode,
            NetworkSovereigntyMode::LocalOnly);
  EXPECT_EQ(loaded(key_line, {{"QUENDRIAL_NETWORK_MODE", "open"}}).network_mode,
            NetworkSovereigntyMode::Standard);
  // A relay address in the file wins over the profile's, even though the mode is still the
  // profile's.
  EXPECT_EQ(loaded(key_line + "VARMELLO_CUSTOM_RELAY_URL=https://file\n").custom_relay_url,
            "https://file");
}

// A key that is blank, or empty once its quotes are gone, counts as missing.
// "XX-ABCD-EFGH-JKLM-NPQR" has 18 characters without its hyphens, enough for the minimum of 16, so
// its message is about the prefix.
TEST_F(SettingsTest, ErrorsOfTheLoad) {
  struct Case {
    std::string file;
    std::map<std::string, std::string> extra;
    std::string message;
  };
  const Case cases[] = {
      {"VARMELLO_ROLE=host\n", {}, "Missing VARMELLO_KEY in .env"},
      {"VARMELLO_KEY=   \n", {}, "Missing VARMELLO_KEY in .env"},
      {"VARMELLO_KEY=\"\"\n", {}, "Missing VARMELLO_KEY in .env"},
      {"VARMELLO_KEY=VL-1234\n",
       {},
       "Sync key is too short (expected at least 16 characters, e.g. "
       "VL-XXXX-XXXX-XXXX-XXXX-XXXX)"},
      {"VARMELLO_KEY=XX-ABCD-EFGH-JKLM-NPQR\n", {}, "Sync key must start with 'VL'"},
      {"VARMELLO_KEY=" + std::string(kKey) + "\nVARMELLO_ROLE=owner\n",
       {},
       "Invalid VARMELLO_ROLE 'owner' (expected 'host' or 'peer')"},
  };
  for (const auto& [file, extra, message] : cases) {
    SCOPED_TRACE(file);
    // The message is compared whole, so rewording an error in the loader means changing its row
    // here.
    auto config = load(file, extra);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message(), message);
  }
}

TEST_F(SettingsTest, MissingOrUnreadableFile) {
  // Nothing has been written to root() yet, so neither a file nor a key in the environment is
  // there to start from.
  auto missing = Config::load_from(root(), env());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Configuration not found at " + (root() / ".env").native() +
                                           ". Run `varmello init` first.");

  // A key in the environment is enough without a file; the other settings take their defaults.
  auto from_env = Config::load_from(root(), env({{"VARMELLO_KEY", std::string(kKey)}}));
  ASSERT_TRUE(from_env) << from_env.error();
  EXPECT_EQ(from_env->normalized_key, kCanonical);

  // A variable that is set but empty gets past the check for a missing file, so the error is about
  // the key and not about the file.
  auto empty_key = Config::load_from(root(), env({{"VARMELLO_KEY", ""}}));
  ASSERT_FALSE(empty_key);
  EXPECT_EQ(empty_key.error().message(), "Missing VARMELLO_KEY in .env");

  // A directory named .env exists but cannot be read as a file. This must be told apart from a
  // missing file, because advice to run init would not help.
  std::filesystem::create_directories(root() / ".env");
  auto directory = Config::load_from(root(), env());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "Failed to read " + (root() / ".env").native());
  EXPECT_NE(directory.error().cause(), nullptr);
}

TEST_F(SettingsTest, LoadUsesConfigDir) {
  write_text(root() / ".env", "VARMELLO_KEY=" + std::string(kKey) + "\n");
  auto config = Config::load(env({{"VARMELLO_CONFIG_DIR", root().native()}}));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->key, kKey);
  // No folder is configured, so the default is derived from the settings directory: its parent
  // joined with QuendrialFiles/Varmello, in preference to the home folder.
  EXPECT_EQ(config->sync_dir, root().parent_path() / "QuendrialFiles" / "Varmello");
}

// A complete Config for the tests that save or change settings. The sign-in mode and the relay
// address are set to values that must not appear in the saved text, and the interval and role
// differ from the defaults, so a field that is dropped shows up.
Config sample_config() {
  Config config;
  config.key = kKey;
  config.normalized_key = kCanonical;
  config.sync_dir = "/home/u/Varmello";
  config.device_name = "Laptop";
  config.update_repo = "vurad/quendrial";
  config.auth_mode = OidcAuth{"https://x", "y"};
  config.custom_relay_url = "https://not-written";
  config.sync_interval_secs = 30;
  config.role = Role::Host;
  config.network_mode = NetworkSovereigntyMode::LocalOnly;
  return config;
}

TEST_F(SettingsTest, SaveWritesTheFixedTextWithMode0600) {
  // The folder does not exist yet; save_env_to has to create it before writing.
  std::filesystem::path directory = root() / "created";
  auto path = sample_config().save_env_to(directory);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, directory / ".env");
  // The text is compared byte for byte, comments included. The mode line says psk although the
  // sample uses OidcAuth, and there is no line for the network mode or the relay.
  EXPECT_EQ(read_text(*path),
            "# Varmello konfiguráció (P2P titkosított fájlszinkron)\n"
            "# Másold át a VARMELLO_KEY értéket a többi gépre is!\n"
            "VARMELLO_KEY=VL-ABCD-EFGH-JKLM-NPQR-STUV\n"
            "VARMELLO_ROLE=host\n"
            "VARMELLO_SYNC_DIR=/home/u/Varmello\n"
            "VARMELLO_DEVICE_NAME=Laptop\n"
            "VARMELLO_SYNC_INTERVAL_SECS=30\n"
            "VARMELLO_AUTH_MODE=psk\n"
            "VARMELLO_UPDATE_REPO=vurad/quendrial\n"
            "\n"
            "# Jövőbeli Quendrial ID OAuth belépéshez fenntartva:\n"
            "# QUENDRIAL_ISSUER=https://id.veyrholt.eu\n"
            "# QUENDRIAL_CLIENT_ID=\n");
  // The file holds the sync key, so its group and other users get no access.
  EXPECT_EQ(file_mode(*path), 0600u);
  EXPECT_FALSE(std::filesystem::exists(directory / ".env.env.tmp"));
}

// A settings file this program wrote, cut short before its folder line ends, is refused rather
// than read with the default folder; cut after that line, or written by hand without the line,
// it reads as it is.
TEST_F(SettingsTest, AWrittenFileCutBeforeItsFolderIsRefused) {
  Config config = sample_config();
  // sample_config's folder equals the default for this environment. With another one, a silent
  // fall back to the default could not pass for a correct read.
  config.sync_dir = "/data/Sync";
  auto path = config.save_env_to(root());
  ASSERT_TRUE(path) << path.error();
  const std::string whole = read_text(*path);
  const std::string folder_line = "VARMELLO_SYNC_DIR=/data/Sync\n";
  // The cuts below are measured from the start of this line. The assertion guards them: with npos,
  // substr would hand back the whole text or throw.
  const std::size_t line_at = whole.find(folder_line);
  ASSERT_NE(line_at, std::string::npos);
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, std::string> extra;
    std::optional<std::string> folder;  // none: refused
  };
  // The cut inside the line is the treacherous one: "VARMELLO_SYNC_DIR=" has 18 characters, so 24
  // leave "VARMELLO_SYNC_DIR=/data/", which reads as a valid but different folder. When the
  // environment names the folder, the cut does no harm and the load succeeds.
  const std::vector<Case> cases = {
      {"whole", whole, {}, "/data/Sync"},
      {"cut before the folder line", whole.substr(0, line_at), {}, std::nullopt},
      {"cut inside the folder line", whole.substr(0, line_at + 24), {}, std::nullopt},
      {"cut after the folder line",
       whole.substr(0, line_at + folder_line.size()),
       {},
       "/data/Sync"},
      {"folder from the environment",
       whole.substr(0, line_at),
       {{"VARMELLO_SYNC_DIR", "/env/Sync"}},
       "/env/Sync"},
      {"written by hand", "VARMELLO_KEY=" + std::string(kKey) + "\n", {}, "/home/u/Varmello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = load(c.text, c.extra);
    // Refused cases must give exactly this message; the others go on to the folder check.
    if (!c.folder) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(),
                "Sync settings file " + (root() / ".env").native() +
                    " is cut short before its VARMELLO_SYNC_DIR line ends; sync does not start "
                    "with another folder");
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->sync_dir.native(), *c.folder);
  }
}

TEST_F(SettingsTest, SaveRefusesValuesThatWouldAddLines) {
  write_text(root() / ".env", "VARMELLO_KEY=" + std::string(kKey) + "\n");
  Config config = sample_config();
  // Written as it is, this name would add a second role line after the real one. The last line
  // wins on reading, so the host would come back as a peer.
  config.device_name = "Laptop\nVARMELLO_ROLE=peer";
  auto saved = config.save_env_to(root());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "Invalid VARMELLO_DEVICE_NAME: line breaks are not allowed");
  // The refusal comes before the old file is touched.
  EXPECT_EQ(read_text(root() / ".env"), "VARMELLO_KEY=" + std::string(kKey) + "\n");
}

TEST_F(SettingsTest, FirstStartCreatesKeyFileAndSyncFolder) {
  std::filesystem::path sync_dir = root() / "mobile" / "Varmello";
  // Both variables are set, which shows their separate jobs: the mobile home decides the sync
  // folder, while VARMELLO_CONFIG_DIR decides where .env goes.
  Environment first = env({{"VARMELLO_MOBILE_HOME", (root() / "mobile").native()},
                           {"VARMELLO_CONFIG_DIR", (root() / "cfg").native()}});
  auto init = ensure_or_auto_init(first);
  ASSERT_TRUE(init) << init.error();
  EXPECT_TRUE(init->created);
  EXPECT_EQ(init->config.role, Role::Host);
  EXPECT_EQ(init->config.sync_interval_secs, 15u);
  EXPECT_EQ(init->config.sync_dir, sync_dir);
  EXPECT_EQ(init->config.device_name, "testhost");
  // The key is generated, so its value cannot be known in advance; the test asks whether it is
  // well formed.
  EXPECT_TRUE(normalize_key(init->config.key));
  EXPECT_TRUE(std::filesystem::is_directory(sync_dir));
  std::filesystem::path env_file = root() / "cfg" / ".env";
  EXPECT_EQ(file_mode(env_file), 0600u);
  std::string text = read_text(env_file);
  EXPECT_NE(text.find("VARMELLO_ROLE=host\n"), std::string::npos);
  EXPECT_NE(text.find("VARMELLO_SYNC_INTERVAL_SECS=15\n"), std::string::npos);
  EXPECT_NE(text.find("VARMELLO_AUTH_MODE=psk\n"), std::string::npos);
  EXPECT_NE(text.find("VARMELLO_KEY=" + init->config.key + "\n"), std::string::npos);

  auto second = ensure_or_auto_init(first);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->created);
  // The first result was built in memory and the second read from .env. Their equality shows that
  // a first start's settings survive being saved and loaded, and the file's unchanged text shows
  // that the second call does not rewrite it.
  EXPECT_EQ(second->config, init->config);
  EXPECT_EQ(read_text(env_file), text);
}

TEST_F(SettingsTest, FirstStartWithTheKeyInTheEnvironmentWritesNothing) {
  // A set VARMELLO_KEY rules out automatic creation even when it is empty. Otherwise a mistake in
  // the environment would quietly start a new group with a fresh key.
  auto init = ensure_or_auto_init_in_dir(root(), env({{"VARMELLO_KEY", ""}}));
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().message(), "Missing VARMELLO_KEY in .env");
  EXPECT_FALSE(std::filesystem::exists(root() / ".env"));

  auto keyed = ensure_or_auto_init_in_dir(root(), env({{"VARMELLO_KEY", std::string(kKey)}}));
  ASSERT_TRUE(keyed) << keyed.error();
  EXPECT_FALSE(keyed->created);
  EXPECT_FALSE(std::filesystem::exists(root() / ".env"));
}

// The bad prefix makes the load fail although the file exists. Generating new settings here would
// destroy the key line that the user may still want to correct.
TEST_F(SettingsTest, FirstStartNeverReplacesABrokenFile) {
  const std::string broken = "VARMELLO_KEY=XX-ABCD-EFGH-JKLM-NPQR\nVARMELLO_ROLE=peer\n";
  write_text(root() / ".env", broken);
  auto init = ensure_or_auto_init_in_dir(root(), env());
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().message(), "Sync key must start with 'VL'");
  EXPECT_EQ(read_text(root() / ".env"), broken);
}

// The folders made for the keys, the token and the synchronised files are the owner's alone,
// whatever the umask; a folder that exists keeps the mode its owner gave it.
TEST_F(SettingsTest, FoldersItMakesAreOwnerOnly) {
  // With this mask a plain mkdir leaves 0755, so a result of 0700 must come from the code itself.
  // The mask belongs to the whole process and is put back at the end; the checks in this test are
  // EXPECT ones, which do not return early and skip that step.
  const mode_t previous = ::umask(022);
  struct Case {
    const char* name;
    // Runs the operation below `base` and answers the folders it should have made.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& base)> run;
  };
  const std::vector<Case> cases = {
      {"first start",
       [&](const std::filesystem::path& base) {
         // Neither the settings folder nor the mobile folder exists, so three levels are made in
         // one call, and the intermediate one is checked too.
         auto init = ensure_or_auto_init_in_dir(
             base / "settings", env({{"VARMELLO_MOBILE_HOME", (base / "mobile").native()}}));
         EXPECT_TRUE(init) << init.error();
         return std::vector<std::filesystem::path>{base / "settings", base / "mobile",
                                                   base / "mobile" / "Varmello"};
       }},
      {"device key",
       [&](const std::filesystem::path& base) {
         // The role must be Peer: a host derives its secret from the sync key and would create no
         // folder.
         Config peer = sample_config();
         peer.role = Role::Peer;
         EXPECT_TRUE(peer.load_or_create_device_secret_in(base / "keys" / "sync"));
         return std::vector<std::filesystem::path>{base / "keys", base / "keys" / "sync"};
       }},
      {"UI token",
       [&](const std::filesystem::path& base) {
         load_or_create_ui_token(env({{"VARMELLO_CONFIG_DIR", (base / "token").native()}}));
         return std::vector<std::filesystem::path>{base / "token"};
       }},
      {"log line",
       [&](const std::filesystem::path& base) {
         append_log_line("started", env({{"VARMELLO_CONFIG_DIR", (base / "log").native()}}));
         return std::vector<std::filesystem::path>{base / "log"};
       }},
      {"new sync folder",
       [&](const std::filesystem::path& base) {
         // The two nullopt arguments leave the device name and interval alone. The new sync folder
         // is a change, so the settings are saved as well, which creates the second folder.
         auto changed = apply_sync_settings_in_dir(sample_config(), base / "chosen", std::nullopt,
                                                   std::nullopt, base / "settings", env());
         EXPECT_TRUE(changed) << changed.error();
         return std::vector<std::filesystem::path>{base / "chosen", base / "settings"};
       }},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // The cases share this name, so the folder is removed after each one; otherwise the next would
    // find existing folders, whose mode is not changed.
    const std::filesystem::path base = root() / "case";
    std::filesystem::create_directories(base);
    ::chmod(base.c_str(), 0755);
    for (const auto& folder : entry.run(base)) {
      SCOPED_TRACE(folder.native());
      EXPECT_EQ(file_mode(folder), 0700u);
    }
    // The parent was there beforehand with 0755 and must not be tightened along with the folders
    // made inside it.
    EXPECT_EQ(file_mode(base), 0755u);
    std::filesystem::remove_all(base);
  }
  ::umask(previous);
}

// A settings folder that another user owns or anyone may write is not used: its settings file
// would choose the sync key and the synchronised folder.
TEST_F(SettingsTest, FirstStartRefusesASettingsFolderOthersControl) {
  // needs_root marks a case that must give the folder to another user, which takes privileges that
  // an ordinary test run lacks.
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const std::filesystem::path& folder)> prepare;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"open to every user", false,
       [](const std::filesystem::path& folder) { ::chmod(folder.c_str(), 0777); },
       "Other users may change the sync settings folder "},
      {"of another user", true,
       [](const std::filesystem::path& folder) {
         ::chmod(folder.c_str(), 0755);
         // The mode is set to 0755 first, so that ownership is the one thing wrong with the folder
         // and the message must be about that.
         EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       },
       "The sync settings folder "},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Without root this case is passed over, not failed.
    if (entry.needs_root && ::geteuid() != 0) continue;
    const std::filesystem::path folder = root() / "shared-settings";
    std::filesystem::create_directories(folder);
    entry.prepare(folder);
    auto init = ensure_or_auto_init_in_dir(
        folder, env({{"VARMELLO_MOBILE_HOME", (root() / "mobile").native()}}));
    ASSERT_FALSE(init);
    // rfind with position 0 can match only at the start, so this tests for a prefix: the message
    // has to begin with the case's text followed by the folder.
    EXPECT_EQ(init.error().message().rfind(entry.message + folder.native(), 0), 0u)
        << init.error().message();
    // The refusal must come before new settings are written into the folder.
    EXPECT_FALSE(std::filesystem::exists(folder / ".env"));
    std::filesystem::remove_all(folder);
  }
}

TEST_F(SettingsTest, NewSyncKey) {
  Config current = sample_config();
  // The sign-in mode holds its own copy of the key, so a key change has to update that copy along
  // with the two key fields.
  current.auth_mode = PskAuth{current.key};
  write_text(root() / "peers.json", "[]");
  write_text(root() / "peer_snapshots.json", "{}");

  // This is the current key in another spelling. The comparison is made after normalisation, so
  // nothing is written and the peer files stay.
  auto same = apply_new_sync_key_in_dir(current, " vl_abcd efgh-jklm-npqr-stuv ", root());
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(same->changed);
  EXPECT_TRUE(std::filesystem::exists(root() / "peers.json"));
  EXPECT_FALSE(std::filesystem::exists(root() / ".env"));

  // Entering a key means joining a group that already exists, so the role changes from host to
  // peer. The stored peers belong to the old key and are removed with their snapshots.
  auto joined = apply_new_sync_key_in_dir(current, "vl-zzzz-zzzz-zzzz-zzzz-zzzz", root());
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_TRUE(joined->changed);
  EXPECT_EQ(joined->config.key, "VL-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ");
  EXPECT_EQ(joined->config.normalized_key, "VLZZZZZZZZZZZZZZZZZZZZ");
  EXPECT_EQ(joined->config.role, Role::Peer);
  EXPECT_EQ(joined->config.auth_mode, AuthMode(PskAuth{"VL-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ"}));
  EXPECT_FALSE(std::filesystem::exists(root() / "peers.json"));
  EXPECT_FALSE(std::filesystem::exists(root() / "peer_snapshots.json"));
  EXPECT_NE(read_text(root() / ".env").find("VARMELLO_KEY=VL-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ\n"),
            std::string::npos);

  // No key, or a blank one: a generated key and the host role; no peer files is no error.
  for (std::optional<std::string> key :
       {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    // The peer files are already gone by now, so this also shows that removing them tolerates
    // their absence.
    auto generated = apply_new_sync_key_in_dir(joined->config, key, root());
    ASSERT_TRUE(generated) << generated.error();
    EXPECT_TRUE(generated->changed);
    EXPECT_EQ(generated->config.role, Role::Host);
    EXPECT_TRUE(normalize_key(generated->config.key));
  }

  // Sign-in through an issuer does not depend on the sync key, so that mode is left as it was.
  Config oidc = sample_config();
  auto kept = apply_new_sync_key_in_dir(oidc, "VL-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ", root());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->config.auth_mode, oidc.auth_mode);

  // The key is checked before the settings folder is created, so a bad one leaves no trace.
  auto bad = apply_new_sync_key_in_dir(current, "VL-1", root() / "elsewhere");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(std::filesystem::exists(root() / "elsewhere"));
}

TEST_F(SettingsTest, NewSyncKeyReportsAStalePeerFileItCannotRemove) {
  // A folder with something in it stands where the peer file should be, so a plain removal fails
  // even for root.
  std::filesystem::create_directories(root() / "peers.json" / "inside");
  auto result = apply_new_sync_key_in_dir(sample_config(), "VL-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ", root());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to remove stale peers.json");
  EXPECT_NE(result.error().cause(), nullptr);
  // The settings file was already rewritten.
  EXPECT_NE(read_text(root() / ".env").find("VL-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ"), std::string::npos);
}

TEST_F(SettingsTest, SyncSettingsChanges) {
  Config current = sample_config();
  // The interval starts at the minimum, so the request for 1 second below is raised to 3 and turns
  // out to be no change.
  current.sync_interval_secs = 3;
  Environment environment = env();

  // nullopt keeps the folder, and "  Laptop " is trimmed to the present name. No field differs, so
  // no file is written.
  auto same =
      apply_sync_settings_in_dir(current, std::nullopt, "  Laptop ", 1, root(), environment);
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(same->changed);
  EXPECT_FALSE(std::filesystem::exists(root() / ".env"));

  // Blank text counts as not given; it does not clear the folder or the name.
  auto blank = apply_sync_settings_in_dir(current, std::filesystem::path("   "), "  ", std::nullopt,
                                          root(), environment);
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->changed);

  // The current folder written with a trailing or doubled separator or a "." is the same folder:
  // nothing is written (a new folder would restart the engine without the folder's state).
  Config here = current;
  // The folder is never created here: the spellings are matched as paths, without asking the disk.
  here.sync_dir = root() / "Varmello";
  const std::string parent = root().native();
  for (const std::string& spelling :
       {parent + "/Varmello/", parent + "//Varmello", parent + "/./Varmello/."}) {
    SCOPED_TRACE(spelling);
    auto again = apply_sync_settings_in_dir(here, std::filesystem::path(spelling), std::nullopt,
                                            std::nullopt, root(), environment);
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->changed);
    // The stored spelling is kept, not replaced by the one just typed.
    EXPECT_EQ(again->config.sync_dir, here.sync_dir);
    EXPECT_FALSE(std::filesystem::exists(root() / ".env"));
  }

  // Neither level exists, so the call has to create both. The spaces put around the path below
  // must be trimmed, or a folder with blanks in its name would result.
  std::filesystem::path new_dir = root() / "new" / "sync";
  auto changed =
      apply_sync_settings_in_dir(current, std::filesystem::path(" " + new_dir.native() + " "),
                                 " Desktop ", 60, root(), environment);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(changed->changed);
  EXPECT_EQ(changed->config.sync_dir, new_dir);
  EXPECT_EQ(changed->config.device_name, "Desktop");
  EXPECT_EQ(changed->config.sync_interval_secs, 60u);
  EXPECT_TRUE(std::filesystem::is_directory(new_dir));
  std::string text = read_text(root() / ".env");
  EXPECT_NE(text.find("VARMELLO_SYNC_DIR=" + new_dir.native() + "\n"), std::string::npos);
  EXPECT_NE(text.find("VARMELLO_DEVICE_NAME=Desktop\n"), std::string::npos);

  // HOME is replaced by root() for this call, so "~/x" becomes a folder inside the test area. The
  // settings go to a directory of their own.
  auto tilde =
      apply_sync_settings_in_dir(current, std::filesystem::path("~/x"), std::nullopt, std::nullopt,
                                 root() / "t", env({{"HOME", root().native()}}));
  ASSERT_TRUE(tilde);
  EXPECT_EQ(tilde->config.sync_dir, root() / "x");
}

TEST_F(SettingsTest, SyncFolderThatCannotBeCreated) {
  write_text(root() / "file", "x");
  std::filesystem::path impossible = root() / "file" / "sync";
  // The new device name alone could have been saved, but the folder is created before the settings
  // are written. Its failure stops the whole change, so .env does not appear.
  auto result =
      apply_sync_settings_in_dir(sample_config(), impossible, "Other", std::nullopt, root(), env());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to create sync dir " + impossible.native());
  EXPECT_FALSE(std::filesystem::exists(root() / ".env"));
}

// A value the settings file cannot hold is refused before anything is made: no new sync
// folder is left behind for a change that was not saved.
TEST_F(SettingsTest, SyncSettingsThatCannotBeSavedCreateNothing) {
  struct Case {
    std::string name;
    std::string folder;
    std::string device;
    std::string message;
  };
  // A carriage return is refused like a line feed. The first two rows differ in which field is
  // bad; in the second the folder itself is fine and must still not be created.
  for (const Case& c : std::vector<Case>{
           {"folder", "new\nVARMELLO_ROLE=host", "Other",
            "Invalid VARMELLO_SYNC_DIR: line breaks are not allowed"},
           {"device name", "fresh", "Laptop\rVARMELLO_ROLE=host",
            "Invalid VARMELLO_DEVICE_NAME: line breaks are not allowed"},
           // The system would make and use "made", not the folder the text names.
           {"NUL in the folder", std::string("made\0/../../x", 14), "Other",
            "Invalid VARMELLO_SYNC_DIR: NUL bytes are not allowed"},
       }) {
    SCOPED_TRACE(c.name);
    std::filesystem::path folder = root() / c.folder;
    auto result =
        apply_sync_settings_in_dir(sample_config(), folder, c.device, std::nullopt, root(), env());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // System calls stop at the NUL byte, so a folder made from the third row would carry this
    // shorter name.
    EXPECT_FALSE(std::filesystem::exists(root() / "made"));
    EXPECT_FALSE(std::filesystem::exists(root() / ".env"));
  }
}

// The public key equals the id computed from the sync key alone, so a device that knows the key
// can work out the host's id. Nothing has to be stored, hence no device.key.
TEST_F(SettingsTest, DeviceSecretOfTheHostIsDerived) {
  Config host = sample_config();
  auto secret = host.load_or_create_device_secret_in(root());
  ASSERT_TRUE(secret) << secret.error();
  EXPECT_EQ(secret->public_key().to_string(), host_node_id(kCanonical));
  EXPECT_FALSE(std::filesystem::exists(root() / "device.key"));
}

// A peer's secret cannot be derived again, so it has to be written on first use and read back
// afterwards. The file holds the 32-byte seed as 64 hex digits.
TEST_F(SettingsTest, DeviceSecretOfAPeerIsCreatedOnceWithMode0600) {
  Config peer = sample_config();
  peer.role = Role::Peer;
  std::filesystem::path directory = root() / "keys";
  auto first = peer.load_or_create_device_secret_in(directory);
  ASSERT_TRUE(first) << first.error();
  std::string text = read_text(directory / "device.key");
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text, base::hex_encode(first->seed()));
  EXPECT_EQ(file_mode(directory / "device.key"), 0600u);
  EXPECT_FALSE(std::filesystem::exists(directory / "device.key.tmp"));

  // This goes through the other entry point, which finds the directory from the environment. An
  // equal seed shows that it read the same file and did not generate a second key.
  auto second = peer.load_or_create_device_secret(
      Environment::from_map({{"VARMELLO_CONFIG_DIR", directory.native()}}));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->seed(), first->seed());
}

TEST_F(SettingsTest, DeviceKeyReadingRules) {
  Config peer = sample_config();
  peer.role = Role::Peer;
  // 62 letters and "0F" make 64 digits, or 32 bytes; the capital F checks that upper case is
  // accepted.
  const std::string hex = std::string(62, 'a') + "0F";
  // An empty message marks the accepted content. Of the rest, 62 digits give 31 bytes and 66 give
  // 33, so the length is wrong, while 63 digits cannot be paired and fail as hex before the length
  // counts.
  const std::pair<std::string, std::string> cases[] = {
      {"  " + hex + "\n", ""},
      {std::string(hex.begin(), hex.end() - 2), "device.key must be 32 bytes"},  // 62 digits
      {std::string(hex.begin(), hex.end() - 1), "Invalid device.key hex"},       // 63 digits
      {std::string(63, 'a') + "g", "Invalid device.key hex"},
      {hex + "00", "device.key must be 32 bytes"},
      {"", "device.key must be 32 bytes"},
  };
  for (const auto& [content, message] : cases) {
    SCOPED_TRACE(content);
    write_text(root() / "device.key", content);
    auto secret = peer.load_or_create_device_secret_in(root());
    if (message.empty()) {
      ASSERT_TRUE(secret) << secret.error();
      // The seed is compared in lower case because hex_encode writes lower-case digits.
      EXPECT_EQ(base::hex_encode(secret->seed()), base::ascii_lowercase(hex));
    } else {
      ASSERT_FALSE(secret);
      EXPECT_EQ(secret.error().message(), message);
    }
    EXPECT_EQ(read_text(root() / "device.key"), content);  // never rewritten
  }
}

TEST_F(SettingsTest, UiToken) {
  Environment environment = env({{"VARMELLO_CONFIG_DIR", (root() / "cfg").native()}});
  std::string token = load_or_create_ui_token(environment);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::filesystem::path file = root() / "cfg" / "ui_token";
  EXPECT_EQ(read_text(file), token);
  EXPECT_EQ(file_mode(file), 0600u);
  // A second call returns the stored token, so a client that already holds it keeps working.
  EXPECT_EQ(load_or_create_ui_token(environment), token);

  // This stored token has 16 characters once trimmed, the shortest length tried here that is
  // accepted; the 15 characters below are replaced by a new token.
  write_text(file, " 0123456789abcdef \n");
  EXPECT_EQ(load_or_create_ui_token(environment), "0123456789abcdef");

  write_text(file, "0123456789abcde");  // 15 characters
  // The old file is opened up to other users on purpose: the new one must get 0600 and not inherit
  // this mode.
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  std::string fresh = load_or_create_ui_token(environment);
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_EQ(read_text(file), fresh);
  EXPECT_EQ(file_mode(file), 0600u);

  // With no home folder there is nowhere to store a token, yet one is still returned. The same
  // holds below, where a regular file blocks the directory.
  EXPECT_EQ(load_or_create_ui_token(Environment::from_map({})).size(), 32u);
  write_text(root() / "blocker", "x");
  Environment unwritable = env({{"VARMELLO_CONFIG_DIR", (root() / "blocker" / "cfg").native()}});
  EXPECT_EQ(load_or_create_ui_token(unwritable).size(), 32u);
}

// A new token replaces the file whole: a link at its name is replaced, never written through,
// and a reader never sees half a token.
TEST_F(SettingsTest, UiTokenReplacesItsFileWhole) {
  Environment environment = env({{"VARMELLO_CONFIG_DIR", (root() / "cfg").native()}});
  std::filesystem::create_directories(root() / "cfg");
  // Five characters are too few for a token, so reading through the link leads to a replacement
  // instead of reuse.
  write_text(root() / "elsewhere", "short");
  std::filesystem::path file = root() / "cfg" / "ui_token";
  std::filesystem::create_symlink(root() / "elsewhere", file);
  std::string fresh = load_or_create_ui_token(environment);
  EXPECT_EQ(fresh.size(), 32u);
  // The link's target keeps its text, which shows that the new token was not written through the
  // link.
  EXPECT_EQ(read_text(root() / "elsewhere"), "short");
  // The name now belongs to a regular file of its own, so the mode checked below is that file's
  // and not the target's.
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(read_text(file), fresh);
  EXPECT_EQ(file_mode(file), 0600u);
}

}  // namespace
}  // namespace varmello::sync
