// The software catalogue from fixture desktop entries, with icons found through a fixture icon
// theme and written into the icon cache folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "monitor/software_catalog.h"

namespace varmello::monitor {
namespace {

// Gives each test its own temporary root_, which put() fills before the scan runs. environment()
// only names folders under it and creates none, so a test that never writes to "user" or "icons"
// also checks that the scan copes with missing folders.
class CatalogTest : public ::testing::Test {
 protected:
  // The ASSERT leaves only this helper when it fails: the test is marked as failed but carries on
  // with its next line.
  void put(const std::filesystem::path& relative, std::string_view text) {
    auto path = root_.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(base::write_file(path, text));
  }
  ProbeEnvironment environment() {
    return {.application_dirs = {root_.path() / "system", root_.path() / "user"},
            .icon_dirs = {root_.path() / "icons", root_.path() / "pixmaps"}};
  }
  base::testing::TempDir root_;
};

TEST_F(CatalogTest, EntriesIconsAndOrder) {
  // The empty items before "Network" must be skipped when the category is chosen, and the Name and
  // Icon of the second group must not replace those of the first.
  put("system/firefox.desktop",
      "[Desktop Entry]\nName=Firefox\nCategories=;;Network;WebBrowser;\nIcon=firefox\n"
      "[Desktop Action new]\nName=New Window\nIcon=other\n");
  // Equals "Firefox" once lower-cased, so the two make one entry; the expected spelling is the one
  // from the "system" folder.
  put("user/firefox2.desktop", "[Desktop Entry]\nName=firefox\nCategories=Other\n");
  // An empty Name does not count, so the later one is used, without its carriage return. The icon
  // path points to no file.
  put("system/editor.desktop", "[Desktop Entry]\nName=\nName=Editor\r\nIcon=/abs/none.png\n");
  // This entry and the next two must stay out of the list: a name only in a localised key, an
  // ending in capitals, and a file in a subfolder.
  put("system/localised.desktop", "[Desktop Entry]\nName[hu]=Szerkesztő\n");
  put("system/upper.DESKTOP", "[Desktop Entry]\nName=Upper\n");
  put("system/sub/nested.desktop", "[Desktop Entry]\nName=Nested\n");
  put("system/code.desktop", "[Desktop Entry]\nName= Visual Studio Code \nIcon=code\n");
  // An Icon value that climbs out of its folder costs the entry its icon, not its place in the
  // list.
  put("system/escape.desktop", "[Desktop Entry]\nName=Escape\nIcon=../../secret\n");
  put("icons/hicolor/48x48/apps/firefox.png", "\x89PNG-firefox");
  put("pixmaps/code.png", "\x89PNG-code");
  put("secret.png", "not an icon");

  auto cache = root_.path() / "config" / "icon_cache";
  auto catalog = scan_software_catalog(environment(), cache);
  std::vector<std::string> names;
  for (const auto& entry : catalog) names.push_back(entry.item.name);
  // The checks below index into this order, so a new fixture entry that sorts earlier shifts their
  // numbers.
  EXPECT_EQ(names, (std::vector<std::string>{"Editor", "Escape", "Firefox", "Visual Studio Code"}));
  EXPECT_EQ(catalog[2].item.category, "Network");
  EXPECT_EQ(catalog[0].item.category, "application");
  EXPECT_TRUE(catalog[2].item.has_icon);
  EXPECT_TRUE(catalog[3].item.has_icon);
  EXPECT_FALSE(catalog[0].item.has_icon);
  EXPECT_FALSE(catalog[1].item.has_icon);
  EXPECT_EQ(*base::read_file(cache / "firefox.png"), "\x89PNG-firefox");
  // The cache file is named after the sanitised entry name, not after the Icon value "code".
  EXPECT_EQ(*base::read_file(cache / "visual_studio_code.png"), "\x89PNG-code");
  EXPECT_FALSE(std::filesystem::exists(cache / "escape.png"));

  EXPECT_EQ(match_software_icon_name("Firefox Helper (GPU)", catalog), "Firefox");
  EXPECT_EQ(match_software_icon_name("firefox-bin", catalog), "Firefox");
  EXPECT_EQ(match_software_icon_name("fi", catalog), std::nullopt);
  EXPECT_EQ(match_software_icon_name("Editor", catalog), std::nullopt);  // no icon
}

TEST_F(CatalogTest, KeepsTheFirst250ByLowerCasedName) {
  for (int i = 0; i < 300; ++i) {
    char name[16];
    // Zero padding makes name order equal number order, so the 250 names kept are App000 to
    // App249.
    std::snprintf(name, sizeof name, "App%03d", i);
    put(std::filesystem::path("system") / (std::string(name) + ".desktop"),
        "[Desktop Entry]\nName=" + std::string(name) + "\n");
  }
  auto catalog = scan_software_catalog(environment(), {});
  ASSERT_EQ(catalog.size(), 250u);
  EXPECT_EQ(catalog.back().item.name, "App249");
}

TEST_F(CatalogTest, PipesAndDevicesUnderADesktopNameAreNotRead) {
  put("system/editor.desktop", "[Desktop Entry]\nName=Editor\n");
  std::filesystem::create_directories(root_.path() / "user");
  const auto pipe = root_.path() / "user" / "pipe.desktop";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The link checks that the file type is judged on the target, since the link itself is not a
  // pipe.
  std::filesystem::create_symlink(pipe, root_.path() / "user" / "linked.desktop");
  std::filesystem::create_symlink("/dev/zero", root_.path() / "user" / "zero.desktop");
  // Run on another thread because opening a pipe for reading can block until a writer appears. The
  // future's destructor waits for that thread, so a stuck scan must be released before the test
  // can return.
  auto scan =
      std::async(std::launch::async, [&] { return scan_software_catalog(environment(), {}); });
  if (scan.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    // Let each stuck open return (a pipe opened for reading and writing never waits), then fail.
    while (scan.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      ::close(::open(pipe.c_str(), O_RDWR));
    }
    FAIL() << "the scan waited on a pipe";
  }
  auto catalog = scan.get();
  ASSERT_EQ(catalog.size(), 1u);
  EXPECT_EQ(catalog[0].item.name, "Editor");
}

TEST(IconKey, Sanitised) {
  EXPECT_EQ(sanitize_icon_key("  Visual Studio Code "), "visual_studio_code");
  // The first letter is two bytes in UTF-8 but gives one underscore, so replacement goes by
  // character and not by byte.
  EXPECT_EQ(sanitize_icon_key("Évolution"), "_volution");
  // Both dots and the slash each become an underscore, which leaves no path separator in a key
  // used as a file name.
  EXPECT_EQ(sanitize_icon_key("../etc/passwd"), "___etc_passwd");
  EXPECT_EQ(sanitize_icon_key("   "), "");
}

}  // namespace
}  // namespace varmello::monitor
