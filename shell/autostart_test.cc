#include "shell/autostart.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/file_io.h"

namespace varmello::shell {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) { return base::read_file(path).value_or(""); }

// A temporary HOME for each test; the real one is never touched.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("autostart-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    ::setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(root_);
  }
  fs::path entry() const { return root_ / "home/.config/autostart/quendrial-vurad.desktop"; }
  fs::path marker() const {
    return root_ / "home/.config/vurad.quendrial.desktop/autostart.disabled";
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(AutostartTest, OnOffAndTheStartUpDefault) {
  EXPECT_FALSE(is_enabled());
  apply_startup_default();  // fresh: turned on
  EXPECT_TRUE(is_enabled());
  EXPECT_NE(read_text(entry()).find("\" --autostart\n"), std::string::npos);

  auto off = set_enabled(false, "/opt/q/quendrial");
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(read_text(marker()), "disabled\n");
  apply_startup_default();  // the marker keeps it off
  EXPECT_FALSE(is_enabled());
  EXPECT_TRUE(set_enabled(false, "/opt/q/quendrial"));  // already off: no error

  auto on = set_enabled(true, "/opt/new place/quendrial");
  ASSERT_TRUE(on);
  EXPECT_TRUE(*on);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_NE(read_text(entry()).find("Exec=\"/opt/new place/quendrial\" --autostart"),
            std::string::npos);
}

TEST_F(AutostartTest, WithoutHomeTheEntryCannotBeNamed) {
  ::unsetenv("HOME");
  auto result = set_enabled(true, "/x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "HOME not set");
  EXPECT_FALSE(is_enabled());
}

TEST(DesktopEntry, QuotesTheExecutableAsTheFormatRequires) {
  EXPECT_EQ(desktop_entry_text("/a \"b\" `c` $d \\e 100%/q"),
            "[Desktop Entry]\nType=Application\nName=Quendrial Zozuz\n"
            "Exec=\"/a \\\"b\\\" \\`c\\` \\$d \\\\e 100%%/q\" --autostart\n"
            "X-GNOME-Autostart-enabled=true\n");
}

// A folder name with a line break cannot add a key of its own (a second Exec line) to the entry.
TEST(DesktopEntry, ALineBreakInThePathStaysInsideTheExecLine) {
  EXPECT_EQ(desktop_entry_text("/opt/a\nExec=/bin/evil\r/q"),
            "[Desktop Entry]\nType=Application\nName=Quendrial Zozuz\n"
            "Exec=\"/opt/a\\nExec=/bin/evil\\r/q\" --autostart\n"
            "X-GNOME-Autostart-enabled=true\n");
}

}  // namespace
}  // namespace varmello::shell
