// The updater's rules as tables: version order, version folder names, the release feed read into
// a status, digest checks and preferences.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "crypto/sha256.h"
#include "updates/release_discovery.h"
#include "updates/update_download.h"
#include "updates/update_prefs.h"
#include "updates/version_store.h"

namespace varmello::updates {
namespace {

using nlohmann::json;

// Computes the digest the same way the code under test does, so the tests need no digest written
// out by hand.
std::string hex_sha256(std::string_view bytes) { return base::hex_encode(crypto::sha256(bytes)); }

// The rows cover what a plain text comparison would get wrong: a pre-release comes before its
// release, 10 comes after 9, and a leading "v" or "V" does not count.
TEST(UpdateVersionsTest, TheOrderOfVersions) {
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"2.33.0-rc.1", "2.33.0-rc.2", -1},
      {"2.33.0-rc.2", "2.33.0", -1},
      {"2.33.0-beta.9", "2.33.0-rc.1", -1},
      {"2.33.0-alpha", "2.33.0-beta", -1},
      {"v2.32.0", "2.32.0", 0},
      {"V2.32.0", "2.32.0", 0},
      {"10.0.0", "9.0.0", 1},
      {"2.33", "2.32.0", 1},
      {"2.33.0+build.5", "2.32.0", 1},
  };
  for (const auto& [left, right, expected] : cases) {
    SCOPED_TRACE(left + " vs " + right);
    const auto order = compare_semver(left, right);
    // Only the sign of the result counts, so it is brought to -1, 0 or 1 before the comparison.
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, expected);
  }
  // The strict parser refuses two parts, although compare_semver above still orders "2.33" after
  // "2.32.0".
  EXPECT_FALSE(parse_semver_key("2.33"));
}

// A name with nothing usable falls back to "v" and the running version, so these rows change along
// with kAppVersion. The others get a "v" in front unless they start with "v" or "V", and "é"
// leaves one underscore, not one per byte.
TEST(UpdateVersionsTest, VersionFolderNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "v2.32.0"}, {"...", "v2.32.0"},      {"v", "v"},   {"-x", "v-x"},
      {"a/b", "va_b"}, {" 2.33.0 ", "v2.33.0"}, {"V2", "V2"}, {"é1", "v_1"},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(sanitize_version_folder(given), expected) << given;
  }
}

// The tags lie on both sides of the running 2.32.0. The draft v9.9.9 has the highest number and
// still must not count: three entries give two releases, and v2.33.0 is the latest.
TEST(UpdateVersionsTest, FeedConversionChoosesLatestAndRecommendedAsset) {
  const std::string digest(64, 'A');
  const std::string feed =
      json::array({{{"tag_name", "v9.9.9"}, {"draft", true}},
                   {{"tag_name", "v2.33.0"},
                    {"draft", false},
                    {"assets",
                     {{{"name", "app.deb"}, {"browser_download_url", "https://x/app.deb"}},
                      {{"name", "app-Linux-x64.deb"}, {"browser_download_url", "https://x/l.deb"}},
                      {{"name", "app.AppImage"},
                       {"browser_download_url", "https://x/a"},
                       {"digest", "sha256:" + digest}}}}},
                   {{"tag_name", "2.31.0"}, {"draft", false}}})
          .dump();
  auto status = releases_from_feed(feed, "custom-sovereign", false);
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(status->releases.size(), 2u);
  EXPECT_EQ(status->latest_version, "v2.33.0");
  EXPECT_TRUE(status->update_available);
  // The AppImage wins although it is listed after both .deb files, so the choice goes by kind and
  // not by position.
  EXPECT_EQ(status->releases[0].recommended_asset_name, "app.AppImage");
  // The feed gives the digest with a prefix and in capitals; it is stored bare and in lower case.
  EXPECT_EQ(status->releases[0].assets[2].sha256, std::string(64, 'a'));
  EXPECT_TRUE(status->releases[1].is_older);
  // This entry has no "draft", which the accepted entries above all carry, and the whole feed is
  // refused.
  EXPECT_FALSE(releases_from_feed(R"([{"tag_name":"1"}])", "x", false));
}

