// The settings' readings that need no files: the role, and the defaults taken from the
// environment (the sync folder, the device name, a path under the home folder).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "base/text.h"
#include "sync/config/settings.h"

namespace varmello::sync {
namespace {

// The name is trimmed and lower-cased before it is compared, and the error shows the cleaned word:
// "  Admin " is reported as 'admin'.
TEST(ParseRoleTest, HostOrPeerInAnyCase) {
  EXPECT_EQ(parse_role(" HOST "), Role::Host);
  EXPECT_EQ(parse_role("Peer"), Role::Peer);
  auto bad = parse_role("  Admin ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Invalid VARMELLO_ROLE 'admin' (expected 'host' or 'peer')");
}

// VARMELLO_MOBILE_HOME wins when it is not blank. Otherwise the folder sits beside the settings
// directory: /data/cfg has the parent /data, which gives /data/QuendrialFiles/Varmello. A settings
// directory of "/" has no parent to use, so the home folder is taken.
TEST(DefaultsTest, DefaultSyncDir) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"VARMELLO_MOBILE_HOME", "/mobile"}, {"HOME", "/h"}}, "/mobile/Varmello"},
      {{{"VARMELLO_CONFIG_DIR", "/data/cfg"}, {"HOME", "/h"}}, "/data/QuendrialFiles/Varmello"},
      {{{"VARMELLO_CONFIG_DIR", "/data/cfg/"}, {"HOME", "/h"}}, "/data/QuendrialFiles/Varmello"},
      {{{"VARMELLO_CONFIG_DIR", "/"}, {"HOME", "/h"}}, "/h/Varmello"},
      {{{"VARMELLO_MOBILE_HOME", " "}, {"HOME", "/h"}}, "/h/Varmello"},
      {{{"USERPROFILE", "/u"}}, "/u/Varmello"},
  };
  for (const auto& [variables, expected] : cases) {
    SCOPED_TRACE(expected);
    auto directory = default_sync_dir(Environment::from_map(variables));
    ASSERT_TRUE(directory) << directory.error();
    EXPECT_EQ(directory->native(), expected);
  }
  auto none = default_sync_dir(Environment::from_map({}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Could not determine home directory");
}

// HOSTNAME is returned untrimmed. Once set, even to nothing, it hides COMPUTERNAME: an empty
// HOSTNAME gives the fixed name "varmello-node", not "win".
TEST(DefaultsTest, DefaultDeviceName) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"HOSTNAME", " box "}, {"COMPUTERNAME", "win"}}, " box "},
      {{{"COMPUTERNAME", "win"}}, "win"},
      {{{"HOSTNAME", ""}, {"COMPUTERNAME", "win"}}, "varmello-node"},
  };
  for (const auto& [variables, expected] : cases) {
    EXPECT_EQ(default_device_name(Environment::from_map(variables)), expected);
  }
  // Neither variable: the "hostname -s" command, never empty.
  std::string name = default_device_name(Environment::from_map({{"PATH", "/usr/bin:/bin"}}));
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name, std::string(base::trim_white_space(name)));
  // With a PATH that leads nowhere the command cannot be found, so the fixed name is the last
  // resort.
  EXPECT_EQ(default_device_name(Environment::from_map({{"PATH", "/nonexistent"}})),
            "varmello-node");
}

// A tilde is expanded when it stands alone or is followed by a slash. The doubled separators
// matter because joining a path with an absolute one discards the left side: "/home/u" joined with
// "/Sync" would be "/Sync".
TEST(DefaultsTest, ExpandTilde) {
  Environment home = Environment::from_map({{"HOME", "/home/u"}});
  const std::pair<std::string, std::string> cases[] = {
      {"~", "/home/u"},
      {"~/Sync", "/home/u/Sync"},
      {"~bob/Sync", "~bob/Sync"},
      {"/abs/~", "/abs/~"},
      {"rel", "rel"},
      {"~~", "~~"},
      // Doubled separators after "~" still name a place in the home folder, never the root's.
      {"~//Sync", "/home/u/Sync"},
      {"~///etc", "/home/u/etc"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(expand_tilde(input, home).native(), expected) << input;
  }
  // Without a home folder the text comes back unchanged; expand_tilde reports no error.
  EXPECT_EQ(expand_tilde("~/Sync", Environment::from_map({})).native(), "~/Sync");
}

}  // namespace
}  // namespace varmello::sync