TEST(UpdateVersionsTest, DigestChecks) {
  const std::string bytes = "package";
  const std::string right = hex_sha256(bytes);
  std::string upper = right;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Prefix and capitals are no obstacle: the comparison yields true.
  EXPECT_EQ(verify_update_artifact_sha256("sha256:" + upper, std::nullopt, "a", bytes), true);
  // With 63 digits it is not a digest at all. As there is no list either, the answer is the value
  // false and not an error.
  EXPECT_EQ(verify_update_artifact_sha256(right.substr(1), std::nullopt, "a", bytes), false);
  auto wrong = verify_update_artifact_sha256(std::string(64, '0'), std::nullopt, "a.bin", bytes);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "SHA-256 checksum mismatch for a.bin (expected " + std::string(64, '0') +
                               ", got " + right + ")");
  // One line with all the extras to strip: the binary mark, a folder and a carriage return.
  EXPECT_EQ(
      verify_update_artifact_sha256(std::nullopt, right + "  *dist/a.bin\r\n", "a.bin", bytes),
      true);
  // This looks at whether there is a value, so it expects the error: a listed hash of two digits
  // is a mismatch, not a missing digest.
  EXPECT_FALSE(verify_update_artifact_sha256(std::nullopt, "00  a.bin\n", "a.bin", bytes));
}

// The allow-list judges the address the download really fetches: "." and ".." segments (also
// escaped) are resolved by the HTTP client or the server, so a path that climbs out of the
// release folder of the official repository reaches another repository's files.
TEST(UpdateVersionsTest, UpdateAddressesOnTheAllowList) {
  const std::string releases = "https://github.com/" + std::string(kDefaultUpdateRepository);
  // The refused rows climb out with plain dots, with escapes in lower, upper and mixed case, and
  // with a "./" in between; the last two differ in repository and in scheme.
  const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {releases + "/releases/download/v2.33.0/Quendrial.AppImage", true},
      {std::string(kOfficialUpdateBase) + "latest/Quendrial.AppImage", true},
      {"https://quendrial.github.io/quendrial-zozuz/downloads/Quendrial.AppImage", true},
      {releases + "/releases/../../../other/repo/releases/download/v9/evil.AppImage", false},
      {releases + "/releases/%2e%2e/%2E%2e/%2e./other/repo/releases/download/v9/evil.AppImage",
       false},
      {releases + "/releases/./../../../other/repo/releases/download/v9/evil.AppImage", false},
      {"https://quendrial.github.io/quendrial-zozuz/downloads/../../other/evil.AppImage", false},
      {"https://github.com/other/repo/releases/download/v9/evil.AppImage", false},
      {"http://github.com/quendrial/quendrial-zozuz/releases/download/v1/a.AppImage", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    // No sovereignty profile is given, so only the built-in official addresses can pass.
    EXPECT_EQ(is_allowed_update_url_for_profile(url, nullptr), allowed);
  }
}

TEST(UpdateVersionsTest, PreferencesAreNormalised) {
  base::testing::TempDir dir;
  // The values stand in field order: the mode is trimmed and lowered, the interval 0 rises to 1
  // and the 25 copies drop to 10. The flag has no limits to meet.
  auto saved = save_update_prefs(dir.path(), {" AUTO ", 0, 25, false});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (UpdatePrefsDto{"auto", 1, 10, false}));
  EXPECT_EQ(load_update_prefs(dir.path()), *saved);
  ASSERT_TRUE(base::write_file(dir.path() / kUpdatePrefsFile,
                               R"({"mode":"Manual","check_interval_hours":1000})"));
  // Keys missing from the file take their defaults, here 3 copies and the backup on, while 1000
  // hours are cut to 168.
  EXPECT_EQ(load_update_prefs(dir.path()), (UpdatePrefsDto{"manual", 168, 3, true}));
  // The stray "x" after the object makes the text invalid JSON, so nothing of it is used and the
  // defaults come back.
  ASSERT_TRUE(base::write_file(dir.path() / kUpdatePrefsFile, R"({"mode":"a"} x)"));
  EXPECT_EQ(load_update_prefs(dir.path()), UpdatePrefsDto{});
}

}  // namespace
}  // namespace varmello::updates
